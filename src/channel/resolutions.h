// resolutions.h - the picture sizes a board's channels can encode, as the
// capability description lists them after the board's own resolution.
#ifndef CORVANE_CHANNEL_RESOLUTIONS_H
#define CORVANE_CHANNEL_RESOLUTIONS_H

#include <cstdint>
#include <string>
#include <vector>

struct ResolutionEntry {
    std::string Name;
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    bool operator==(const ResolutionEntry&) const = default;
};

// The entries that follow the board's own one, by its picture width x
// height (divisions truncate):
//   704 wide and more than 288 high: "2CIF" (W, H/2), "CIF" (W/2, H/2),
//                                    "QCIF" (W/4, H/4);
//   any other width of at least 1280 and more than 540 high:
//                                    "Quarter" (W/2, H/2), "Sixteenth" (W/4, H/4);
//   otherwise none.
std::vector<ResolutionEntry> ExtraResolutions(std::uint32_t width, std::uint32_t height);

#endif  // CORVANE_CHANNEL_RESOLUTIONS_H
