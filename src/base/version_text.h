// version_text.h - the one printed form of a four-part version,
// "major.minor.revision.build" in decimal, as the module description and
// the log lines show the SDK's and a board's firmware version.
#ifndef CORVANE_BASE_VERSION_TEXT_H
#define CORVANE_BASE_VERSION_TEXT_H

#include <cstdint>
#include <string>

std::string VersionText(std::uint32_t major, std::uint32_t minor, std::uint32_t revision,
                        std::uint32_t build);

#endif  // CORVANE_BASE_VERSION_TEXT_H
