// Outlined glyphs, canvases and the glyph cache that lives as long as some
// canvas does.
#include <gtest/gtest.h>

#include "canvas.h"
#include "overlay/font_table.h"
#include "overlay/glyph.h"
#include "overlay/glyph_cache.h"
#include "overlay/osd_bitmap.h"
#include "overlay/render_text.h"

namespace {

// Whether the view has ink at (col, row), anything outside being blank.
bool InkAt(const OsdBitmap& view, int col, int row) {
    // Must come before the casts: a negative column turned unsigned would become a huge index.
    if (col < 0 || row < 0 || col >= view.Width || row >= view.Height) return false;
    return ViewInk(view, static_cast<std::uint32_t>(col), static_cast<std::uint32_t>(row));
}

// Rebuilds each glyph pixel by pixel from its font view. Doubling plus a border of one pixel on
// each side gives 2 * width + 2 by 2 * height + 2, so 'A' of font 0, 6 x 7, becomes 14 x 16.
TEST(OutlinedGlyphTest, BodyIsTheCharacterDoubledAndOutlineSurroundsIt) {
    const struct {
        char Character;
        std::uint32_t Size;
    } cases[] = {{'A', 0}, {'g', 9}, {'%', 11}, {'W', 12}, {'@', 16}, {'A', 30}, {'|', 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Character << " size " << c.Size);
        const OsdBitmap view =
            GlyphView(SelectFont(c.Size), static_cast<std::uint8_t>(c.Character));
        OsdBitmap glyph = MakeOutlinedGlyph(static_cast<std::uint8_t>(c.Character), c.Size);
        ASSERT_EQ(glyph.Width, 2 * view.Width + 2);
        ASSERT_EQ(glyph.Height, 2 * view.Height + 2);
        EXPECT_EQ(glyph.Character, c.Character);
        EXPECT_EQ(glyph.OwnsPixels, 1);
        // Unlike a font view with its packed bits, the glyph has one byte per pixel.
        EXPECT_EQ(glyph.Stride, glyph.Width);
        for (int y = 0; y < glyph.Height; ++y) {
            for (int x = 0; x < glyph.Width; ++x) {
                // Body: the view pixel this one doubles, one pixel in.
                const bool body = x >= 1 && y >= 1 && InkAt(view, (x - 1) / 2, (y - 1) / 2);
                bool near = false;
                // A pixel is near when one of the nine positions around and including it is body.
                // The tests for >= 1 matter because integer division rounds toward zero: at
                // position 0, (0 - 1) / 2 is 0, which would wrongly read the first row or column.
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        near = near || (x + dx >= 1 && y + dy >= 1 &&
                                        InkAt(view, (x + dx - 1) / 2, (y + dy - 1) / 2));
                // Body wins over outline, since a body pixel is also near itself. The values are
                // 255 for the letter, 1 for its outline and 0 for the background.
                const std::uint8_t expected = body ? 255 : near ? 1 : 0;
                ASSERT_EQ(glyph.Pixels[y * glyph.Width + x], expected) << x << "," << y;
            }
        }
        ReleaseBitmap(&glyph);
        EXPECT_EQ(glyph.Pixels, nullptr);
    }
}

TEST(OutlinedGlyphTest, ANulByteIsDrawnAsTheDefaultAndIsNeverTakenForACanvas) {
    const std::uint32_t before = CanvasCount.load();
    OsdBitmap glyph = MakeOutlinedGlyph(0, 12);
    OsdBitmap dot = MakeOutlinedGlyph('.', 12);
    // Character 0 marks a canvas, so a glyph that kept the 0 could be counted as one when it is
    // released. The count compared at the end would show that.
    EXPECT_NE(glyph.Character, 0);
    // The lengths are passed explicitly because the pixels contain zero bytes, at which a plain C
    // string would end.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(glyph.Pixels), glyph.Width * glyph.Height),
              std::string(reinterpret_cast<char*>(dot.Pixels), dot.Width * dot.Height));
    ReleaseBitmap(&glyph);
    ReleaseBitmap(&dot);
    EXPECT_EQ(CanvasCount.load(), before);
}

TEST(CanvasTest, NewCanvasHasTheCanvasDefaultsAndIsCounted) {
    // Counts are compared with the value at the start, so the test does not depend on other
    // canvases being gone.
    const std::uint32_t before = CanvasCount.load();
    OsdBitmap canvas;
    CreateCanvas(&canvas, 40, 10);
    EXPECT_EQ(CanvasCount.load(), before + 1);
    EXPECT_EQ(canvas.Width, 40);
    EXPECT_EQ(canvas.Height, 10);
    EXPECT_EQ(canvas.Stride, 40u);
    EXPECT_EQ(canvas.Character, 0);
    EXPECT_EQ(canvas.OwnsPixels, 1);
    EXPECT_EQ(canvas.Foreground, (OsdRgb{255, 255, 255}));
    EXPECT_EQ(canvas.Background, (OsdRgb{0, 0, 0}));
    // The outline is {1, 1, 1} and not {0, 0, 0}, because the overlay conversion treats pure zero
    // as transparent.
    EXPECT_EQ(canvas.Outline, (OsdRgb{1, 1, 1}));
    ClearBitmap(&canvas);
    for (int i = 0; i < 400; ++i) ASSERT_EQ(canvas.Pixels[i], 0);
    ReleaseBitmap(&canvas);
    EXPECT_EQ(CanvasCount.load(), before);
    // A released bitmap owns nothing: releasing it again changes nothing.
    ReleaseBitmap(&canvas);
    EXPECT_EQ(CanvasCount.load(), before);
}

