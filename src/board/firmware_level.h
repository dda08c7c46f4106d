// firmware_level.h - the firmware generation handed to every input.
#ifndef CORVANE_BOARD_FIRMWARE_LEVEL_H
#define CORVANE_BOARD_FIRMWARE_LEVEL_H

#include <cstdint>

#include "sdvr_sdk.h"

// 3 for firmware 7.12.0.0 and later; else 2 for 7.5.0.65 and later (the
// four bytes major, minor, revision and the low byte of the build compared
// as an unsigned byte string); else 1 when attributeLevel is above 63, 0
// otherwise. An unreadable version is the zero record, 0.0.0.0.
std::uint32_t FirmwareLevelOf(const FirmwareVersionEx& version, std::int32_t attributeLevel);

#endif  // CORVANE_BOARD_FIRMWARE_LEVEL_H
