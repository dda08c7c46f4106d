/*
 * Encodes short test clips in memory and reads recordings back for checking, using libavcodec and
 * libavformat. EncodeTestFrames feeds a moving gradient to an encoder, and Drain collects the
 * finished packets after each picture and again after the final flush. ReadMedia and DecodeFrom go
 * the other way: they open a file, pass packets of its first stream to a fresh decoder and empty
 * that decoder after each one. ReadMedia starts at the first packet and gathers facts, while
 * DecodeFrom drops the packets before a given index. The functions share no state between calls.
 */
#include "test_frames.h"

#include "core/av_handles.h"

#include <memory>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace corvane::host::test {
namespace {

using Context = AvCodecContextPtr;
using Packet = AvPacketPtr;
using Frame = AvFramePtr;
using Input = AvInputPtr;

// Stops at the first negative code, whether the encoder wants another picture or has been flushed,
// so the same loop serves both calls.
void Drain(AVCodecContext* c, AVPacket* p, const std::vector<std::uint8_t>& headers,
           std::vector<TestFrame>& out) {
    while (avcodec_receive_packet(c, p) >= 0) {
        TestFrame f;
        f.Key = (p->flags & AV_PKT_FLAG_KEY) != 0;
        if (f.Key) {
            f.Bytes = headers;
        }
        f.Bytes.insert(f.Bytes.end(), p->data, p->data + p->size);
        out.push_back(std::move(f));
        // The bytes were copied above, so the packet's buffer can be released and the packet used
        // again.
        av_packet_unref(p);
    }
}

}  // namespace

std::vector<TestFrame> EncodeTestFrames(StreamKind kind, int count, int gop, int width,
                                        int height) {
    const AVCodec* codec = nullptr;
    switch (kind) {
    case StreamKind::H264:
        codec = avcodec_find_encoder_by_name("libx264");
        break;
    case StreamKind::Mpeg4:
        codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
        break;
    case StreamKind::Jpeg:
        codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
        break;
    // Leaves codec null, so an audio kind ends in the same exception as a missing encoder.
    case StreamKind::MuLaw:
        break;
    }
    if (codec == nullptr) {
        throw std::runtime_error("no encoder for " + std::string(StreamKindName(kind)));
    }
    Context c(avcodec_alloc_context3(codec));
    c->width = width;
    c->height = height;
    c->time_base = AVRational{1, 25};
    c->framerate = AVRational{25, 1};
    c->gop_size = gop;
    // Without B-frames the packets leave in the order the pictures went in.
    c->max_b_frames = 0;
    c->thread_count = 1;
    c->pix_fmt = kind == StreamKind::Jpeg ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    if (kind != StreamKind::Jpeg) {
        // Stream headers out of band, to be joined to each key frame as the
        // module does with the SDK's header buffers.
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    // With scenecut off, x264 adds no key frames of its own where the picture changes, which
    // leaves them at the multiples of gop forced below.
    if (kind == StreamKind::H264) {
        av_opt_set(c->priv_data, "preset", "ultrafast", 0);
        av_opt_set(c->priv_data, "tune", "zerolatency", 0);
        av_opt_set(c->priv_data, "x264-params", "scenecut=0:bframes=0", 0);
        c->keyint_min = gop;
    }
    if (avcodec_open2(c.get(), codec, nullptr) < 0) {
        throw std::runtime_error("cannot open encoder " + std::string(codec->name));
    }
    // The encoder fills extradata while it opens, so this copy has to come after avcodec_open2.
    const std::vector<std::uint8_t> headers(c->extradata, c->extradata + c->extradata_size);

    Frame frame(av_frame_alloc());
    frame->format = c->pix_fmt;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) {
        throw std::runtime_error("no frame buffer");
    }
    Packet packet(av_packet_alloc());
    std::vector<TestFrame> out;
    for (int i = 0; i < count; ++i) {
        // The encoder may still hold a reference to the last picture's buffer; drawing into it
        // without this call could alter a picture not yet encoded.
        av_frame_make_writable(frame.get());
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Rows are linesize bytes apart, which can be more than width. The sum wraps at
                // 256: x 175, y 143 in picture 0 gives 318, stored as 62.
                frame->data[0][y * frame->linesize[0] + x] =
                    static_cast<std::uint8_t>(x + y + i * 3);
            }
        }
        for (int y = 0; y < height / 2; ++y) {
            for (int x = 0; x < width / 2; ++x) {
                frame->data[1][y * frame->linesize[1] + x] = static_cast<std::uint8_t>(128 + y);
                frame->data[2][y * frame->linesize[2] + x] = static_cast<std::uint8_t>(64 + x);
            }
        }
        frame->pts = i;
        // With gop 5, pictures 0, 5 and 10 are forced to be key frames. The frame is reused, so
        // the type must be reset for the others, and the test for gop > 0 avoids a modulo by zero.
        if (gop > 0 && i % gop == 0) {
            frame->pict_type = AV_PICTURE_TYPE_I;
        } else {
            frame->pict_type = AV_PICTURE_TYPE_NONE;
        }
        if (avcodec_send_frame(c.get(), frame.get()) < 0) {
            throw std::runtime_error("encoding failed");
        }
        Drain(c.get(), packet.get(), headers, out);
    }
    // A null frame starts the flush, which releases packets the encoder held back.
    avcodec_send_frame(c.get(), nullptr);
    Drain(c.get(), packet.get(), headers, out);
    return out;
}

