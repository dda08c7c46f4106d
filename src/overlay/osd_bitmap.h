// osd_bitmap.h - OsdBitmap, the one bitmap structure of caption rendering,
// and the canvas operations: CreateCanvas, ReleaseBitmap, ClearBitmap,
// SetColours; CanvasCount.
//
// An OsdBitmap is one of three kinds:
// - a canvas (CreateCanvas): 8-bit pixels owned by the bitmap, Character 0,
//   colours Foreground (255, 255, 255), Background (0, 0, 0), Outline
//   (1, 1, 1). A pixel value 255 shows Foreground, 1 shows Outline, any
//   other value Background;
// - an outlined glyph (MakeOutlinedGlyph, glyph.h): 8-bit pixels owned by
//   the bitmap, Character set, colours (128, 128, 128) that are never used;
// - a glyph view (GlyphView, glyph.h): 1-bit pixels seen in place inside a
//   font's glyph data, owning nothing, Stride the font's bytes per row.
//
// Thread rules: a bitmap belongs to the thread that made it. CanvasCount is
// module-wide; releasing the last canvas empties the glyph cache
// (glyph_cache.h), which has its own lock.
#ifndef CORVANE_OVERLAY_OSD_BITMAP_H
#define CORVANE_OVERLAY_OSD_BITMAP_H

#include <atomic>
#include <cstdint>
#include <string_view>

#include "overlay/colour_table.h"

struct OsdBitmap {
    std::uint16_t Height = 0;     // rows
    std::uint16_t Width = 0;      // pixels per row
    std::uint32_t Stride = 0;     // bytes per row: Width, or a view's font bytes per row
    OsdRgb Foreground;            // colour of pixel value 255
    OsdRgb Background;            // colour of every value other than 1 and 255
    OsdRgb Outline;               // colour of pixel value 1
    std::uint8_t Character = 0;   // the character of a glyph; 0 for a canvas
    std::uint8_t OwnsPixels = 0;  // 1: 8-bit pixels owned; 0: 1-bit view into font data
    // Pixel data. A view points into constant font data and is never written
    // through.
    std::uint8_t* Pixels = nullptr;
};

// Canvases alive in the module.
extern std::atomic<std::uint32_t> CanvasCount;

// Makes *bitmap a canvas of width x height 8-bit pixels (not initialised;
// see ClearBitmap) with the canvas colours, and counts it in CanvasCount.
// When the pixels cannot be allocated the canvas is 0 x 0 (logged); it is
// counted and released all the same.
// REQUIRES: *bitmap owns nothing (new, or released).
void CreateCanvas(OsdBitmap* bitmap, std::uint16_t width, std::uint16_t height);

// Frees the pixels of a bitmap that owns them, and leaves it owning nothing.
// For a canvas, also takes it out of CanvasCount; when that was the last
// canvas, every glyph of the glyph cache is released. A view owns nothing
// and is left as it is.
void ReleaseBitmap(OsdBitmap* bitmap);

// Sets every pixel of the canvas to 0.
void ClearBitmap(OsdBitmap* canvas);

// Looks both names up in ColourTable: a name found sets Foreground
// (foreground) or Background (background); a name not in the table, or an
// empty one, leaves that colour as it was. Outline is never changed.
void SetColours(OsdBitmap* canvas, std::string_view foreground, std::string_view background);

#endif  // CORVANE_OVERLAY_OSD_BITMAP_H
