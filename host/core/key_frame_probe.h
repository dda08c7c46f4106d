// key_frame_probe.h - the stream facts a recording needs, read from a key frame.
//
// What a recording file's header needs to know of a video stream, read from
// its first key frame: the picture size and the codec's global header
// (extradata). The module joins the stream headers to every key frame, so a
// key frame holds both:
//
//   H.264   Annex B byte stream; the SPS and PPS units (NAL types 7 and 8)
//           become the extradata, with 4-byte start codes.
//   MPEG-4  the bytes before the first VOP start code (00 00 01 B6): the
//           visual object sequence and VOL headers.
//   JPEG    no extradata.
//
// The picture size comes from decoding the key frame once with libavcodec;
// nothing is re-encoded. A key frame that does not decode (headers missing,
// damaged data) is refused, and the recorder waits for the next one.
#ifndef CORVANE_HOST_CORE_KEY_FRAME_PROBE_H
#define CORVANE_HOST_CORE_KEY_FRAME_PROBE_H

#include "core/stream_kind.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::host {

struct KeyFrameFacts {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Extradata;
};

// REQUIRES: kind is a video kind. On success returns true and fills facts.
// On failure returns false and sets error to a one-line reason.
bool ProbeKeyFrame(StreamKind kind, const std::uint8_t* data, std::size_t size,
                   KeyFrameFacts& facts, std::string& error);

// The global header of a key frame alone (no decoding): see above. Empty
// when the frame holds none.
std::vector<std::uint8_t> SplitExtradata(StreamKind kind, const std::uint8_t* data,
                                         std::size_t size);

}  // namespace corvane::host

#endif  // CORVANE_HOST_CORE_KEY_FRAME_PROBE_H
