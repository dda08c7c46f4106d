/*
 * Turns a canvas into planar 4:2:0 bytes. ToOverlayFrame checks the size first, converts the three
 * canvas colours once, then fills all three planes in a single pass over 2 x 2 blocks. Transparent
 * pixels are written as zeros, which no converted colour yields because the clamps start at 16.
 */
#include "overlay/overlay_frame.h"

#include <algorithm>

#include "base/log_message.h"

YCbCr RgbToYCbCr(OsdRgb colour) {
    const std::int32_t r = colour.R;
    const std::int32_t g = colour.G;
    const std::int32_t b = colour.B;
    // Adding 512, half of 1024, rounds to nearest: white gives (224145 + 512) >> 10 = 219, plus 16
    // = 235.
    std::int32_t y = ((263 * r + 516 * g + 100 * b + 512) >> 10) + 16;
    std::int32_t cb = ((-152 * r - 298 * g + 450 * b + 512) >> 10) + 128;
    std::int32_t cr = ((450 * r - 377 * g - 73 * b + 512) >> 10) + 128;
    y = std::max(std::min(y, 235), 16);
    cb = std::max(std::min(cb, 239), 16);
    cr = std::max(std::min(cr, 239), 16);
    YCbCr out;
    out.Y = static_cast<std::uint8_t>(y);
    out.Cb = static_cast<std::uint8_t>(cb);
    out.Cr = static_cast<std::uint8_t>(cr);
    // Tested on the input, not on Y: (1, 1, 1) gives Y 17 and stays visible, so the default
    // outline is not keyed out.
    out.Transparent = r == 0 && g == 0 && b == 0;
    return out;
}

std::uint32_t OverlayFrameSize(std::uint32_t width, std::uint32_t height) {
    if (height < 2) return 0;
    // A 5 x 3 canvas counts as 4 x 2: 8 luma, 2 Cb and 2 Cr bytes.
    return (width & ~1u) * (height & ~1u) * 3 / 2;
}

bool ToOverlayFrame(const OsdBitmap& canvas, std::uint8_t* payload, std::uint32_t payloadSize) {
    // Also covers a canvas whose allocation failed, with height 0 and null Pixels.
    if (canvas.Height < 2) return true;
    const std::uint32_t w2 = canvas.Width & ~1u;
    const std::uint32_t h2 = canvas.Height & ~1u;
    const std::uint32_t needed = OverlayFrameSize(canvas.Width, canvas.Height);
    if (needed > payloadSize) {
        LogMessage(LogError, "overlay %ux%u needs %u bytes, buffer holds %u: not drawn",
                   unsigned{canvas.Width}, unsigned{canvas.Height}, needed, payloadSize);
        return false;
    }
    // The three colours a pixel can have, converted once.
    const YCbCr foreground = RgbToYCbCr(canvas.Foreground);
    const YCbCr outline = RgbToYCbCr(canvas.Outline);
    const YCbCr background = RgbToYCbCr(canvas.Background);
    std::uint8_t* luma = payload;
    std::uint8_t* cbPlane = payload + w2 * h2;
    std::uint8_t* crPlane = cbPlane + (w2 / 2) * (h2 / 2);
    for (std::uint32_t y = 0; y < h2; y += 2) {
        for (std::uint32_t x = 0; x < w2; x += 2) {
            bool transparent = false;
            std::uint32_t cbSum = 0;
            std::uint32_t crSum = 0;
            for (std::uint32_t dy = 0; dy < 2; ++dy) {
                for (std::uint32_t dx = 0; dx < 2; ++dx) {
                    // Rows are canvas.Width bytes apart here but w2 apart in the payload; the two
                    // differ when the width is odd.
                    const std::uint8_t value = canvas.Pixels[(y + dy) * canvas.Width + x + dx];
                    const YCbCr& c = value == 255 ? foreground : value == 1 ? outline : background;
                    luma[(y + dy) * w2 + x + dx] = c.Transparent ? 0 : c.Y;
                    transparent = transparent || c.Transparent;
                    cbSum += c.Cb;
                    crSum += c.Cr;
                }
            }
            const std::uint32_t chroma = (y / 2) * (w2 / 2) + x / 2;
            // Visible pixels in a block with a transparent one keep their luma but lose their
            // chroma. Otherwise adding 2 rounds: a sum of 510 gives 128.
            cbPlane[chroma] = transparent ? 0 : static_cast<std::uint8_t>((cbSum + 2) / 4);
            crPlane[chroma] = transparent ? 0 : static_cast<std::uint8_t>((crSum + 2) / 4);
        }
    }
    return true;
}
