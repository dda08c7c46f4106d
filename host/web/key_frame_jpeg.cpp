/*
 * Decodes one key frame and encodes the result as a JPEG. KeyFrameToJpeg has Decode fill a
 * picture, converts that to full-range 4:2:0 with libswscale at the same size, and feeds it to
 * libavcodec's MJPEG encoder. Codec contexts are made afresh for each call and nothing is kept
 * between calls, so the frame must carry its own stream headers. The output vector is written only
 * once everything has succeeded.
 */
#include "web/key_frame_jpeg.h"

#include "core/av_handles.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace corvane::host {
namespace {

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

struct SwsFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// JPEG quality as the encoder's quantiser scale (2 best, 31 worst).
constexpr int JpegQuantiser = 5;

bool Decode(StreamKind kind, const std::uint8_t* data, std::size_t size, AVFrame* frame,
            std::string& error) {
    // Pictures only: no audio decoder.
    const AVCodec* codec = avcodec_find_decoder(IsAudio(kind) ? AV_CODEC_ID_NONE : CodecIdOf(kind));
    // Also the way out for an audio kind, since no decoder has the id AV_CODEC_ID_NONE.
    if (codec == nullptr) {
        error = "no " + std::string(StreamKindName(kind)) + " decoder in libavcodec";
        return false;
    }
    AvCodecContextPtr context(avcodec_alloc_context3(codec));
    AvPacketPtr packet(av_packet_alloc());
    if (!context || !packet || size > INT32_MAX ||
        av_new_packet(packet.get(), static_cast<int>(size)) < 0) {
        error = "out of memory";
        return false;
    }
    // Copied because av_new_packet adds the padding that decoders may read past the data, which
    // the caller's buffer need not have.
    std::memcpy(packet->data, data, size);
    packet->flags = AV_PKT_FLAG_KEY;
    int rc = avcodec_open2(context.get(), codec, nullptr);
    if (rc >= 0) {
        rc = avcodec_send_packet(context.get(), packet.get());
    }
    if (rc >= 0) {
        // A null packet starts draining. A decoder that holds pictures back for reordering would
        // otherwise answer the receive call with EAGAIN, as no later frame comes.
        avcodec_send_packet(context.get(), nullptr);  // one frame in, one out
        rc = avcodec_receive_frame(context.get(), frame);
    }
    if (rc < 0) {
        error = "the key frame does not decode: " + AvError(rc);
        return false;
    }
    return true;
}

}  // namespace

bool KeyFrameToJpeg(StreamKind kind, const std::uint8_t* data, std::size_t size,
                    std::vector<std::uint8_t>& jpeg, std::string& error) {
    AvFramePtr picture(av_frame_alloc());
    if (!picture) {
        error = "out of memory";
        return false;
    }
    if (!Decode(kind, data, size, picture.get(), error)) {
        return false;
    }
    const int width = picture->width;
    const int height = picture->height;
    // Full-range 4:2:0, as JPEG pictures are.
    AvFramePtr full(av_frame_alloc());
    if (!full) {
        error = "out of memory";
        return false;
    }
    // av_frame_get_buffer works out the planes from format, width and height, so these must be set
    // first.
    full->format = AV_PIX_FMT_YUVJ420P;
    full->width = width;
    full->height = height;
    if (av_frame_get_buffer(full.get(), 0) < 0) {
        error = "out of memory";
        return false;
    }
    std::unique_ptr<SwsContext, SwsFree> scale(
        sws_getContext(width, height, static_cast<AVPixelFormat>(picture->format), width, height,
                       AV_PIX_FMT_YUVJ420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scale) {
        error = "cannot convert the picture's pixel format";
        return false;
    }
    sws_scale(scale.get(), picture->data, picture->linesize, 0, height, full->data, full->linesize);

    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (encoder == nullptr) {
        error = "no JPEG encoder in libavcodec";
        return false;
    }
    AvCodecContextPtr context(avcodec_alloc_context3(encoder));
    AvPacketPtr packet(av_packet_alloc());
    if (!context || !packet) {
        error = "out of memory";
        return false;
    }
    context->width = width;
    context->height = height;
    context->pix_fmt = AV_PIX_FMT_YUVJ420P;
    // libavcodec refuses to open a video encoder without a time base, even for one picture.
    context->time_base = AVRational{1, 25};
    context->flags |= AV_CODEC_FLAG_QSCALE;
    // In fixed-quality mode the scale is given in lambda units, so 5 is multiplied by FF_QP2LAMBDA
    // (118), giving 590. The frame carries the same value.
    context->global_quality = FF_QP2LAMBDA * JpegQuantiser;
    full->quality = context->global_quality;
    full->pict_type = AV_PICTURE_TYPE_I;
    int rc = avcodec_open2(context.get(), encoder, nullptr);
    if (rc >= 0) {
        rc = avcodec_send_frame(context.get(), full.get());
    }
    if (rc >= 0) {
        rc = avcodec_receive_packet(context.get(), packet.get());
    }
    if (rc < 0) {
        error = "cannot encode the JPEG picture: " + AvError(rc);
        return false;
    }
    jpeg.assign(packet->data, packet->data + packet->size);
    return true;
}

}  // namespace corvane::host
