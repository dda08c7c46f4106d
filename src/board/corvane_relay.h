// corvane_relay.h - CCorvaneRelay, one alarm output of a board.
//
// Owned by the board's Relays list; its index there is the alarm output's
// Number in every XML element and the relay index of sdvr_trigger_relay.
// The output is logically active while Holds is not empty; the level driven
// on the board is (Holds not empty) exclusive-or NormallyLow.
//
// Thread rules: changed by device commands and the periodic board service,
// both under the board's lock.
#ifndef CORVANE_BOARD_CORVANE_RELAY_H
#define CORVANE_BOARD_CORVANE_RELAY_H

#include <cstdint>
#include <map>
#include <string>

#include "ptypes.h"

class CCorvaneRelay {
public:
    // Action identifier -> end time of the hold (pt::invalid_datetime: held
    // until an end time is set).
    std::map<std::int32_t, pt::datetime> Holds;
    // The level last driven successfully, 0 or 1; 0 at creation.
    std::uint8_t State = 0;
    // "Output " followed by the module-wide alarm output number (1-based);
    // the configuration may replace it.
    std::string Name;
    // Set by the configuration; false at creation.
    bool NormallyLow = false;
    // Bit i of the board's "relay_mask", i being this output's index on the
    // board; published as the output's "Relay" attribute.
    bool IsRelay = false;
};

#endif  // CORVANE_BOARD_CORVANE_RELAY_H
