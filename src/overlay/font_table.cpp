/*
 * Pairs the font descriptors with the size thresholds that choose among them. SelectFont returns
 * positions in FontTable, so reordering rows means changing its results too.
 */
#include "overlay/font_table.h"

#include "overlay/font_data.h"

using namespace corvane_fonts;

const FontDescriptor FontTable[FontCount] = {
    {1, 7, kFont0Glyphs, 0, kFont0Widths, 0x20, 0x7E, '.'},
    {2, 8, kFont1Glyphs, 0, kFont1Widths, 0x20, 0x7E, '.'},
    {2, 8, kFont2Glyphs, 0, kFont2Widths, 0x20, 0x7E, '.'},
    {1, 12, kFont3Glyphs, 8, nullptr, 0x20, 0x7E, '.'},
    {2, 12, kFont4Glyphs, 9, nullptr, 0x20, 0x7E, '.'},
    {3, 18, kFont5Glyphs, 0, kFont5Widths, 0x20, 0x7E, '.'},
};

// Size 17 fails the first four tests and gives font 4.
std::size_t SelectFont(std::uint32_t fontSize) {
    if (fontSize <= 7) return 0;
    if (fontSize <= 9) return 1;
    if (fontSize <= 11) return 2;
    if (fontSize <= 15) return 3;
    if (fontSize <= 18) return 4;
    return 5;
}
