#include "overlay/glyph.h"

#include <cstring>
#include <new>

#include "overlay/font_table.h"

OsdBitmap GlyphView(std::size_t fontIndex, std::uint8_t character) {
    const FontDescriptor& font = FontTable[fontIndex];
    if (character < font.First || character > font.Last) character = font.Default;
    const std::size_t index = character - font.First;
    OsdBitmap view;
    view.Width = font.FixedWidth != 0 ? font.FixedWidth : font.Widths[index];
    view.Height = font.Height;
    view.Stride = font.BytesPerRow;
    view.Character = character;
    view.OwnsPixels = 0;
    // Never written through: a view only reads the font.
    view.Pixels = const_cast<std::uint8_t*>(font.Glyphs) +
                  index * std::size_t{font.Height} * font.BytesPerRow;
    return view;
}

bool ViewInk(const OsdBitmap& view, std::uint32_t column, std::uint32_t row) {
    const std::uint8_t byte = view.Pixels[row * view.Stride + column / 8];
    return (byte >> (7 - column % 8)) & 1;
}

namespace {

// Draws the view doubled into the glyph with the top-left corner of ink
// pixel (0, 0) at (dx, dy): every ink pixel sets its 2 x 2 block to value.
void DrawDoubled(const OsdBitmap& view, OsdBitmap* glyph, std::uint32_t dx, std::uint32_t dy,
                 std::uint8_t value) {
    for (std::uint32_t row = 0; row < view.Height; ++row) {
        for (std::uint32_t col = 0; col < view.Width; ++col) {
            if (!ViewInk(view, col, row)) continue;
            std::uint8_t* top = glyph->Pixels + (dy + 2 * row) * glyph->Width + dx + 2 * col;
            top[0] = top[1] = value;
            top[glyph->Width] = top[glyph->Width + 1] = value;
        }
    }
}

}  // namespace

OsdBitmap MakeOutlinedGlyph(std::uint8_t character, std::uint32_t fontSize) {
    const OsdBitmap view = GlyphView(SelectFont(fontSize), character);
    OsdBitmap glyph;
    glyph.Width = static_cast<std::uint16_t>(2 * view.Width + 2);
    glyph.Height = static_cast<std::uint16_t>(2 * view.Height + 2);
    glyph.Stride = glyph.Width;
    glyph.Foreground = glyph.Background = glyph.Outline = {128, 128, 128};
    // A NUL byte is drawn as the default character and keeps that as its
    // Character: Character 0 marks a canvas, which the glyph is not.
    glyph.Character = character != 0 ? character : view.Character;
    glyph.OwnsPixels = 1;
    const std::size_t size = std::size_t{glyph.Width} * glyph.Height;
    glyph.Pixels = new std::uint8_t[size];
    std::memset(glyph.Pixels, 0, size);
    // The outline: the doubled character at the eight offsets around the
    // centre; then the body at the centre over it.
    static constexpr std::uint32_t kOffsets[8][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1},
                                                     {2, 1}, {0, 2}, {1, 2}, {2, 2}};
    for (const auto& offset : kOffsets) DrawDoubled(view, &glyph, offset[0], offset[1], 1);
    DrawDoubled(view, &glyph, 1, 1, 255);
    return glyph;
}
