/*
 * Grades a firmware version from 0 to 3, testing the highest threshold first and falling back to
 * the attribute level.
 */
#include "board/firmware_level.h"

#include <array>

std::uint32_t FirmwareLevelOf(const FirmwareVersionEx& version, std::int32_t attributeLevel) {
    using Bytes = std::array<std::uint8_t, 4>;
    const Bytes have{version.major, version.minor, version.revision,
                     static_cast<std::uint8_t>(version.build & 0xFFu)};
    if (have >= Bytes{7, 12, 0, 0}) return 3;
    if (have >= Bytes{7, 5, 0, 65}) return 2;
    return attributeLevel > 63 ? 1 : 0;
}
