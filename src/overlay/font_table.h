// font_table.h - FontTable, the six built-in caption fonts, and SelectFont,
// which picks one for a configured font size.
//
//   font  bytes/row  height  width          characters    default
//   0     1          7       table, 2 to 8  0x20 to 0x7E  "."
//   1     2          8       table, 2 to 10 0x20 to 0x7E  "."
//   2     2          8       table, 3 to 9  0x20 to 0x7E  "."
//   3     1          12      fixed 8        0x20 to 0x7E  "."
//   4     2          12      fixed 9        0x20 to 0x7E  "."
//   5     3          18      table, 5 to 19 0x20 to 0x7E  "."
//
// Glyph data of a font: the glyphs of all covered characters in character
// order, each Height x BytesPerRow bytes, rows top to bottom; within a row
// bit 7 of the first byte is the leftmost pixel and only the first width
// pixels are used (a set bit is ink). The glyphs come from public-domain X11
// bitmap fonts (fonts/SOURCES.md).
#ifndef CORVANE_OVERLAY_FONT_TABLE_H
#define CORVANE_OVERLAY_FONT_TABLE_H

#include <cstddef>
#include <cstdint>

struct FontDescriptor {
    std::uint8_t BytesPerRow;    // bytes of one glyph row
    std::uint8_t Height;         // glyph rows
    const std::uint8_t* Glyphs;  // glyph data, see above
    std::uint8_t FixedWidth;     // width of every glyph; 0: take it from Widths
    const std::uint8_t* Widths;  // one width per covered character, or null
    std::uint8_t First;          // first character covered
    std::uint8_t Last;           // last character covered
    std::uint8_t Default;        // drawn for characters outside First..Last
};

inline constexpr std::size_t FontCount = 6;

// The built-in fonts, indexed 0 to 5. Constant; exists for the whole life of
// the module.
extern const FontDescriptor FontTable[FontCount];

// The font index for a configured font size (taken as unsigned, so a
// negative size is a large one): 0 to 7 -> 0; 8, 9 -> 1; 10, 11 -> 2;
// 12 to 15 -> 3; 16 to 18 -> 4; larger -> 5.
std::size_t SelectFont(std::uint32_t fontSize);

#endif  // CORVANE_OVERLAY_FONT_TABLE_H
