// The quality scales of the encoder channels: the core's levels 0 to 10 and
// the SDK's quality values, by the input's FirmwareLevel.
#include <algorithm>
#include <array>
#include <cstdint>

#include "channel/corvane_input.h"
#include "channel/encoder_channel.h"

namespace {

using Scale = std::array<std::uint8_t, 11>;

// Row by FirmwareLevel; any level other than 1, 2 or 3 uses row 0.
constexpr std::array<Scale, 4> kScales = {{
    {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100},
    {0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50},
    {0, 2, 4, 6, 8, 10, 12, 16, 20, 24, 28},
    {30, 31, 32, 33, 34, 35, 37, 39, 41, 43, 46},
}};

const Scale& ScaleOf(const CCorvaneInput& input) {
    return input.FirmwareLevel < kScales.size() ? kScales[input.FirmwareLevel] : kScales[0];
}

// The number of entries of the row that are not above v, minus 1: the
// highest level whose value is not above v. REQUIRES: v >= row[0].
int LevelAtOrBelow(const Scale& row, unsigned v) {
    const auto count =
        std::count_if(row.begin(), row.end(), [v](std::uint8_t e) { return e <= v; });
    return static_cast<int>(count) - 1;
}

}  // namespace

std::uint32_t QualityToSdk(const CCorvaneInput& input, int level) {
    return ScaleOf(input)[static_cast<std::size_t>(std::clamp(level, 0, 10))];
}

int QualityFromSdk(const CCorvaneInput& input, std::uint8_t value) {
    const unsigned v = value;
    switch (input.FirmwareLevel) {
    case 1:
        return static_cast<int>(std::min(v, 50u) / 5);
    case 2:
        return LevelAtOrBelow(kScales[2], std::min(v, 28u));
    case 3:
        return LevelAtOrBelow(kScales[3], std::clamp(v, 30u, 46u));
    default:
        return static_cast<int>(std::min(v, 100u) / 10);
    }
}
