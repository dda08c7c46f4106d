// av_handles.h - owning handles of libavcodec and libavformat objects, and
// the codec of each stream kind.
//
// Owning handles of the libavcodec and libavformat objects the reference
// core and its tests use: each frees its object the library's way.
#ifndef CORVANE_HOST_CORE_AV_HANDLES_H
#define CORVANE_HOST_CORE_AV_HANDLES_H

#include "core/stream_kind.h"

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace corvane::host {

struct AvCodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct AvPacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct AvFrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct AvInputClose {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};

using AvCodecContextPtr = std::unique_ptr<AVCodecContext, AvCodecContextFree>;
using AvPacketPtr = std::unique_ptr<AVPacket, AvPacketFree>;
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameFree>;
using AvInputPtr = std::unique_ptr<AVFormatContext, AvInputClose>;

// The libavcodec codec of a stream kind.
inline AVCodecID CodecIdOf(StreamKind kind) {
    switch (kind) {
    case StreamKind::H264:
        return AV_CODEC_ID_H264;
    case StreamKind::Mpeg4:
        return AV_CODEC_ID_MPEG4;
    case StreamKind::Jpeg:
        return AV_CODEC_ID_MJPEG;
    case StreamKind::MuLaw:
        break;
    }
    return AV_CODEC_ID_PCM_MULAW;
}

}  // namespace corvane::host

#endif  // CORVANE_HOST_CORE_AV_HANDLES_H
