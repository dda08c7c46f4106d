// stream_kind.h - StreamKind, the kinds of stream a channel carries.
//
// The kinds of stream a channel carries, as the frame code of its PES events
// names them, and what the recorder needs to know of each: the container
// file's extension and whether its frames stand alone.
//
//   frame code 64  H.264 video            key frames (class 1) carry SPS and PPS
//   frame code 32  MPEG-4 part 2 video    key frames carry the VOL headers
//   frame code  8  JPEG pictures          every picture stands alone
//   frame code 128 G.711 mu-law audio     8000 samples per second, one byte each
#ifndef CORVANE_HOST_CORE_STREAM_KIND_H
#define CORVANE_HOST_CORE_STREAM_KIND_H

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane::host {

enum class StreamKind { H264, Mpeg4, Jpeg, MuLaw };

// The kind a frame code names; none for a code outside the four.
std::optional<StreamKind> StreamKindOfFrameCode(std::uint64_t frameCode);

// "h264", "mpeg4", "jpeg", "mulaw": used in file names and tables.
std::string_view StreamKindName(StreamKind kind);

inline bool IsAudio(StreamKind kind) { return kind == StreamKind::MuLaw; }

// ".mkv" for video (Matroska), ".mka" for audio (Matroska audio).
std::string_view StreamKindExtension(StreamKind kind);

inline constexpr int MuLawSampleRate = 8000;

}  // namespace corvane::host

#endif  // CORVANE_HOST_CORE_STREAM_KIND_H
