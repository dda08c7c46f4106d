/*
 * Creates, clears, colours and releases canvases, and counts the live ones so that releasing the
 * last also empties the shared glyph cache.
 */
#include "overlay/osd_bitmap.h"

#include <cstring>
#include <new>

#include "base/log_message.h"
#include "overlay/glyph_cache.h"

std::atomic<std::uint32_t> CanvasCount{0};

void CreateCanvas(OsdBitmap* bitmap, std::uint16_t width, std::uint16_t height) {
    const std::size_t size = std::size_t{width} * height;
    auto* pixels = new (std::nothrow) std::uint8_t[size == 0 ? 1 : size];
    if (pixels == nullptr) {
        LogMessage(LogError, "overlay canvas %ux%u cannot be allocated", unsigned{width},
                   unsigned{height});
        // With zero dimensions, loops bounded by them never touch the null Pixels.
        width = 0;
        height = 0;
    }
    *bitmap = OsdBitmap{};
    bitmap->Width = width;
    bitmap->Height = height;
    bitmap->Stride = width;
    bitmap->Foreground = {255, 255, 255};
    bitmap->Background = {0, 0, 0};
    bitmap->Outline = {1, 1, 1};
    bitmap->Character = 0;
    // Set even after a failed allocation, so that ReleaseBitmap still takes the canvas off the
    // count.
    bitmap->OwnsPixels = 1;
    bitmap->Pixels = pixels;
    CanvasCount.fetch_add(1);
}

void ReleaseBitmap(OsdBitmap* bitmap) {
    if (bitmap->OwnsPixels != 1) return;
    delete[] bitmap->Pixels;
    bitmap->Pixels = nullptr;
    // A second release now returns at the first test and cannot lower the count twice.
    bitmap->OwnsPixels = 0;
    if (bitmap->Character != 0) return;
    // The glyphs of the cache are shared by the canvases alive; the last
    // one to go takes them along.
    if (CanvasCount.fetch_sub(1) == 1) FlushGlyphCache();
}

void ClearBitmap(OsdBitmap* canvas) {
    // Skips 1-bit views, whose data is constant, and canvases whose allocation failed.
    if (canvas->Pixels != nullptr && canvas->OwnsPixels == 1)
        std::memset(canvas->Pixels, 0, std::size_t{canvas->Width} * canvas->Height);
}

void SetColours(OsdBitmap* canvas, std::string_view foreground, std::string_view background) {
    FindColour(foreground, &canvas->Foreground);
    FindColour(background, &canvas->Background);
}
