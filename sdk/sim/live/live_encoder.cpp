/*
 * Turns a run of drawn test pictures into encoded frames held in memory, each cut into typed
 * buffers. EncodeLoop opens an encoder for the key, draws and sends one picture at a time, and
 * takes the finished packets after each. Every packet is copied into buffers by the splitter of
 * its format, so the result does not depend on the codec's memory. A failing step ends the whole
 * run with null and a text in the error string; no partial loop is returned.
 */
#include "live/live_encoder.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <tuple>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include "sdvr_sdk.h"

namespace sdvr_sim {
namespace {

constexpr uint32_t kMaxLoopFrames = 150;

// The libav free functions take the address of a pointer and null it; here that is the by-value
// parameter, which is enough because unique_ptr drops its own copy.
struct CodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

std::string AvError(const char* what, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return std::string(what) + ": " + text;
}

// Start of the next start code (00 00 01) at or after `from`; size when none.
size_t NextStartCode(const uint8_t* d, size_t size, size_t from) {
    // Written as i + 3 <= size because size - 3 would wrap around for inputs shorter than three
    // bytes.
    for (size_t i = from; i + 3 <= size; ++i)
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) return i;
    return size;
}

// Includes a leading zero byte of a four-byte start code.
size_t UnitStart(const uint8_t* d, size_t code) {
    // For 00 00 00 01 at offset 0 the search finds code 1, and this moves the start back to 0. The
    // previous unit ends at the same place, so the zero byte belongs to one unit only.
    return code > 0 && d[code - 1] == 0 ? code - 1 : code;
}

void Append(std::vector<LiveBuffer>* out, uint8_t type, const uint8_t* from, const uint8_t* to) {
    // A picture coded as several slices arrives as several units of one type; joining neighbours
    // keeps it one buffer. Only the last buffer is compared, so the order of the stream is kept.
    if (!out->empty() && out->back().frame_type == type) {
        out->back().bytes.insert(out->back().bytes.end(), from, to);
        return;
    }
    out->push_back({type, std::vector<uint8_t>(from, to)});
}

// The quantiser of a quality value 0 (worst) to 100 (best) between the
// codec's finest and coarsest.
int QuantiserOf(uint32_t quality, int finest, int coarsest) {
    // Values above 100 count as 100, so the result never gets finer than the finest quantiser.
    const int q = static_cast<int>(std::min<uint32_t>(quality, 100));
    // With 18 and 45, quality 0 gives 45, 100 gives 18, and 50 gives 45 - 27 * 50 / 100 = 45 - 13
    // = 32, the division rounding down.
    return coarsest - (coarsest - finest) * q / 100;
}

}  // namespace

// Walks from start code to start code, each unit reaching up to the next one. Input without a
// start code, or empty input, gives no buffers.
std::vector<LiveBuffer> SplitH264(const uint8_t* d, size_t size) {
    std::vector<LiveBuffer> out;
    size_t code = NextStartCode(d, size, 0);
    while (code < size) {
        const size_t begin = UnitStart(d, code);
        const size_t next = NextStartCode(d, size, code + 3);
        const size_t end = next < size ? UnitStart(d, next) : size;
        // The low five bits of the byte after the start code are the unit type: 0x67 gives 7, 0x65
        // gives 5. A start code with nothing after it gives 0 and is dropped by the default case.
        const uint8_t nal = code + 3 < size ? d[code + 3] & 0x1F : 0;
        switch (nal) {
        case 7:
            Append(&out, SDVR_FRAME_H264_SPS, d + begin, d + end);
            break;
        case 8:
            Append(&out, SDVR_FRAME_H264_PPS, d + begin, d + end);
            break;
        case 5:
            Append(&out, SDVR_FRAME_H264_IDR, d + begin, d + end);
            break;
        case 1:
            Append(&out, SDVR_FRAME_H264_P, d + begin, d + end);
            break;
        default:
            break;  // SEI and delimiters are not delivered
        }
        code = next;
    }
    return out;
}

std::vector<LiveBuffer> SplitMpeg4(const uint8_t* d, size_t size, bool key) {
    std::vector<LiveBuffer> out;
    // The picture starts at the group-of-VOP header (B3) or the VOP (B6);
    // everything before it is the VOL header set.
    size_t picture = size;
    for (size_t code = NextStartCode(d, size, 0); code < size;
         code = NextStartCode(d, size, code + 3)) {
        if (code + 3 < size && (d[code + 3] == 0xB3 || d[code + 3] == 0xB6)) {
            picture = code;
            break;
        }
    }
    // Without either marker the whole packet counts as the picture, so one buffer comes out in any
    // case.
    if (picture == size) picture = 0;
    // In a dependent frame, bytes before the picture are left out, because the picture buffer
    // below starts at the marker.
    if (key && picture > 0) Append(&out, SDVR_FRAME_MPEG4_VOL, d, d + picture);
    Append(&out, key ? SDVR_FRAME_MPEG4_I : SDVR_FRAME_MPEG4_P, d + picture, d + size);
    return out;
}

