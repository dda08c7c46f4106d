// colour_table.h - ColourTable, the 17 named caption colours, and their
// lookup.
//
// (0, 0, 0) is the transparent key of an overlay, so "CLEAR" is transparent
// and "BLACK" is (1, 1, 1) to stay visible. "PURPLE" has the value of
// "LIGHT MAGENTA".
#ifndef CORVANE_OVERLAY_COLOUR_TABLE_H
#define CORVANE_OVERLAY_COLOUR_TABLE_H

#include <cstddef>
#include <cstdint>
#include <string_view>

struct OsdRgb {
    std::uint8_t R = 0;
    std::uint8_t G = 0;
    std::uint8_t B = 0;
    friend bool operator==(const OsdRgb&, const OsdRgb&) = default;
};

struct NamedColour {
    const char* Name;
    OsdRgb Colour;
};

inline constexpr std::size_t ColourCount = 17;
extern const NamedColour ColourTable[ColourCount];

// The colour of a name, matched exactly (case-sensitive, the whole name).
// On success stores it in *colour and answers true; an unknown or empty
// name answers false and leaves *colour as it was.
bool FindColour(std::string_view name, OsdRgb* colour);

#endif  // CORVANE_OVERLAY_COLOUR_TABLE_H
