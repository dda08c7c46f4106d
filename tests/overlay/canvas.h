// canvas.h - a canvas that releases itself, for the overlay tests.
#ifndef CORVANE_TESTS_OVERLAY_CANVAS_H
#define CORVANE_TESTS_OVERLAY_CANVAS_H

#include <cstdint>
#include <string>

#include "overlay/osd_bitmap.h"

// Owns one canvas for the length of a scope, so CanvasCount drops again even when a test leaves
// early through an ASSERT.
class ScopedCanvas {
public:
    ScopedCanvas(std::uint16_t width, std::uint16_t height) {
        CreateCanvas(&bitmap_, width, height);
        ClearBitmap(&bitmap_);
    }
    ~ScopedCanvas() { ReleaseBitmap(&bitmap_); }
    // A copy would share the pixel pointer and release it a second time.
    ScopedCanvas(const ScopedCanvas&) = delete;
    ScopedCanvas& operator=(const ScopedCanvas&) = delete;

    OsdBitmap* operator->() { return &bitmap_; }
    OsdBitmap* get() { return &bitmap_; }
    // No bounds check; Width serves as the row step because a canvas has Stride equal to Width.
    std::uint8_t At(int x, int y) const { return bitmap_.Pixels[y * bitmap_.Width + x]; }
    std::string Pixels() const {
        return std::string(reinterpret_cast<const char*>(bitmap_.Pixels),
                           std::size_t{bitmap_.Width} * bitmap_.Height);
    }

private:
    OsdBitmap bitmap_;
};

#endif  // CORVANE_TESTS_OVERLAY_CANVAS_H
