// key_frame_jpeg.h - KeyFrameToJpeg, a key frame decoded and encoded again as one JPEG picture.
//
// A picture a browser can show of a stream it cannot play: an MPEG-4 part 2
// key frame decoded with libavcodec and encoded again as one JPEG picture.
// The live view sends these about once a second for such channels, marked as
// key-frame pictures.
#ifndef CORVANE_HOST_WEB_KEY_FRAME_JPEG_H
#define CORVANE_HOST_WEB_KEY_FRAME_JPEG_H

#include "core/stream_kind.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::host {

// REQUIRES: kind is a video kind. Decodes the key frame (which carries its
// stream headers) and writes it as a baseline JPEG into jpeg. On failure
// returns false with a one-line reason.
bool KeyFrameToJpeg(StreamKind kind, const std::uint8_t* data, std::size_t size,
                    std::vector<std::uint8_t>& jpeg, std::string& error);

}  // namespace corvane::host

#endif  // CORVANE_HOST_WEB_KEY_FRAME_JPEG_H
