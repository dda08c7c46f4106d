// The built-in fonts: their descriptors, the glyph shapes the captions rely
// on, and the choice of a font for a size.
#include <gtest/gtest.h>

#include <vector>

#include "overlay/font_table.h"
#include "overlay/glyph.h"

namespace {

// The expected layout of one font. FixedWidth 0 means that glyph widths vary and come from the
// font's Widths table.
struct FontCase {
    std::size_t Index;
    std::uint8_t BytesPerRow;
    std::uint8_t Height;
    std::uint8_t FixedWidth;
    // Bounds for the width of a printable glyph; in a fixed-width font both equal FixedWidth.
    std::uint8_t MinWidth;
    std::uint8_t MaxWidth;
};

// BytesPerRow has to cover the widest glyph: font 5 needs 3 bytes, 24 bits, for glyphs up to 19
// columns wide.
const FontCase kFonts[] = {
    {0, 1, 7, 0, 2, 8},  {1, 2, 8, 0, 2, 10}, {2, 2, 8, 0, 3, 9},
    {3, 1, 12, 8, 8, 8}, {4, 2, 12, 9, 9, 9}, {5, 3, 18, 0, 5, 19},
};

// Takes the first byte of each row, which is the whole row only in a font with one byte per row.
// That suits fonts 0 and 3; for font 5, with three bytes per row, the test below compares sizes
// instead.
std::vector<std::uint8_t> Rows(const OsdBitmap& view) {
    std::vector<std::uint8_t> rows;
    for (std::uint32_t row = 0; row < view.Height; ++row)
        rows.push_back(view.Pixels[row * view.Stride]);
    return rows;
}

TEST(FontTableTest, EveryFontHasItsLayoutAndEveryPrintableGlyphHasInkWithinItsWidth) {
    for (const FontCase& c : kFonts) {
        SCOPED_TRACE(c.Index);
        const FontDescriptor& font = FontTable[c.Index];
        EXPECT_EQ(font.BytesPerRow, c.BytesPerRow);
        EXPECT_EQ(font.Height, c.Height);
        EXPECT_EQ(font.FixedWidth, c.FixedWidth);
        // A font has either a fixed width or a table of widths, not both and not neither.
        EXPECT_EQ(font.Widths == nullptr, c.FixedWidth != 0);
        EXPECT_EQ(font.First, 0x20);
        EXPECT_EQ(font.Last, 0x7E);
        EXPECT_EQ(font.Default, '.');
        for (int ch = 0x20; ch <= 0x7E; ++ch) {
            SCOPED_TRACE(ch);
            const OsdBitmap view = GlyphView(c.Index, static_cast<std::uint8_t>(ch));
            EXPECT_GE(view.Width, c.MinWidth);
            EXPECT_LE(view.Width, c.MaxWidth);
            EXPECT_EQ(view.Stride, c.BytesPerRow);
            // A view borrows the font's pixels, so it needs no ReleaseBitmap.
            EXPECT_EQ(view.OwnsPixels, 0);
            bool ink = false;
            bool beyond = false;
            for (std::uint32_t row = 0; row < view.Height; ++row) {
                // Goes through the padding bits as well, up to the full stride, to catch ink to
                // the right of the glyph's width.
                for (std::uint32_t col = 0; col < 8u * view.Stride; ++col) {
                    // The leftmost pixel is the highest bit of a byte: column 9 is bit 7 - 9 % 8 =
                    // 6 of byte 1.
                    const bool set =
                        (view.Pixels[row * view.Stride + col / 8] >> (7 - col % 8)) & 1;
                    if (set && col < view.Width) ink = true;
                    if (set && col >= view.Width) beyond = true;
                }
            }
            // Only the space is blank; no bit outside the glyph's width.
            EXPECT_EQ(ink, ch != ' ');
            EXPECT_FALSE(beyond);
        }
    }
}

TEST(FontTableTest, CapitalAHasTheShapesCaptionsAreKnownBy) {
    const OsdBitmap a0 = GlyphView(0, 'A');
    EXPECT_EQ(a0.Width, 6);
    // Read each byte as eight pixels from the left: 0x50 is 01010000, ink in columns 1 and 3, and
    // 0x88 has ink in columns 0 and 4.
    EXPECT_EQ(Rows(a0), (std::vector<std::uint8_t>{0x00, 0x20, 0x20, 0x50, 0x70, 0x88, 0x00}));

    const OsdBitmap a3 = GlyphView(3, 'A');
    EXPECT_EQ(a3.Width, 8);
    EXPECT_EQ(Rows(a3), (std::vector<std::uint8_t>{0x00, 0x18, 0x3C, 0x66, 0x66, 0x66, 0x7E, 0x66,
                                                   0x66, 0x66, 0x00, 0x00}));

    const OsdBitmap a5 = GlyphView(5, 'A');
    EXPECT_EQ(a5.Width, 14);
    EXPECT_EQ(a5.Stride, 3u);
    EXPECT_EQ(a5.Height, 18);
}

TEST(FontTableTest, CharactersOutsideTheFontAreDrawnAsItsDefault) {
    for (std::size_t font = 0; font < FontCount; ++font) {
        const OsdBitmap dot = GlyphView(font, '.');
        // 0x1F and 0x7F lie directly outside the range 0x20 to 0x7E; the values from 0x80 up would
        // go wrong if the character were handled as signed.
        for (int ch : {0x00, 0x1F, 0x7F, 0x80, 0xE9, 0xFF}) {
            const OsdBitmap view = GlyphView(font, static_cast<std::uint8_t>(ch));
            // Compares addresses, not contents: the view must point at the very glyph of the
            // default character.
            EXPECT_EQ(view.Pixels, dot.Pixels) << font << " " << ch;
            EXPECT_EQ(view.Width, dot.Width);
        }
    }
}

TEST(FontTableTest, SelectFontBySize) {
    // Size is 64 bits wide so that the table can hold both -1 and 0xFFFFFFFF. The cast to 32 bits
    // turns both into the same value, so a negative size counts as a huge one and picks font 5.
    // The other rows sit on both sides of the steps at 8, 10, 12, 16 and 19.
    const struct {
        std::int64_t Size;
        std::size_t Font;
    } cases[] = {{0, 0},  {7, 0},  {8, 1},  {9, 1},   {10, 2}, {11, 2}, {12, 3},        {15, 3},
                 {16, 4}, {18, 4}, {19, 5}, {200, 5}, {-1, 5}, {-7, 5}, {0xFFFFFFFF, 5}};
    for (const auto& c : cases)
        EXPECT_EQ(SelectFont(static_cast<std::uint32_t>(c.Size)), c.Font) << c.Size;
}

}  // namespace
