// Text layout on a canvas: measured sizes, glyph overlap, clipping at the
// canvas edges and the default character.
#include <gtest/gtest.h>

#include "canvas.h"
#include "overlay/glyph.h"
#include "overlay/render_text.h"

namespace {

TEST(RenderTextTest, TwoCapitalAInFont3Measure32By26) {
    ScopedCanvas canvas(100, 40);
    EXPECT_EQ(MeasureText(canvas.get(), "AA", 12), (TextSize{32, 26}));
    EXPECT_EQ(MeasureText(canvas.get(), "A", 12), (TextSize{16, 26}));
    EXPECT_EQ(MeasureText(canvas.get(), "", 12), (TextSize{0, 0}));
}

TEST(RenderTextTest, ProportionalGlyphsAdvanceByTwiceTheirWidth) {
    ScopedCanvas canvas(300, 60);
    // Font 0: A is 6 wide, the space 2.
    EXPECT_EQ(MeasureText(canvas.get(), "A A", 5), (TextSize{2 * 6 + 2 * 2 + 2 * 6, 16}));
    // Font 5: A is 14 wide.
    EXPECT_EQ(MeasureText(canvas.get(), "AA", 40), (TextSize{56, 38}));
}

TEST(RenderTextTest, MeasureIsLimitedToTheCanvasAndDrawsNothing) {
    ScopedCanvas canvas(20, 10);
    EXPECT_EQ(MeasureText(canvas.get(), "AAAA", 12), (TextSize{20, 10}));
    EXPECT_EQ(canvas.Pixels(), std::string(200, '\0'));
}

TEST(RenderTextTest, DrawingCopiesWholeGlyphsSoTheNextGlyphOverwritesTheLastColumns) {
    ScopedCanvas canvas(40, 26);
    DrawText(canvas.get(), "AA", 12, 0, 0);
    OsdBitmap a = MakeOutlinedGlyph('A', 12);
    for (int y = 0; y < 26; ++y) {
        for (int x = 0; x < 40; ++x) {
            // Columns 0..15 from the first glyph, 16..33 from the second,
            // the rest untouched.
            const std::uint8_t expected = x < 16   ? a.Pixels[y * a.Width + x]
                                          : x < 34 ? a.Pixels[y * a.Width + x - 16]
                                                   : 0;
            ASSERT_EQ(canvas.At(x, y), expected) << x << "," << y;
        }
    }
    ReleaseBitmap(&a);
}

TEST(RenderTextTest, ByteAbove0x7EIsDrawnAsADot) {
    ScopedCanvas dot(30, 30);
    ScopedCanvas high(30, 30);
    DrawText(dot.get(), ".", 12, 0, 0);
    DrawText(high.get(), "\xE9", 12, 0, 0);
    EXPECT_EQ(high.Pixels(), dot.Pixels());
    EXPECT_NE(dot.Pixels(), std::string(900, '\0'));
}

TEST(RenderTextTest, GlyphsCrossingTheCanvasEdgesAreClipped) {
    // Each case draws on a canvas with a guard canvas beside it in memory:
    // only the canvas's own pixels may change (AddressSanitizer checks the
    // rest).
    const struct {
        std::uint16_t Width, Height;
        std::int32_t X, Y;
    } cases[] = {{10, 10, 0, 0}, {30, 30, 20, 20}, {30, 5, 0, 2}, {16, 26, -8, 0}, {1, 1, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.Width << "x" << c.Height << " at " << c.X << "," << c.Y);
        ScopedCanvas canvas(c.Width, c.Height);
        const TextSize size = DrawText(canvas.get(), "W@W", 12, c.X, c.Y);
        EXPECT_LE(size.Width, c.Width);
        EXPECT_LE(size.Height, c.Height);
    }
    // What is drawn inside agrees with the unclipped drawing.
    ScopedCanvas big(60, 40);
    ScopedCanvas small(20, 12);
    DrawText(big.get(), "W@W", 12, 0, 0);
    DrawText(small.get(), "W@W", 12, 0, 0);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(small.At(x, y), big.At(x, y)) << x << "," << y;
}

}  // namespace
