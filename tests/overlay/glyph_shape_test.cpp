// The shapes of the built-in fonts as a viewer reads them: every digit and
// letter keeps the counters (enclosed background areas) of the character it
// is, and none is drawn as a filled block, in every font, as the outlined
// glyph a caption is made of.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "overlay/font_table.h"
#include "overlay/glyph.h"
#include "overlay/osd_bitmap.h"

namespace {

// A font size of each font, 0 to 5.
const std::uint32_t kSizeOfFont[FontCount] = {0, 8, 10, 12, 16, 19};

// Areas of pixels for which `inside` is false, 4-connected to each other and
// not to the bitmap's edge: the counters of a glyph whose body is `inside`.
template <typename Inside>
int Counters(int width, int height, Inside inside) {
    std::vector<char> seen(static_cast<std::size_t>(width * height), 0);
    int count = 0;
    for (int start = 0; start < width * height; ++start) {
        if (seen[start] || inside(start % width, start / width)) continue;
        bool edge = false;
        std::vector<int> stack{start};
        seen[start] = 1;
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            const int x = at % width;
            const int y = at / width;
            if (x == 0 || y == 0 || x == width - 1 || y == height - 1) edge = true;
            const int next[4][2] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
            for (const auto& n : next) {
                if (n[0] < 0 || n[1] < 0 || n[0] >= width || n[1] >= height) continue;
                const int i = n[1] * width + n[0];
                if (seen[i] || inside(n[0], n[1])) continue;
                seen[i] = 1;
                stack.push_back(i);
            }
        }
        if (!edge) ++count;
    }
    return count;
}

// Counters of the outlined glyph's body (pixel value 255), as a caption
// shows it.
int BodyCounters(char character, std::uint32_t size) {
    OsdBitmap glyph = MakeOutlinedGlyph(static_cast<std::uint8_t>(character), size);
    const int n = Counters(glyph.Width, glyph.Height,
                           [&](int x, int y) { return glyph.Pixels[y * glyph.Width + x] == 255; });
    ReleaseBitmap(&glyph);
    return n;
}

TEST(GlyphShapeTest, DigitsAndLettersKeepTheirCountersInEveryFont) {
    // Characters whose counters every one of the fonts' source faces has;
    // "0" is the one a time caption shows most.
    const struct {
        char Character;
        int Counters;
    } cases[] = {
        {'0', 1}, {'4', 1}, {'6', 1}, {'8', 2}, {'9', 1}, {'A', 1}, {'B', 2}, {'D', 1},
        {'O', 1}, {'P', 1}, {'R', 1}, {'a', 1}, {'b', 1}, {'d', 1}, {'e', 1}, {'o', 1},
        {'p', 1}, {'q', 1}, {'1', 0}, {'7', 0}, {'C', 0}, {'H', 0}, {'m', 0}, {'w', 0},
    };
    for (std::size_t font = 0; font < FontCount; ++font) {
        for (const auto& c : cases) {
            EXPECT_EQ(BodyCounters(c.Character, kSizeOfFont[font]), c.Counters)
                << "font " << font << " '" << c.Character << "'";
        }
    }
}

TEST(GlyphShapeTest, NoDigitOrLetterFillsItsInkBox) {
    const std::string characters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    for (std::size_t font = 0; font < FontCount; ++font) {
        for (char ch : characters) {
            const OsdBitmap view = GlyphView(font, static_cast<std::uint8_t>(ch));
            int left = view.Width, right = -1, top = view.Height, bottom = -1;
            for (std::uint32_t y = 0; y < view.Height; ++y) {
                for (std::uint32_t x = 0; x < view.Width; ++x) {
                    if (!ViewInk(view, x, y)) continue;
                    left = std::min(left, static_cast<int>(x));
                    right = std::max(right, static_cast<int>(x));
                    top = std::min(top, static_cast<int>(y));
                    bottom = std::max(bottom, static_cast<int>(y));
                }
            }
            ASSERT_GE(right, 0) << "font " << font << " '" << ch << "' has no ink";
            bool blank = false;
            for (int y = top; y <= bottom; ++y)
                for (int x = left; x <= right; ++x)
                    if (!ViewInk(view, static_cast<std::uint32_t>(x),
                                 static_cast<std::uint32_t>(y)))
                        blank = true;
            EXPECT_TRUE(blank) << "font " << font << " '" << ch << "' is a filled block";
        }
    }
}

}  // namespace
