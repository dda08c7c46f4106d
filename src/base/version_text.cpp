/*
 * Formats four numbers on the stack and returns them as an owned string.
 */
#include "base/version_text.h"

#include <cstdio>

std::string VersionText(std::uint32_t major, std::uint32_t minor, std::uint32_t revision,
                        std::uint32_t build) {
    char text[48];  // four 10-digit numbers, three dots and the NUL
    // The largest values need 4 * 10 + 3 + 1 = 44 bytes, so 48 never truncates.
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", static_cast<unsigned>(major),
                  static_cast<unsigned>(minor), static_cast<unsigned>(revision),
                  static_cast<unsigned>(build));
    return text;
}
