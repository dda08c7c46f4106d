/*
 * Builds each outlined glyph on first request and keeps it until a flush; CachedGlyph leaves
 * locking to its caller, because the returned reference must be used under the same hold, while
 * the flush and the count lock for themselves.
 */
#include "overlay/glyph_cache.h"

#include <array>
#include <map>

#include "overlay/font_table.h"
#include "overlay/glyph.h"

namespace {

using GlyphMap = std::map<std::int8_t, OsdBitmap>;

std::array<GlyphMap, FontCount>& Maps() {
    static std::array<GlyphMap, FontCount> maps;
    return maps;
}

}  // namespace

Mutex& GlyphCacheLock() {
    static Mutex lock;
    return lock;
}

const OsdBitmap& CachedGlyph(std::size_t fontIndex, std::uint8_t character,
                             std::uint32_t fontSize) {
    GlyphMap& map = Maps()[fontIndex];
    // Byte 233 becomes key -23; the mapping is one to one, so no two characters share an entry.
    const auto key = static_cast<std::int8_t>(character);
    auto found = map.find(key);
    if (found == map.end()) found = map.emplace(key, MakeOutlinedGlyph(character, fontSize)).first;
    return found->second;
}

void FlushGlyphCache() {
    MutexLock lock(GlyphCacheLock());
    for (GlyphMap& map : Maps()) {
        // The glyphs' pixels are freed here directly: the cache owns them,
        // and no glyph is a canvas.
        for (auto& [key, glyph] : map) delete[] glyph.Pixels;
        // Must follow the deletes: OsdBitmap has no destructor, so clearing first would lose the
        // pointers.
        map.clear();
    }
}

std::size_t CachedGlyphCountForTest() {
    MutexLock lock(GlyphCacheLock());
    std::size_t count = 0;
    for (const GlyphMap& map : Maps()) count += map.size();
    return count;
}
