// av_handles.h - owning handles of libavcodec and libavformat objects.
//
// Owning handles of the libavcodec and libavformat objects the reference
// core and its tests use: each frees its object the library's way.
#ifndef CORVANE_HOST_CORE_AV_HANDLES_H
#define CORVANE_HOST_CORE_AV_HANDLES_H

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

}  // namespace corvane::host

#endif  // CORVANE_HOST_CORE_AV_HANDLES_H
