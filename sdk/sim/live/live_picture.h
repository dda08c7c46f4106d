// live_picture.h - the test pattern of a live channel.
//
// The test pattern of a live channel: one planar YUV 4:2:0 picture per
// frame, drawn so that a person can tell streams apart and see time move.
//
// A picture shows a diagonal gradient that slides with the frame number, a
// bar that sweeps across the bottom, the board's serial and the camera in
// large block letters, the kind and rate of the stream, and the position in
// the replayed loop as seconds ("LOOP 0.60 S", not the time of the frame:
// the loop is encoded once and replayed). A motion picture adds a bright block that
// moves across the middle; a picture of a lost signal is a flat blue field
// with the label and "NO VIDEO".
#ifndef SDVR_SIM_LIVE_LIVE_PICTURE_H
#define SDVR_SIM_LIVE_LIVE_PICTURE_H

#include <cstdint>
#include <string>
#include <vector>

namespace sdvr_sim {

enum class PictureVariant : uint8_t { kNormal, kMotion, kLoss };

struct PictureText {
    std::string label;   // first line: the board ("CVS-0001-A")
    std::string camera;  // second line: "CAM 3"
    std::string stream;  // third line: "H264 25 FPS"
    uint32_t tint = 0;   // picks the colour of the stream (the camera number)
};

// A Y plane of width x height bytes, then Cb and Cr of (width/2) x (height/2).
struct YuvPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> bytes;
    uint8_t* y() { return bytes.data(); }
    uint8_t* cb() { return bytes.data() + static_cast<size_t>(width) * height; }
    uint8_t* cr() { return cb() + static_cast<size_t>(width / 2) * (height / 2); }
};

// REQUIRES: width and height even and at least 16. Draws frame `frame` of a
// loop of `frames` frames at `rate` frames per second.
void DrawTestPicture(YuvPicture* picture, const PictureText& text, PictureVariant variant,
                     uint32_t frame, uint32_t frames, uint32_t rate);

// Draws text in the block font into the Y plane at (x, y), each font dot a
// square of scale x scale pixels of luma `level`. Characters outside the
// font are drawn as blanks; nothing is drawn outside the plane.
void DrawBlockText(YuvPicture* picture, const std::string& text, int x, int y, int scale,
                   uint8_t level);

// Width in pixels of text drawn at scale (6 dots per character, the last
// column a gap).
int BlockTextWidth(const std::string& text, int scale);

}  // namespace sdvr_sim

#endif  // SDVR_SIM_LIVE_LIVE_PICTURE_H
