#include "live/live_picture.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

namespace sdvr_sim {
namespace {

// A 5 x 7 block font: seven rows per glyph, bit 4 the leftmost dot.
struct Glyph {
    char c;
    std::array<uint8_t, 7> rows;
};

constexpr Glyph kFont[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}},
};

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kAdvance = kGlyphWidth + 1;

const Glyph* FindGlyph(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const Glyph& g : kFont)
        if (g.c == c) return &g;
    return nullptr;
}

void FillRect(uint8_t* plane, int stride, int rows, int x0, int y0, int w, int h, uint8_t v) {
    const int x1 = std::min(stride, x0 + w);
    const int y1 = std::min(rows, y0 + h);
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    for (int y = y0; y < y1; ++y)
        std::memset(plane + static_cast<size_t>(y) * stride + x0, v,
                    static_cast<size_t>(std::max(0, x1 - x0)));
}

// The position of a frame in its loop, "LOOP 0.60 S": marked as the loop's
// own, so that a viewer does not take it for the time of the recording.
std::string LoopText(uint32_t frame, uint32_t rate) {
    char text[32];
    const uint32_t hundredths = rate == 0 ? 0 : frame * 100 / rate;
    std::snprintf(text, sizeof text, "LOOP %u.%02u S", hundredths / 100, hundredths % 100);
    return text;
}

// The scale of the block letters: the longest line (the loop position of the
// loop's last frame included, so that the scale holds for the whole loop)
// fits nine tenths of the width, six lines the height.
int TextScale(const YuvPicture& p, const PictureText& text, uint32_t frames, uint32_t rate) {
    const size_t longest = std::max({text.label.size(), text.camera.size(), text.stream.size(),
                                     LoopText(frames, rate).size(), size_t{8}});
    const int by_width = static_cast<int>(p.width * 9 / 10 / (longest * kAdvance));
    const int by_height = static_cast<int>(p.height / (6 * (kGlyphHeight + 2)));
    return std::max(1, std::min(by_width, by_height));
}

}  // namespace

int BlockTextWidth(const std::string& text, int scale) {
    return static_cast<int>(text.size()) * kAdvance * scale;
}

void DrawBlockText(YuvPicture* picture, const std::string& text, int x, int y, int scale,
                   uint8_t level) {
    const int w = static_cast<int>(picture->width);
    const int h = static_cast<int>(picture->height);
    for (size_t i = 0; i < text.size(); ++i) {
        const Glyph* g = FindGlyph(text[i]);
        if (g == nullptr) continue;
        const int gx = x + static_cast<int>(i) * kAdvance * scale;
        for (int row = 0; row < kGlyphHeight; ++row)
            for (int col = 0; col < kGlyphWidth; ++col)
                if ((g->rows[row] >> (kGlyphWidth - 1 - col)) & 1)
                    FillRect(picture->y(), w, h, gx + col * scale, y + row * scale, scale, scale,
                             level);
    }
}

void DrawTestPicture(YuvPicture* p, const PictureText& text, PictureVariant variant, uint32_t frame,
                     uint32_t frames, uint32_t rate) {
    const int w = static_cast<int>(p->width);
    const int h = static_cast<int>(p->height);
    p->bytes.resize(static_cast<size_t>(w) * h * 3 / 2);
    uint8_t* y = p->y();
    // A colour of its own per camera: Cb and Cr walk round the colour wheel.
    static constexpr uint8_t kCb[] = {96, 160, 128, 80, 176, 112, 144, 128};
    static constexpr uint8_t kCr[] = {160, 96, 176, 128, 112, 80, 144, 96};
    const uint8_t cb = variant == PictureVariant::kLoss ? 200 : kCb[text.tint % 8];
    const uint8_t cr = variant == PictureVariant::kLoss ? 110 : kCr[text.tint % 8];
    std::memset(p->cb(), cb, static_cast<size_t>(w / 2) * (h / 2));
    std::memset(p->cr(), cr, static_cast<size_t>(w / 2) * (h / 2));
    if (variant == PictureVariant::kLoss) {
        std::memset(y, 40, static_cast<size_t>(w) * h);
    } else {
        // The gradient slides two pixels per frame. Every row is the same
        // ramp started further on, so one ramp is made and each row copied
        // from it (a copy per row keeps the loop's encoding cheap also in an
        // instrumented build).
        const int shift = static_cast<int>(frame) * 2;
        std::vector<uint8_t> ramp(static_cast<size_t>(w) + 128);
        for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(48 + (i & 127));
        for (int row = 0; row < h; ++row)
            std::memcpy(y + static_cast<size_t>(row) * w, ramp.data() + ((row + shift) & 127),
                        static_cast<size_t>(w));
    }
    const int scale = TextScale(*p, text, frames, rate);
    const int line = (kGlyphHeight + 2) * scale;
    const int x = scale * 2;
    // Dark plates behind the text keep it readable on any background.
    auto plate = [&](const std::string& t, int top) {
        FillRect(y, w, h, x - scale, top - scale, BlockTextWidth(t, scale) + scale, line, 16);
        DrawBlockText(p, t, x, top, scale, 235);
    };
    plate(text.label, scale * 2);
    plate(text.camera, scale * 2 + line);
    if (variant == PictureVariant::kLoss) {
        plate("NO VIDEO", scale * 2 + 3 * line);
        return;
    }
    plate(text.stream, scale * 2 + 2 * line);
    plate(LoopText(frame, rate), scale * 2 + 3 * line);
    // The bar sweeps the bottom once per loop.
    const int bar = std::max(2, h / 24);
    const int bar_x = frames == 0 ? 0 : static_cast<int>(static_cast<int64_t>(w) * frame / frames);
    FillRect(y, w, h, 0, h - bar, w, bar, 16);
    FillRect(y, w, h, bar_x - w / 16, h - bar, w / 8, bar, 235);
    if (variant == PictureVariant::kMotion) {
        const int side = std::max(8, h / 5);
        const int span = std::max(1, w - side);
        const int bx =
            frames == 0 ? 0 : static_cast<int>(static_cast<int64_t>(span) * frame / frames);
        FillRect(y, w, h, bx, h / 2, side, side, 250);
    }
}

}  // namespace sdvr_sim
