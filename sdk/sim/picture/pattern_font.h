// pattern_font.h - a 3 x 5 block font for the test pictures.
//
// A 3 x 5 block font for the simulator's test pictures: the digits and the
// capitals of "BOARD" and "CAMERA". Drawn scaled up, it names a camera in
// letters a person reads across the room.
#ifndef SDVR_SIM_PICTURE_PATTERN_FONT_H
#define SDVR_SIM_PICTURE_PATTERN_FONT_H

#include <cstdint>
#include <string_view>

namespace sdvr_sim {

inline constexpr uint32_t kPatternGlyphWidth = 3;
inline constexpr uint32_t kPatternGlyphHeight = 5;

// Five rows of the character, bit 2 the leftmost pixel; a character without
// a glyph is blank.
const uint8_t* PatternGlyph(char character);

// Width of the text in glyph pixels, one blank column between characters.
uint32_t PatternTextWidth(std::string_view text);

}  // namespace sdvr_sim

#endif  // SDVR_SIM_PICTURE_PATTERN_FONT_H