uint32_t LoopFrameCount(const LoopKey& key) {
    const uint32_t rate = std::max<uint32_t>(1, key.rate);
    // Each JPEG stands alone, so the group length plays no part.
    if (key.video_format == SDVR_VIDEO_ENC_JPEG) return std::min(rate, kMaxLoopFrames);
    const uint32_t gop = std::max<uint32_t>(1, key.gop);
    // Rounds up to whole groups: rate 25 with gop 10 gives (25 + 9) / 10 = 3 groups, 30 frames.
    const uint32_t groups = std::max<uint32_t>(1, (rate + gop - 1) / gop);
    // The cap is itself a whole number of groups: for gop 40 it is 150 / 40 * 40 = 120. For gop
    // 250 that product is 0, so max keeps one full group of 250.
    return std::min(groups * gop, std::max(gop, kMaxLoopFrames / gop * gop));
}

namespace {

const AVCodec* FindEncoder(uint32_t video_format) {
    switch (video_format) {
    case SDVR_VIDEO_ENC_H264:
        // Asked for by name because OpenEncoder sets options that belong to libx264; a lookup by
        // codec id could give another H.264 encoder. Null when the linked libavcodec has no
        // libx264.
        return avcodec_find_encoder_by_name("libx264");
    case SDVR_VIDEO_ENC_MPEG4:
        return avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    case SDVR_VIDEO_ENC_JPEG:
        return avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    default:
        return nullptr;
    }
}

using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFree>;

// The encoder of the key's format, size, rate, group length and quality,
// opened; null with error set when it cannot be.
CodecContext OpenEncoder(const LoopKey& key, std::string* error) {
    const AVCodec* codec = FindEncoder(key.video_format);
    if (codec == nullptr) {
        *error = "no encoder for video format " + std::to_string(key.video_format);
        return nullptr;
    }
    CodecContext c(avcodec_alloc_context3(codec));
    if (!c) {
        *error = "cannot allocate the encoder";
        return nullptr;
    }
    // A rate of 0 would make the time base 1/0.
    const uint32_t rate = std::clamp<uint32_t>(key.rate, 1, 60);
    c->width = static_cast<int>(key.width);
    c->height = static_cast<int>(key.height);
    // One tick is one picture, so EncodeLoop can use the picture's index as its timestamp.
    c->time_base = AVRational{1, static_cast<int>(rate)};
    c->framerate = AVRational{static_cast<int>(rate), 1};
    c->pix_fmt = key.video_format == SDVR_VIDEO_ENC_JPEG ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    c->gop_size = static_cast<int>(std::max<uint32_t>(1, key.gop));
    // Without B pictures the packets come out in the order the pictures went in, which the replay
    // order of the loop rests on.
    c->max_b_frames = 0;
    c->thread_count = 1;  // no threads of the codec's own
    if (key.video_format == SDVR_VIDEO_ENC_H264) {
        av_opt_set(c->priv_data, "preset", "ultrafast", 0);
        av_opt_set(c->priv_data, "tune", "zerolatency", 0);
        // With scene cut detection on, x264 could put in key frames of its own and break the even
        // group length.
        av_opt_set(c->priv_data, "x264-params", "scenecut=0:bframes=0", 0);
        if (key.constant_quality) {
            av_opt_set_int(c->priv_data, "qp", QuantiserOf(key.quality, 18, 45), 0);
        } else {
            // Quality 100 gives 2,000,000 bits per second; 3 would give 60,000 and is raised to
            // 64,000. The product is computed in 64 bits, so a large quality cannot overflow it.
            c->bit_rate = std::max<int64_t>(64000, int64_t{key.quality} * 20000);
        }
    } else {
        // MPEG-4 and JPEG: a fixed quantiser, 2 (finest) to 31.
        c->flags |= AV_CODEC_FLAG_QSCALE;
        // The encoder expects this value in lambda units, hence the factor. EncodeLoop copies it
        // to each frame as well.
        c->global_quality = FF_QP2LAMBDA * QuantiserOf(key.quality, 2, 31);
    }
    if (int rc = avcodec_open2(c.get(), codec, nullptr); rc < 0) {
        *error = AvError("cannot open the encoder", rc);
        return nullptr;
    }
    return c;
}

// One encoded packet as the SDK's buffers of one frame.
LiveFrame FrameOfPacket(const AVPacket& packet, uint32_t video_format) {
    LiveFrame out;
    // JPEG frames count as key whatever the packet's flag says, as each decodes alone.
    out.key = (packet.flags & AV_PKT_FLAG_KEY) != 0 || video_format == SDVR_VIDEO_ENC_JPEG;
    if (video_format == SDVR_VIDEO_ENC_H264) {
        out.buffers = SplitH264(packet.data, static_cast<size_t>(packet.size));
    } else if (video_format == SDVR_VIDEO_ENC_MPEG4) {
        out.buffers = SplitMpeg4(packet.data, static_cast<size_t>(packet.size), out.key);
    } else {
        out.buffers.push_back(
            {SDVR_FRAME_JPEG, std::vector<uint8_t>(packet.data, packet.data + packet.size)});
    }
    return out;
}

// Appends every packet the encoder has ready to the loop; false with error
// set when the encoder fails.
bool TakePackets(AVCodecContext* c, AVPacket* packet, EncodedLoop* loop, std::string* error) {
    for (;;) {
        const int rc = avcodec_receive_packet(c, packet);
        // EAGAIN means the encoder wants another picture, AVERROR_EOF that it is fully drained;
        // both are normal ends.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) {
            *error = AvError("cannot encode", rc);
            return false;
        }
        LiveFrame out = FrameOfPacket(*packet, loop->key.video_format);
        // Counted after the split, so units that SplitH264 drops are not included, and before the
        // move below empties the frame.
        for (const auto& b : out.buffers) loop->bytes += b.bytes.size();
        loop->frames.push_back(std::move(out));
        av_packet_unref(packet);
    }
}

}  // namespace