// Failures to open are reported in Error with an early return; a packet that fails to decode only
// raises DecodeErrors, and reading goes on.
MediaFacts ReadMedia(const std::string& path) {
    MediaFacts facts;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) {
        facts.Error = "cannot open " + path;
        return facts;
    }
    Input input(raw);
    if (avformat_find_stream_info(input.get(), nullptr) < 0) {
        facts.Error = "no stream info in " + path;
        return facts;
    }
    facts.Streams = static_cast<int>(input->nb_streams);
    if (facts.Streams < 1) {
        facts.Error = "no stream in " + path;
        return facts;
    }
    AVStream* stream = input->streams[0];
    const AVCodecParameters* par = stream->codecpar;
    facts.Codec = avcodec_get_name(par->codec_id);
    facts.Width = par->width;
    facts.Height = par->height;
    facts.SampleRate = par->sample_rate;
    if (input->duration != AV_NOPTS_VALUE) {
        // The container's duration is in microseconds, so 2000000 becomes 2000. Without a known
        // duration the field keeps its -1.
        facts.DurationMs = av_rescale(input->duration, 1000, AV_TIME_BASE);
    }
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    Context c(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(c.get(), par);
    c->thread_count = 1;
    if (avcodec_open2(c.get(), codec, nullptr) < 0) {
        facts.Error = "cannot open decoder";
        return facts;
    }
    Packet packet(av_packet_alloc());
    Frame frame(av_frame_alloc());
    auto receive = [&] {
        int rc = 0;
        while ((rc = avcodec_receive_frame(c.get(), frame.get())) >= 0) {
            facts.Decoded += par->codec_type == AVMEDIA_TYPE_AUDIO ? frame->nb_samples : 1;
        }
        // EAGAIN and EOF are the normal ends of the loop: the decoder wants more input or is fully
        // flushed.
        if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) {
            ++facts.DecodeErrors;
        }
    };
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == 0) {
            if ((packet->flags & AV_PKT_FLAG_KEY) != 0) {
                ++facts.KeyPackets;
                // Packets is raised only afterwards, so indices count from 0, as DecodeFrom's
                // first does.
                facts.KeyIndices.push_back(facts.Packets);
            }
            facts.PtsMs.push_back(
                av_rescale_q(packet->pts, stream->time_base, AVRational{1, 1000}));
            ++facts.Packets;
            if (avcodec_send_packet(c.get(), packet.get()) < 0) {
                ++facts.DecodeErrors;
            }
            receive();
        }
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(c.get(), nullptr);
    receive();
    return facts;
}

std::int64_t DecodeFrom(const std::string& path, std::int64_t first, std::int64_t& errors) {
    errors = 0;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) {
        ++errors;
        return 0;
    }
    Input input(raw);
    avformat_find_stream_info(input.get(), nullptr);
    const AVCodecParameters* par = input->streams[0]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    // The codec header goes with a cut as it does with any copy of the
    // file; what must not be needed is any frame before the cut.
    Context c(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(c.get(), par);
    c->thread_count = 1;
    if (avcodec_open2(c.get(), codec, nullptr) < 0) {
        ++errors;
        return 0;
    }
    Packet packet(av_packet_alloc());
    Frame frame(av_frame_alloc());
    std::int64_t index = 0;
    std::int64_t decoded = 0;
    auto receive = [&] {
        int rc = 0;
        while ((rc = avcodec_receive_frame(c.get(), frame.get())) >= 0) {
            ++decoded;
            // A decoder can hand out a damaged picture without failing, so such a picture counts
            // both as decoded and as an error.
            errors +=
                (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0) ? 1
                                                                                                : 0;
        }
        if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) {
            ++errors;
        }
    };
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        // Only packets of stream 0 advance index, because the left test short-circuits. With first
        // 5, packets 0 to 4 are dropped and the sixth is the first one decoded.
        if (packet->stream_index == 0 && index++ >= first) {
            if (avcodec_send_packet(c.get(), packet.get()) < 0) {
                ++errors;
            }
            receive();
        }
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(c.get(), nullptr);
    receive();
    return decoded;
}

}  // namespace corvane::host::test
