// hold_key.h - keys and end times of the display holds on an output.
#ifndef CORVANE_OUTPUT_HOLD_KEY_H
#define CORVANE_OUTPUT_HOLD_KEY_H

#include <cstdint>

#include "ptypes.h"

// (Action << 32) | Number, both signed 32-bit values widened to 64 bits
// before the OR: ascending keys are ascending actions, then ascending
// input numbers. The input shown for a key is its low 31 bits.
using HoldKey = std::int64_t;

// The end time of a hold that lasts until a later command replaces it.
inline constexpr pt::datetime NoEnd = pt::invalid_datetime;

constexpr HoldKey MakeHoldKey(std::int32_t action, std::int32_t number) {
    return static_cast<HoldKey>(static_cast<std::uint64_t>(static_cast<std::int64_t>(action))
                                << 32) |
           static_cast<HoldKey>(number);
}

// The board-local input index a hold key shows.
constexpr std::int32_t HeldInput(HoldKey key) {
    return static_cast<std::int32_t>(key & 0x7FFFFFFF);
}

#endif  // CORVANE_OUTPUT_HOLD_KEY_H
