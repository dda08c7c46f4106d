// The conversion of a canvas into the overlay buffer's YUV 4:2:0 payload.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canvas.h"
#include "output_capture.h"
#include "overlay/overlay_frame.h"
#include "overlay/render_text.h"

namespace {

// Each expected value is Y, Cb, Cr and a flag for transparency, which is set for {0, 0, 0} but not
// for {1, 1, 1}. That single step, luma 16 against 17, is what separates CLEAR from BLACK.
TEST(RgbToYCbCrTest, StudioRangeWithLimits) {
    const struct {
        OsdRgb In;
        YCbCr Out;
    } cases[] = {
        {{0, 0, 0}, {16, 128, 128, true}},
        {{1, 1, 1}, {17, 128, 128, false}},
        {{255, 255, 255}, {235, 128, 128, false}},
        // Negative sums shift arithmetically: Cb (-38248 >> 10) = -38.
        {{255, 0, 0}, {81, 90, 239, false}},  // Cr 240 limited to 239
        {{0, 0, 255}, {41, 239, 110, false}},
        {{0, 255, 0}, {144, 54, 34, false}},
        {{128, 128, 128}, {126, 128, 128, false}},
    };
    for (const auto& c : cases) {
        const YCbCr out = RgbToYCbCr(c.In);
        // int{} makes the 8-bit values print as numbers; streamed directly they would appear as
        // characters.
        EXPECT_EQ(out, c.Out) << int{c.In.R} << "," << int{c.In.G} << "," << int{c.In.B} << " -> "
                              << int{out.Y} << "," << int{out.Cb} << "," << int{out.Cr};
    }
}

// A canvas with the given pixel values, row after row.
void Fill(ScopedCanvas& canvas, const std::vector<std::uint8_t>& values) {
    // The list must not be longer than the canvas has pixels, as nothing checks it; pixels past a
    // shorter list stay 0.
    for (std::size_t i = 0; i < values.size(); ++i) canvas->Pixels[i] = values[i];
}

// Chroma covers blocks of 2 x 2 pixels, so an odd last column and row are dropped and 7 x 3
// converts as 6 x 2. The payload is 12 luma bytes, then 3 Cb, then 3 Cr, 18 in all, with no gap
// where the seventh column was.
TEST(OverlayFrameTest, SevenColumnsConvertAsSixAndPlanesFollowEachOther) {
    ScopedCanvas canvas(7, 3);
    SetColours(canvas.get(), "WHITE", "BLUE");
    // Row 0: 255 1 0 0 255 255 | 255; row 1: 255 1 0 0 255 255 | 1; row 2 is
    // beyond H2 = 2.
    Fill(canvas, {255, 1, 0, 0, 255, 255, 255,  //
                  255, 1, 0, 0, 255, 255, 1,    //
                  1,   1, 1, 1, 1,   1,   1});
    ASSERT_EQ(OverlayFrameSize(7, 3), 6u * 2 * 3 / 2);
    // Four extra bytes with a known pattern show a write past the end of the frame.
    std::vector<std::uint8_t> payload(OverlayFrameSize(7, 3) + 4, 0xAA);
    ASSERT_TRUE(ToOverlayFrame(*canvas.get(), payload.data(), OverlayFrameSize(7, 3)));
    // Luma by pixel value: 255 takes the foreground, 1 the outline and 0 the background colour.
    const std::uint8_t white = 235, outline = 17, blue = 41;
    EXPECT_EQ(std::vector<std::uint8_t>(payload.begin(), payload.begin() + 12),
              (std::vector<std::uint8_t>{white, outline, blue, blue, white, white,  //
                                         white, outline, blue, blue, white, white}));
    // Cb of the three blocks, then Cr: (white, outline) mean, blue, white.
    EXPECT_EQ(std::vector<std::uint8_t>(payload.begin() + 12, payload.begin() + 18),
              (std::vector<std::uint8_t>{128, 239, 128, 128, 110, 128}));
    // Nothing beyond the frame.
    EXPECT_EQ(std::vector<std::uint8_t>(payload.begin() + 18, payload.end()),
              std::vector<std::uint8_t>(4, 0xAA));
}

TEST(OverlayFrameTest, ABlockWithOneTransparentPixelHasNoChroma) {
    ScopedCanvas canvas(4, 2);
    // With CLEAR as background, a pixel of value 0 is transparent.
    SetColours(canvas.get(), "RED", "CLEAR");
    Fill(canvas, {255, 255, 255, 255,  //
                  255, 0, 255, 255});
    std::vector<std::uint8_t> payload(12, 0xAA);
    // One transparent pixel sets both chroma bytes of its block to 0, yet the other three pixels
    // of that block keep their luma of 81. The second block is all red and gets the usual 90 and
    // 239.
    ASSERT_TRUE(ToOverlayFrame(*canvas.get(), payload.data(), 12));
    EXPECT_EQ(payload, (std::vector<std::uint8_t>{81, 81, 81, 81,  // luma row 0
                                                  81, 0, 81, 81,   // luma row 1: one transparent
                                                  0, 90,           // Cb: first block transparent
                                                  0, 239}));       // Cr
}

TEST(OverlayFrameTest, ClearForegroundLeavesOnlyTheOutlines) {
    // Size 12 selects font 3, whose outlined glyphs are 2 * 12 + 2 = 26 rows high, so the letters
    // fit exactly.
    ScopedCanvas canvas(40, 26);
    SetColours(canvas.get(), "CLEAR", "CLEAR");
    ClearBitmap(canvas.get());
    DrawText(canvas.get(), "AH", 12, 0, 0);
    std::vector<std::uint8_t> payload(OverlayFrameSize(40, 26));
    ASSERT_TRUE(ToOverlayFrame(*canvas.get(), payload.data(), payload.size()));
    int outlines = 0;
    for (int y = 0; y < 26; ++y) {
        for (int x = 0; x < 40; ++x) {
            const std::uint8_t value = canvas.At(x, y);
            // Both sides are even, so no column is dropped and luma rows are 40 bytes apart, like
            // the canvas rows.
            const std::uint8_t luma = payload[y * 40 + x];
            if (value == 1) {
                ++outlines;
                EXPECT_EQ(luma, 17) << x << "," << y;
            } else {
                EXPECT_EQ(luma, 0) << x << "," << y;  // letter bodies and background
            }
        }
    }
    // Without this the loop would also pass on a canvas where nothing had been drawn.
    EXPECT_GT(outlines, 40);
}

TEST(OverlayFrameTest, AFrameLargerThanThePayloadWritesNothingAndIsLogged) {
    ScopedCanvas canvas(16, 8);
    SetColours(canvas.get(), "WHITE", "NAVY");
    std::vector<std::uint8_t> payload(200, 0xAA);
    corvane_test::OutputCapture out(STDOUT_FILENO);
    // 16 x 8 needs 192 bytes; the buffer says it holds 191.
    EXPECT_FALSE(ToOverlayFrame(*canvas.get(), payload.data(), 191));
    const std::string log = out.Stop();
    EXPECT_EQ(payload, std::vector<std::uint8_t>(200, 0xAA));
    EXPECT_NE(log.find("overlay 16x8 needs 192 bytes, buffer holds 191"), std::string::npos) << log;
    // Exactly enough is written in full.
    EXPECT_TRUE(ToOverlayFrame(*canvas.get(), payload.data(), 192));
    // Luma fills bytes 0 to 127, Cb 128 to 159 and Cr 160 to 191, so this byte shows that the last
    // plane was written to its end.
    EXPECT_EQ(payload[191], 119);  // the last Cr byte: navy background
}

TEST(OverlayFrameTest, CanvasesUnderTwoRowsWriteNothing) {
    // Both heights round down to zero rows. The frame size is then 0, which fits even a payload of
    // 0 bytes, so the conversion reports success and leaves the buffer alone.
    for (std::uint16_t height : {0, 1}) {
        ScopedCanvas canvas(8, height);
        std::vector<std::uint8_t> payload(16, 0xAA);
        EXPECT_EQ(OverlayFrameSize(8, height), 0u);
        EXPECT_TRUE(ToOverlayFrame(*canvas.get(), payload.data(), 0));
        EXPECT_EQ(payload, std::vector<std::uint8_t>(16, 0xAA));
    }
}

}  // namespace