TEST(CanvasTest, ColoursAreSetByExactNamesOnlyAndTheOutlineNever) {
    ScopedCanvas canvas(4, 4);
    // Neither lower-case name matches, so both colours keep their defaults; a match on "navy"
    // would have set the background to {0, 0, 128}.
    SetColours(canvas.get(), "white", "navy");
    EXPECT_EQ(canvas->Foreground, (OsdRgb{255, 255, 255}));
    EXPECT_EQ(canvas->Background, (OsdRgb{0, 0, 0}));
    SetColours(canvas.get(), "RED", "NAVY");
    EXPECT_EQ(canvas->Foreground, (OsdRgb{255, 0, 0}));
    EXPECT_EQ(canvas->Background, (OsdRgb{0, 0, 128}));
    // The trailing space is enough to miss "RED", and a name that is not found leaves the colour
    // set before it.
    SetColours(canvas.get(), "", "RED ");
    EXPECT_EQ(canvas->Foreground, (OsdRgb{255, 0, 0}));
    EXPECT_EQ(canvas->Background, (OsdRgb{0, 0, 128}));
    SetColours(canvas.get(), "BLACK", "CLEAR");
    // BLACK is one step above zero so that it stays visible; CLEAR is the all-zero colour that
    // turns transparent in the frame.
    EXPECT_EQ(canvas->Foreground, (OsdRgb{1, 1, 1}));
    EXPECT_EQ(canvas->Background, (OsdRgb{0, 0, 0}));
    EXPECT_EQ(canvas->Outline, (OsdRgb{1, 1, 1}));
}

TEST(ColourTableTest, SeventeenNamesWithTheirValues) {
    ASSERT_EQ(ColourCount, 17u);
    const struct {
        const char* Name;
        OsdRgb Colour;
    } some[] = {{"CLEAR", {0, 0, 0}},
                {"BLACK", {1, 1, 1}},
                {"PURPLE", {255, 0, 255}},
                {"LIGHT MAGENTA", {255, 0, 255}},
                {"DARK OLIVE GREEN", {128, 128, 0}},
                {"LIGHT GREY", {192, 192, 192}},
                {"WHITE", {255, 255, 255}},
                {"FOREST GREEN", {0, 128, 0}}};
    for (const auto& c : some) {
        // Starts from a colour none of the expected values has, so a lookup that returns true
        // without writing is noticed.
        OsdRgb found{7, 7, 7};
        EXPECT_TRUE(FindColour(c.Name, &found)) << c.Name;
        EXPECT_EQ(found, c.Colour) << c.Name;
    }
    OsdRgb untouched{7, 7, 7};
    // Case, a doubled space and a trailing space each prevent a match, and a miss must not write
    // to the output colour.
    for (const char* name : {"Purple", "GREEN", "LIGHT  GREY", "WHITE ", ""})
        EXPECT_FALSE(FindColour(name, &untouched)) << name;
    EXPECT_EQ(untouched, (OsdRgb{7, 7, 7}));
}

TEST(GlyphCacheTest, GlyphsStayWhileACanvasLivesAndGoWithTheLastOne) {
    // The counts below are absolute. A canvas left alive by an earlier test would also keep its
    // glyphs, so stop here if there is one.
    ASSERT_EQ(CanvasCount.load(), 0u);
    ASSERT_EQ(CachedGlyphCountForTest(), 0u);
    {
        ScopedCanvas first(200, 40);
        DrawText(first.get(), "ABBA", 12, 0, 0);
        EXPECT_EQ(CachedGlyphCountForTest(), 2u);  // one glyph per character, not per occurrence
        {
            ScopedCanvas second(200, 40);
            // Measuring fills the cache as drawing does. Size 30 selects font 5 while size 12
            // selected font 3, so this A is a new entry next to the first: 2 + 2 = 4.
            MeasureText(second.get(), "AC", 30);
            EXPECT_EQ(CachedGlyphCountForTest(), 4u);  // A and C of font 5 beside font 3's
        }
        // Another canvas is still alive: the glyphs stay.
        EXPECT_EQ(CanvasCount.load(), 1u);
        EXPECT_EQ(CachedGlyphCountForTest(), 4u);
    }
    // The end of the last canvas empties the cache; a glyph is not freed while any canvas still
    // lives.
    EXPECT_EQ(CanvasCount.load(), 0u);
    EXPECT_EQ(CachedGlyphCountForTest(), 0u);
}

}  // namespace
