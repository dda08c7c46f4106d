// test_frames.h - encoded frames for the recorder's tests.
//
// Encoded frames for the recorder's tests, shaped as the module posts them:
// H.264 and MPEG-4 key frames carry the stream headers in front (the module
// joins them), dependent frames carry none; JPEG pictures stand alone. The
// pictures are a small moving gradient, encoded with libavcodec (libx264
// for H.264, without B-frames, as a DVR encoder runs).
#ifndef CORVANE_TESTS_HOST_TEST_FRAMES_H
#define CORVANE_TESTS_HOST_TEST_FRAMES_H

#include "core/stream_kind.h"

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::host::test {

struct TestFrame {
    std::vector<std::uint8_t> Bytes;
    bool Key = false;
};

// count frames of kind (a video kind), one key frame every gop frames.
// REQUIRES: the encoder is available (libx264, mpeg4, mjpeg of Debian's
// libavcodec). Throws std::runtime_error when encoding fails.
std::vector<TestFrame> EncodeTestFrames(StreamKind kind, int count, int gop, int width = 176,
                                        int height = 144);

// What a test reads back from a recording through libavformat/libavcodec.
struct MediaFacts {
    std::string Error;  // empty when the file opened
    std::string Codec;  // libavcodec's name: "h264", "mpeg4", "mjpeg", "pcm_mulaw"
    int Streams = 0;
    int Width = 0;
    int Height = 0;
    int SampleRate = 0;
    std::int64_t Packets = 0;
    std::int64_t KeyPackets = 0;
    std::vector<std::int64_t> KeyIndices;  // packet indices of the key packets
    std::vector<std::int64_t> PtsMs;       // every packet's time in ms
    std::int64_t DurationMs = -1;          // the container's duration
    std::int64_t Decoded = 0;              // frames (video) or samples (audio) decoded
    std::int64_t DecodeErrors = 0;
};

// Opens path, reads every packet and decodes them all from the first.
MediaFacts ReadMedia(const std::string& path);

// Decodes path from packet index first on with a fresh decoder, as a
// player does that starts there. Returns the frames decoded; errors counted.
std::int64_t DecodeFrom(const std::string& path, std::int64_t first, std::int64_t& errors);

}  // namespace corvane::host::test

#endif  // CORVANE_TESTS_HOST_TEST_FRAMES_H
