// live_encoder.h - the encoded loops of a live channel.
//
// Encoded loops of a live channel: a short run of test pictures encoded
// once through libavcodec (H.264 through libx264, MPEG-4 part 2, JPEG) and
// cut into the stream buffers the SDK hands out, so that the live mode can
// replay it with fresh timestamps instead of encoding every frame.
//
// A loop starts with a key frame and holds whole groups of pictures, so
// that the replay restarts cleanly. Its buffers are what a board delivers:
//   H.264:  a key frame as SPS (frame type 8), PPS (9), then the IDR
//           picture (4); a dependent frame as one P picture (5);
//   MPEG-4: a key frame as the VOL headers (15), then the I picture (12);
//           a dependent frame as one P picture (13);
//   JPEG:   every frame one picture (10).
// Every payload keeps its start codes, so headers joined to a key frame
// decode on their own.
//
// Encoding uses one thread (the codec's thread count 1) and runs on the
// caller's thread.
#ifndef SDVR_SIM_LIVE_LIVE_ENCODER_H
#define SDVR_SIM_LIVE_LIVE_ENCODER_H

#include <compare>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "live/live_picture.h"

namespace sdvr_sim {

// Everything that changes the encoded bits.
struct LoopKey {
    uint32_t video_format = 0;  // SDVR_VIDEO_ENC_*
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rate = 0;             // frames per second, 1 to 60
    uint32_t gop = 0;              // pictures from one key frame to the next (H.264, MPEG-4)
    uint32_t quality = 0;          // the kind's quality value, higher is better
    bool constant_quality = true;  // H.264: mode field 3; otherwise a bit rate from quality
    PictureVariant variant = PictureVariant::kNormal;
    PictureText text;
    auto operator<=>(const LoopKey& other) const {
        return std::tie(video_format, width, height, rate, gop, quality, constant_quality, variant,
                        text.label, text.camera, text.stream, text.tint) <=>
               std::tie(other.video_format, other.width, other.height, other.rate, other.gop,
                        other.quality, other.constant_quality, other.variant, other.text.label,
                        other.text.camera, other.text.stream, other.text.tint);
    }
    bool operator==(const LoopKey& other) const { return (*this <=> other) == 0; }
};

struct LiveBuffer {
    uint8_t frame_type = 0;
    std::vector<uint8_t> bytes;
};

// One frame of the loop: its header buffers first, the picture last.
struct LiveFrame {
    bool key = false;
    std::vector<LiveBuffer> buffers;
};

struct EncodedLoop {
    LoopKey key;
    std::vector<LiveFrame> frames;
    size_t bytes = 0;  // payload bytes of all frames
};

// Frames in the loop of a key: whole groups of pictures covering at least
// one second, at most 150 frames or one group when a group is longer
// (JPEG: one second).
uint32_t LoopFrameCount(const LoopKey& key);

// On success the loop; on failure null and *error says which step failed.
std::shared_ptr<const EncodedLoop> EncodeLoop(const LoopKey& key, std::string* error);

// Splits an H.264 Annex B access unit or an MPEG-4 packet into the SDK's
// buffers (see above); exposed for the tests.
std::vector<LiveBuffer> SplitH264(const uint8_t* data, size_t size);
std::vector<LiveBuffer> SplitMpeg4(const uint8_t* data, size_t size, bool key);

}  // namespace sdvr_sim

#endif  // SDVR_SIM_LIVE_LIVE_ENCODER_H
