// overlay_frame.h - ToOverlayFrame: a canvas converted into the planar
// YUV 4:2:0 payload of an SDK overlay buffer, with black (0, 0, 0) as the
// transparent key; RgbToYCbCr, the colour conversion it uses.
#ifndef CORVANE_OVERLAY_OVERLAY_FRAME_H
#define CORVANE_OVERLAY_OVERLAY_FRAME_H

#include <cstdint>

#include "overlay/osd_bitmap.h"

struct YCbCr {
    std::uint8_t Y = 0;
    std::uint8_t Cb = 0;
    std::uint8_t Cr = 0;
    bool Transparent = false;  // the colour was (0, 0, 0)
    friend bool operator==(const YCbCr&, const YCbCr&) = default;
};

// ITU-R BT.601 studio range in 10-bit fixed point:
//   Y  = ((263 R + 516 G + 100 B + 512) >> 10) + 16
//   Cb = ((-152 R - 298 G + 450 B + 512) >> 10) + 128
//   Cr = ((450 R - 377 G - 73 B + 512) >> 10) + 128
// (arithmetic shift of the signed sum), then Y at most 235, Cb and Cr at
// most 239, and all three at least 16. Transparent when R, G and B are 0.
YCbCr RgbToYCbCr(OsdRgb colour);

// Bytes of the payload for a canvas of width x height: W2 x H2 x 3 / 2 with
// W2 and H2 the width and height rounded down to even; 0 when height < 2.
std::uint32_t OverlayFrameSize(std::uint32_t width, std::uint32_t height);

// Writes the canvas into the payload: W2 x H2 luma bytes (row py, column px
// at py x W2 + px), then (W2 / 2) x (H2 / 2) Cb bytes, then as many Cr bytes;
// a canvas column or row beyond W2 or H2 is ignored. Pixel value 255 has the
// canvas Foreground, 1 its Outline, any other value its Background. A
// transparent pixel's luma is 0, and a 2 x 2 block with a transparent pixel
// has Cb and Cr 0; other blocks have the rounded mean of their four Cb and
// Cr values.
// Nothing is written when height < 2, or when the frame would not fit in
// payloadSize bytes: the latter is logged, and answers false. True when the
// frame was written or there was nothing to write.
bool ToOverlayFrame(const OsdBitmap& canvas, std::uint8_t* payload, std::uint32_t payloadSize);

#endif  // CORVANE_OVERLAY_OVERLAY_FRAME_H
