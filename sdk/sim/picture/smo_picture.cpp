/*
 * Composes a port's picture in one RGB buffer, where what is drawn later covers or blends with
 * what is already there. RenderPort sizes the buffer, fills the background, then looks up each
 * pane's channel in the model and hands the clipped pane to DrawPattern. DrawOverlay comes last
 * because it mixes its colours with the pixels it finds. Patterns are built wholly from FillRect
 * calls, while overlays write single pixels, converted by YCbCrToRgb as the background is.
 */
#include "picture/smo_picture.h"

#include <algorithm>
#include <cstring>

#include "picture/pattern_font.h"

namespace sdvr_sim {

namespace {

// Saturates instead of wrapping: 300 becomes 255, where a plain cast would give 44.
uint8_t Clamp(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

struct Rect {
    uint32_t x = 0, y = 0, w = 0, h = 0;
};

// The right and bottom edges are exclusive and cut at the picture's, so a glyph block that runs
// past the picture loses only its outer part.
void FillRect(RgbPicture& picture, const Rect& r, const uint8_t* colour) {
    for (uint32_t y = r.y; y < std::min(r.y + r.h, picture.height); ++y) {
        for (uint32_t x = r.x; x < std::min(r.x + r.w, picture.width); ++x) {
            uint8_t* p = &picture.rgb[(std::size_t{y} * picture.width + x) * 3];
            p[0] = colour[0];
            p[1] = colour[1];
            p[2] = colour[2];
        }
    }
}

// The test pattern of a camera: a dark slate picture with eight dimmed
// colour bars across its middle half, a dark band over them with "BOARD b"
// and "CAMERA c" in large letters, and a thin frame so that pane edges show.
// The top and bottom quarters, where captions usually stand, stay plain.
void DrawPattern(RgbPicture& picture, const Rect& pane, uint32_t board, uint32_t camera) {
    static const uint8_t kSlate[3] = {44, 50, 60};
    static const uint8_t kBars[8][3] = {{150, 150, 150}, {150, 150, 0}, {0, 150, 150},
                                        {0, 150, 0},     {150, 0, 150}, {150, 0, 0},
                                        {0, 0, 150},     {70, 70, 70}};
    FillRect(picture, pane, kSlate);
    for (uint32_t i = 0; i < 8; ++i) {
        // Both edges are computed from the full width, so rounding leaves no gap: at width 100 the
        // bars start at 0, 12, 25, 37 and so on, and the last ends at 100.
        const uint32_t left = pane.x + pane.w * i / 8;
        const uint32_t right = pane.x + pane.w * (i + 1) / 8;
        FillRect(picture, {left, pane.y + pane.h / 4, right - left, pane.h / 2}, kBars[i]);
    }
    const std::string lines[2] = {"BOARD " + std::to_string(board),
                                  "CAMERA " + std::to_string(camera)};
    const uint32_t columns = PatternTextWidth(lines[1]);
    // The largest whole scale at which the camera line fits six tenths of the width and two text
    // lines with a gap row fit a quarter of the height, but at least 1. For a 704 x 576 pane and
    // "CAMERA 1" that is min(422 / 31, 144 / 11) = 13.
    const uint32_t scale =
        std::max<uint32_t>(1, std::min(pane.w * 6 / 10 / std::max<uint32_t>(columns, 1),
                                       pane.h / 4 / (2 * kPatternGlyphHeight + 1)));
    // Two lines of five rows, the gap between them and a blank row above and below make 13 rows;
    // at scale 13 the band is 169 pixels high.
    const uint32_t bandHeight = (2 * kPatternGlyphHeight + 3) * scale;
    const uint8_t band[3] = {24, 24, 24};
    const Rect bandRect{pane.x, pane.y + (pane.h - std::min(bandHeight, pane.h)) / 2, pane.w,
                        std::min(bandHeight, pane.h)};
    FillRect(picture, bandRect, band);
    const uint8_t ink[3] = {230, 230, 230};
    for (int line = 0; line < 2; ++line) {
        const uint32_t width = PatternTextWidth(lines[line]) * scale;
        // A line wider than the pane starts at its left edge, since the unsigned difference would
        // wrap.
        uint32_t x = pane.x + (pane.w > width ? (pane.w - width) / 2 : 0);
        const uint32_t y = bandRect.y + scale + line * (kPatternGlyphHeight + 1) * scale;
        for (char ch : lines[line]) {
            const uint8_t* rows = PatternGlyph(ch);
            for (uint32_t row = 0; row < kPatternGlyphHeight; ++row)
                for (uint32_t col = 0; col < kPatternGlyphWidth; ++col)
                    if ((rows[row] >> (kPatternGlyphWidth - 1 - col)) & 1)
                        FillRect(picture, {x + col * scale, y + row * scale, scale, scale}, ink);
            x += (kPatternGlyphWidth + 1) * scale;
        }
    }
    const uint8_t frame[3] = {90, 90, 90};
    // Drawn last so that bars and band do not cover it. The pane must be at least one pixel each
    // way for the subtractions of 1 below; RenderPort sees to that.
    FillRect(picture, {pane.x, pane.y, pane.w, 1}, frame);
    FillRect(picture, {pane.x, pane.y + pane.h - 1, pane.w, 1}, frame);
    FillRect(picture, {pane.x, pane.y, 1, pane.h}, frame);
    FillRect(picture, {pane.x + pane.w - 1, pane.y, 1, pane.h}, frame);
}

void DrawOverlay(RgbPicture& picture, const OverlayModel& overlay) {
    if (overlay.alpha == 0) return;
    const uint32_t alpha = overlay.alpha;
    // Chroma has half the resolution both ways, one sample for each 2 x 2 block. With an odd width
    // or height the last column or row has no sample and keeps the neutral 128: at width 5, cw is
    // 2 and column 4 falls outside.
    const uint32_t cw = overlay.width / 2;
    for (uint32_t row = 0; row < overlay.height; ++row) {
        const uint32_t y = overlay.y + row;
        if (y >= picture.height) break;
        for (uint32_t col = 0; col < overlay.width; ++col) {
            const uint32_t x = overlay.x + col;
            if (x >= picture.width) break;
            const uint8_t luma = overlay.luma[std::size_t{row} * overlay.width + col];
            if (luma == 0) continue;  // the transparent key
            uint8_t cb = 128, cr = 128;
            if (col / 2 < cw && row / 2 < overlay.height / 2) {
                const std::size_t c = std::size_t{row / 2} * cw + col / 2;
                // A block without chroma (one of its pixels is transparent)
                // shows its luma only.
                if (overlay.cb[c] != 0 || overlay.cr[c] != 0) {
                    cb = overlay.cb[c];
                    cr = overlay.cr[c];
                }
            }
            uint8_t colour[3];
            YCbCrToRgb(luma, cb, cr, colour);
            uint8_t* p = &picture.rgb[(std::size_t{y} * picture.width + x) * 3];
            // Adding 127 rounds the division to nearest. Alpha 255 gives the overlay's colour
            // exactly; alpha 128 with 200 over 50 gives 32077 / 255 = 125.
            for (int i = 0; i < 3; ++i)
                p[i] = static_cast<uint8_t>((colour[i] * alpha + p[i] * (255 - alpha) + 127) / 255);
        }
    }
}

}  // namespace

void YCbCrToRgb(uint8_t y, uint8_t cb, uint8_t cr, uint8_t* rgb) {
    // Fixed point with factors scaled by 256; the 128 added below rounds before the shift. Luma 16
    // with neutral chroma gives 0 and luma 235 gives 255; values outside that range are left to
    // Clamp.
    const int c = 298 * (y - 16);
    const int d = cb - 128;
    const int e = cr - 128;
    rgb[0] = Clamp((c + 409 * e + 128) >> 8);
    rgb[1] = Clamp((c - 100 * d - 208 * e + 128) >> 8);
    rgb[2] = Clamp((c + 516 * d + 128) >> 8);
}

RgbPicture RenderPort(const SdkModel& model, uint32_t board_index, const SmoPortModel& port) {
    RgbPicture picture;
    picture.width = port.width;
    picture.height = port.height;
    picture.rgb.resize(std::size_t{picture.width} * picture.height * 3);
    // A port whose background was never set (Y, Cb and Cr all 0, which is
    // no colour of the studio range) shows black, as a monitor without a
    // signal does.
    uint8_t background[3] = {0, 0, 0};
    if (port.bkg_y != 0 || port.bkg_cb != 0 || port.bkg_cr != 0)
        YCbCrToRgb(port.bkg_y, port.bkg_cb, port.bkg_cr, background);
    FillRect(picture, {0, 0, picture.width, picture.height}, background);
    for (const auto& [handle, grid] : port.grid) {
        auto channel = model.channels.find(handle);
        // A handle with no channel in the model, or with a channel of another board, draws
        // nothing.
        if (channel == model.channels.end() || channel->second.board_index != board_index) continue;
        auto paused = port.paused.find(handle);
        if (paused != port.paused.end() && paused->second) continue;
        Rect pane{grid.x, grid.y, grid.width, grid.height};
        // Tested before show, so a pane without a size fills the picture even when show is 0.
        if (grid.width == 0 || grid.height == 0) {
            pane = {0, 0, picture.width, picture.height};
        } else if (grid.show == 0) {
            continue;
        }
        // Keeps the subtractions below from wrapping and leaves DrawPattern at least one pixel
        // each way.
        if (pane.x >= picture.width || pane.y >= picture.height) continue;
        // The pattern is laid out in the visible part: a pane at x 600 of width 200 in a 704 wide
        // picture becomes 104 wide, and its text is scaled and centred in that.
        pane.w = std::min(pane.w, picture.width - pane.x);
        pane.h = std::min(pane.h, picture.height - pane.y);
        DrawPattern(picture, pane, board_index, channel->second.chan_num);
    }
    for (const auto& [number, overlay] : port.overlay_set.overlays) DrawOverlay(picture, overlay);
    return picture;
}

}  // namespace sdvr_sim
