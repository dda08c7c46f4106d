/*
 * Finds a character's block glyph by a linear search of a small constant table, and works out how
 * wide a text stands in glyph pixels.
 */
#include "picture/pattern_font.h"

namespace sdvr_sim {

namespace {

struct PatternGlyphEntry {
    char character;
    uint8_t rows[kPatternGlyphHeight];
};

constexpr PatternGlyphEntry kGlyphs[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 7, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 2, 2, 2}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {'A', {2, 5, 7, 5, 5}}, {'B', {6, 5, 6, 5, 6}},
    {'C', {3, 4, 4, 4, 3}}, {'D', {6, 5, 5, 5, 6}}, {'E', {7, 4, 6, 4, 7}}, {'M', {5, 7, 7, 5, 5}},
    {'O', {2, 5, 5, 5, 2}}, {'R', {6, 5, 6, 5, 5}},
};

constexpr uint8_t kBlank[kPatternGlyphHeight] = {0, 0, 0, 0, 0};

}  // namespace

const uint8_t* PatternGlyph(char character) {
    for (const auto& glyph : kGlyphs)
        if (glyph.character == character) return glyph.rows;
    return kBlank;
}

uint32_t PatternTextWidth(std::string_view text) {
    if (text.empty()) return 0;
    // Each character takes three pixels and a blank column, less the column after the last:
    // "CAMERA 1" is 8 * 4 - 1 = 31.
    return static_cast<uint32_t>(text.size()) * (kPatternGlyphWidth + 1) - 1;
}

}  // namespace sdvr_sim
