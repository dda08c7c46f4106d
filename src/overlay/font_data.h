// font_data.h - the glyph data and width tables of the six built-in caption
// fonts, made by fonts/make_fonts.py (font_data_N.cpp). FontTable
// (font_table.h) is the way to reach them.
#ifndef CORVANE_OVERLAY_FONT_DATA_H
#define CORVANE_OVERLAY_FONT_DATA_H

#include <cstdint>

namespace corvane_fonts {

// Glyphs of the characters 0x20 to 0x7E (95), each height x bytes-per-row
// bytes; widths of the proportional fonts, one byte per character.
extern const std::uint8_t kFont0Glyphs[95 * 7 * 1];
extern const std::uint8_t kFont0Widths[95];
extern const std::uint8_t kFont1Glyphs[95 * 8 * 2];
extern const std::uint8_t kFont1Widths[95];
extern const std::uint8_t kFont2Glyphs[95 * 8 * 2];
extern const std::uint8_t kFont2Widths[95];
extern const std::uint8_t kFont3Glyphs[95 * 12 * 1];
extern const std::uint8_t kFont4Glyphs[95 * 12 * 2];
extern const std::uint8_t kFont5Glyphs[95 * 18 * 3];
extern const std::uint8_t kFont5Widths[95];

}  // namespace corvane_fonts

#endif  // CORVANE_OVERLAY_FONT_DATA_H
