/*
 * Sets up an output's starting state: its name, its picture size and, for output 1 with several
 * panes, a ready-made tour.
 */
#include "output/corvane_output.h"

#include <string>

namespace {

constexpr std::uint16_t RoundDown16(std::uint16_t value) {
    // Clearing the low four bits rounds down: 1080 becomes 1072, and values below 16 become 0.
    return static_cast<std::uint16_t>(value & ~std::uint16_t{15});
}

}  // namespace

CCorvaneOutput::CCorvaneOutput(std::uint8_t number, std::int32_t maxCount, std::uint16_t width,
                               std::uint16_t height, std::uint32_t overlayHandle, std::uint8_t port)
    : Name("Video Output " + std::to_string(static_cast<unsigned>(number))),
      Width(RoundDown16(width)),
      Height(RoundDown16(height)),
      MaxCount(maxCount),
      OverlayHandle(overlayHandle),
      Port(port) {
    if (number == 1 && maxCount > 1) {
        TourInputs = {0, 1, 2, 3};
        TourCount = 4;
    }
}