std::shared_ptr<const EncodedLoop> EncodeLoop(const LoopKey& key, std::string* error) {
    // The codecs' own reports (x264's statistics at every close) would
    // flood the output of the process that uses the SDK: errors only.
    static std::once_flag quiet;
    // The log level is global to libavutil and so holds for the whole process; the flag keeps
    // later calls from setting it again.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
    CodecContext c = OpenEncoder(key, error);
    if (!c) return nullptr;
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    if (!frame || !packet) {
        *error = "cannot allocate a frame";
        return nullptr;
    }
    // Format and size must be set before av_frame_get_buffer, which works out the planes from
    // them.
    frame->format = c->pix_fmt;
    frame->width = c->width;
    frame->height = c->height;
    if (int rc = av_frame_get_buffer(frame.get(), 0); rc < 0) {
        *error = AvError("cannot allocate a picture", rc);
        return nullptr;
    }
    auto loop = std::make_shared<EncodedLoop>();
    loop->key = key;
    // The same clamp as in OpenEncoder, so the pictures are drawn for the rate they are encoded
    // at.
    const uint32_t rate = std::clamp<uint32_t>(key.rate, 1, 60);
    const uint32_t frames = LoopFrameCount(key);
    const bool fixed_quantiser = key.video_format != SDVR_VIDEO_ENC_H264;
    YuvPicture picture;
    picture.width = key.width;
    picture.height = key.height;
    for (uint32_t i = 0; i < frames; ++i) {
        DrawTestPicture(&picture, key.text, key.variant, i, frames, rate);
        // The encoder may still hold a reference to the buffer of the last picture; this gives the
        // frame a buffer of its own before it is overwritten.
        if (int rc = av_frame_make_writable(frame.get()); rc < 0) {
            *error = AvError("cannot write a picture", rc);
            return nullptr;
        }
        const uint8_t* planes[3] = {picture.y(), picture.cb(), picture.cr()};
        const int strides[3] = {c->width, c->width / 2, c->width / 2};
        // The drawn planes are read as packed rows, while the frame's rows may be padded, so the
        // copy goes by separate strides.
        av_image_copy(frame->data, frame->linesize, planes, strides, c->pix_fmt, c->width,
                      c->height);
        frame->pts = i;
        if (fixed_quantiser) frame->quality = c->global_quality;
        // Every group of pictures starts with a key frame, whatever the codec's
        // own placement.
        frame->pict_type = i % c->gop_size == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        if (int rc = avcodec_send_frame(c.get(), frame.get()); rc < 0) {
            *error = AvError("cannot encode", rc);
            return nullptr;
        }
        if (!TakePackets(c.get(), packet.get(), loop.get(), error)) return nullptr;
    }
    // A null frame starts the drain: the call below then collects the packets still held back, up
    // to AVERROR_EOF.
    avcodec_send_frame(c.get(), nullptr);
    if (!TakePackets(c.get(), packet.get(), loop.get(), error)) return nullptr;
    // A replay that began with a dependent frame would have nothing to decode it from. The empty
    // test also has to come first, as front() needs an element.
    if (loop->frames.empty() || !loop->frames.front().key) {
        *error = "the encoder gave no key frame first";
        return nullptr;
    }
    return loop;
}

}  // namespace sdvr_sim
