/*
 * Lays out one glyph per byte, left to right, and copies each onto the canvas when y is not
 * negative. Drawing and measuring share one loop, so both report the same size for the same text.
 * The cache lock is held over the whole loop because the glyph references depend on it.
 */
#include "overlay/render_text.h"

#include <algorithm>
#include <cstring>

#include "overlay/font_table.h"
#include "overlay/glyph_cache.h"
#include "port/mutex.h"

namespace {

// Copies the glyph rectangle onto the canvas at (left, top), skipping what
// falls outside the canvas.
void CopyGlyph(const OsdBitmap& glyph, OsdBitmap* canvas, std::int64_t left, std::int64_t top) {
    const std::int64_t width = canvas->Width;
    const std::int64_t end = width * canvas->Height;
    for (std::int64_t row = 0; row < glyph.Height; ++row) {
        for (std::int64_t col = 0; col < glyph.Width; ++col) {
            const std::int64_t x = left + col;
            const std::int64_t position = (top + row) * width + x;
            // x is tested on its own because position alone would wrap: with width 100, x = -1 on
            // row 1 gives 99, the last pixel of row 0.
            if (x < 0 || x >= width || position < 0 || position >= end) continue;
            canvas->Pixels[position] = glyph.Pixels[row * glyph.Width + col];
        }
    }
}

}  // namespace

TextSize RenderText(OsdBitmap* canvas, std::string_view text, std::uint32_t fontSize,
                    std::int32_t x, std::int32_t y) {
    const std::size_t font = SelectFont(fontSize);
    std::int64_t cursor = x;
    std::int64_t height = 0;
    MutexLock lock(GlyphCacheLock());
    for (char byte : text) {
        const OsdBitmap& glyph = CachedGlyph(font, static_cast<std::uint8_t>(byte), fontSize);
        if (y >= 0) CopyGlyph(glyph, canvas, cursor, y);
        // Neighbours overlap by two columns: from x = 0, three glyphs 18 wide start at 0, 16 and
        // 32, and measure 48.
        cursor += glyph.Width - 2;
        height = glyph.Height;
    }
    TextSize size;
    size.Width = static_cast<std::int32_t>(std::min<std::int64_t>(cursor - x, canvas->Width));
    size.Height = static_cast<std::int32_t>(std::min<std::int64_t>(height, canvas->Height));
    return size;
}

TextSize MeasureText(OsdBitmap* canvas, std::string_view text, std::uint32_t fontSize) {
    // y = -1 skips the copying, but the glyphs are still made and cached, ready for a later draw.
    return RenderText(canvas, text, fontSize, 0, -1);
}

TextSize DrawText(OsdBitmap* canvas, std::string_view text, std::uint32_t fontSize, std::int32_t x,
                  std::int32_t y) {
    return RenderText(canvas, text, fontSize, x, y);
}
