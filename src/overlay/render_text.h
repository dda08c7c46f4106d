// render_text.h - RenderText: lays a caption text out in outlined glyphs on
// a canvas (DrawText) or only measures it (MeasureText).
//
// Each byte of the text is one glyph of the font SelectFont gives for the
// size (glyph.h, at twice the font's size with a one-pixel outline). Glyphs
// stand side by side with the cursor advancing by the glyph width - 2, so
// the left outline of a glyph overwrites the right outline of the one
// before, and the measured width leaves out the last glyph's two rightmost
// columns.
#ifndef CORVANE_OVERLAY_RENDER_TEXT_H
#define CORVANE_OVERLAY_RENDER_TEXT_H

#include <cstdint>
#include <string_view>

#include "overlay/osd_bitmap.h"

struct TextSize {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    friend bool operator==(const TextSize&, const TextSize&) = default;
};

// Lays the text out from (x, y); draws it only when y >= 0. Drawing copies
// each whole glyph rectangle (its zeros included) onto the canvas with the
// top-left corner at the cursor; pixels left of column 0, at or beyond the
// canvas Width, or beyond its last row are skipped. Answers the width
// (cursor - x) and the height of the last glyph, limited to the canvas's
// Width and Height; an empty text measures 0 x 0. Glyphs come from the
// glyph cache (glyph_cache.h) and stay there until the last canvas goes.
TextSize RenderText(OsdBitmap* canvas, std::string_view text, std::uint32_t fontSize,
                    std::int32_t x, std::int32_t y);

// RenderText without drawing.
TextSize MeasureText(OsdBitmap* canvas, std::string_view text, std::uint32_t fontSize);

// RenderText drawing at (x, y). REQUIRES: y >= 0.
TextSize DrawText(OsdBitmap* canvas, std::string_view text, std::uint32_t fontSize, std::int32_t x,
                  std::int32_t y);

#endif  // CORVANE_OVERLAY_RENDER_TEXT_H
