// glyph.h - the glyphs of the built-in fonts as bitmaps: GlyphView, one
// character seen in place in a font, and MakeOutlinedGlyph, a character at
// twice the font's size with a one-pixel outline.
#ifndef CORVANE_OVERLAY_GLYPH_H
#define CORVANE_OVERLAY_GLYPH_H

#include <cstddef>
#include <cstdint>

#include "overlay/osd_bitmap.h"

// The view of a character in FontTable[fontIndex]: a character (as an
// unsigned byte) outside the font's First..Last is taken as its Default.
// Width is the fixed width or the width-table entry, Height the font's
// height, Stride its bytes per row; the view owns nothing.
// REQUIRES: fontIndex < FontCount.
OsdBitmap GlyphView(std::size_t fontIndex, std::uint8_t character);

// Whether the view's pixel (column, row) is ink.
// REQUIRES: column < view.Width, row < view.Height.
bool ViewInk(const OsdBitmap& view, std::uint32_t column, std::uint32_t row);

// The outlined glyph of a character in the font SelectFont gives for
// fontSize: for a view of w x h, an owned 8-bit bitmap of (2w + 2) x
// (2h + 2), Character = character (a NUL byte: the
// default character it is drawn as, so that no glyph looks like a canvas). Every ink pixel of the view becomes a
// 2 x 2 block of value 255 (top-left at 1 + 2 column, 1 + 2 row), and every
// pixel next to the body (diagonals included) that is not body is 1; the
// rest is 0. The caller owns the result (ReleaseBitmap).
OsdBitmap MakeOutlinedGlyph(std::uint8_t character, std::uint32_t fontSize);

#endif  // CORVANE_OVERLAY_GLYPH_H
