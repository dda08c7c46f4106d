/*
 * Resolves colour names to RGB values by a linear search through a fixed table.
 */
#include "overlay/colour_table.h"

// Keep the rows equal to ColourCount: with fewer, the leftover Name pointers would be null and
// FindColour would build a string_view from null while searching.
const NamedColour ColourTable[ColourCount] = {
    {"CLEAR", {0, 0, 0}},
    {"BLACK", {1, 1, 1}},
    {"FIREBRICK", {128, 0, 0}},
    {"FOREST GREEN", {0, 128, 0}},
    {"DARK OLIVE GREEN", {128, 128, 0}},
    {"NAVY", {0, 0, 128}},
    {"PURPLE", {255, 0, 255}},
    {"TURQUOISE", {0, 128, 128}},
    {"GREY", {128, 128, 128}},
    {"LIGHT GREY", {192, 192, 192}},
    {"RED", {255, 0, 0}},
    {"LIME GREEN", {0, 255, 0}},
    {"YELLOW", {255, 255, 0}},
    {"BLUE", {0, 0, 255}},
    {"LIGHT MAGENTA", {255, 0, 255}},
    {"CYAN", {0, 255, 255}},
    {"WHITE", {255, 255, 255}},
};

bool FindColour(std::string_view name, OsdRgb* colour) {
    if (name.empty()) return false;
    for (const NamedColour& entry : ColourTable) {
        if (name == entry.Name) {
            *colour = entry.Colour;
            return true;
        }
    }
    return false;
}
