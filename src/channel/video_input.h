// video_input.h - the core's settings of a camera's video input.
//
// A Video > Input element of a device configuration carries the input's
// display name, the camera picture settings, the privacy mask, the caption
// (OSD), digital PTZ and schedule definitions, and the motion timing.
// Picture settings and the privacy mask go to the SDK; the rest is kept in
// the input and reported back by the description.
#ifndef CORVANE_CHANNEL_VIDEO_INPUT_H
#define CORVANE_CHANNEL_VIDEO_INPUT_H

#include <cstdint>
#include <vector>

class CCorvaneInput;
class TiXmlElement;

// Applies element to input for a board picture of width x height, in this
// order: "Name"; "Hue", "Saturation", "Brightness", "Contrast", "Sharpness"
// (one sdvr_set_video_in_params each; a refusal is logged at level 75,
// "board %u set channel %u <attribute> error %s", and the next one is sent); the Mask child
// (privacy map, see below); the first OSD, DigPTZ and Schedule children
// (stored copies, a missing child keeps the stored one); the Motion child's
// "BeginThreshold", "EndThreshold", "PreMotion" and "PostMotion".
// Attributes that are missing or not integers change nothing.
//
// Privacy mask: the blocks of the rectangle Left, Top, Width, Height are
// hidden (all four must be integers, else the map is all clear and privacy
// regions are neither switched on nor off); privacy regions are switched on
// when Width and Height are both non-zero, else off; the map is sent, and
// only when the SDK accepted it MaskElement becomes a copy of the Mask.
// SDK refusals of the privacy calls are logged at level 75 and the next
// step runs.
//
// Core threads, the board's lock held, the input's Lock not held (the motion
// timing the stream thread reads is changed under it here).
void ApplyVideoInput(CCorvaneInput& input, const TiXmlElement& element, std::uint32_t width,
                     std::uint32_t height);

// The privacy map of a picture of cols x rows 16 x 16 blocks, one byte per
// block, row after row, with 1 for every block of rows top / 16 up to (not
// including) min(rows, (top + height) / 16) and columns left / 16 up to
// min(cols, (left + width) / 16): a block is hidden only when the rectangle
// reaches its far edge. A rectangle reaching above or left of the picture is
// cut at its edge; the map is never written outside its cols x rows bytes.
std::vector<std::uint8_t> PrivacyMap(std::uint32_t cols, std::uint32_t rows, int left, int top,
                                     int width, int height);

// The SDK value of a picture percentage ("Hue", "Saturation", "Brightness",
// "Contrast"): (percent x 256) / 100 - 1, kept to 8 bits (0 gives 255).
std::uint8_t PictureValueToSdk(int percent);
// The SDK value of a "Sharpness" percentage: (percent x 14) / 100 + 1, kept
// to 8 bits (0 gives 1, 100 gives 15).
std::uint8_t SharpnessToSdk(int percent);

#endif  // CORVANE_CHANNEL_VIDEO_INPUT_H
