// motion_mask.h - the core's motion mask text and the SDK's motion map.
//
// The text is the bitmask of the picture's 16 x 16 blocks in the uuencode
// character mapping: each character stands for six bits (character - 32, so
// " " is 0 and "_" is 63), four characters give three bytes, most
// significant bits first, no length character. The decoded mask has
// rows = H / 16 rows of pitch = (W / 16 + 7) / 8 bytes; within a byte the
// leftmost block is bit 7. The SDK takes one byte per block instead
// (cols = W / 16 bytes per row, 1 = the block is watched).
#ifndef CORVANE_CHANNEL_MOTION_MASK_H
#define CORVANE_CHANNEL_MOTION_MASK_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class CCorvaneInput;

struct MaskGeometry {
    std::uint32_t cols = 0;   // blocks per row (W / 16)
    std::uint32_t rows = 0;   // block rows (H / 16)
    std::uint32_t pitch = 0;  // mask bytes per row ((cols + 7) / 8)

    static MaskGeometry Of(std::uint32_t width, std::uint32_t height);
    std::size_t MaskBytes() const { return static_cast<std::size_t>(rows) * pitch; }
};

// Decodes text into exactly bytes bytes. Reads only the characters of text
// and writes only the bytes asked for: a final group of fewer than four
// characters gives the bytes its characters complete (two characters one
// byte, three characters two), bytes the text does not reach stay 0, and
// decoded bytes beyond bytes are dropped.
std::vector<std::uint8_t> DecodeMotionMask(std::string_view text, std::size_t bytes);

// The SDK's motion map of a decoded mask: cols x rows bytes, 1 where the
// block's bit is set. REQUIRES: mask.size() >= geometry.MaskBytes().
std::vector<std::uint8_t> BuildMotionMap(const std::vector<std::uint8_t>& mask,
                                         const MaskGeometry& geometry);

// Applies a "Mask" text to the input's channel for a board picture of
// width x height. A text whose decoded length ((length x 3) / 4) is not
// rows x pitch is refused with a level-50 message naming the input. On the
// SDK's acceptance (sdvr_set_regions_map, motion kind) MotionMask becomes
// the text; on its refusal a level-75 message and MotionMask stays.
// Core threads, board lock held, input Lock not held.
void ApplyMotionMask(CCorvaneInput& input, std::string_view text, std::uint32_t width,
                     std::uint32_t height);

#endif  // CORVANE_CHANNEL_MOTION_MASK_H
