// glyph_cache.h - GlyphCache: the outlined glyphs made while captions are
// rendered, one ordered map per font (key: the character as a signed byte),
// so that a character is scaled and outlined once per caption instead of
// once per occurrence.
//
// Glyphs are made lazily by RenderText and released all at once when the
// last canvas is released (ReleaseBitmap), so they are shared between the
// characters of one caption.
//
// Thread rules: captions are rendered inside the service pass, one caption
// at a time per board; the service passes of two boards may run at once on
// two core threads, so the cache has a lock of its own (GlyphCacheLock).
// Glyph pointers are valid only while that lock is held.
#ifndef CORVANE_OVERLAY_GLYPH_CACHE_H
#define CORVANE_OVERLAY_GLYPH_CACHE_H

#include <cstddef>
#include <cstdint>
#include "overlay/osd_bitmap.h"
#include "port/mutex.h"

// The lock of the cache: a leaf (nothing else is taken while it is held).
Mutex& GlyphCacheLock();

// The cached outlined glyph of the character in font fontIndex at the size
// fontSize, made and inserted when the cache has none. Owned by the cache.
// REQUIRES: fontIndex = SelectFont(fontSize).
const OsdBitmap& CachedGlyph(std::size_t fontIndex, std::uint8_t character, std::uint32_t fontSize)
    REQUIRES(GlyphCacheLock());

// Releases every cached glyph and empties every map. Takes the lock.
void FlushGlyphCache() EXCLUDES(GlyphCacheLock());

// For tests only: the number of glyphs cached over all fonts. Takes the
// lock.
std::size_t CachedGlyphCountForTest() EXCLUDES(GlyphCacheLock());

#endif  // CORVANE_OVERLAY_GLYPH_CACHE_H
