// hold_command.h - what the record, display and alarm actions of a device
// command share: the attributes that give a hold its key and end time.
#ifndef CORVANE_BOARD_HOLD_COMMAND_H
#define CORVANE_BOARD_HOLD_COMMAND_H

#include <cstdint>
#include <optional>

#include "ptypes.h"

class TiXmlElement;

struct HoldCommand {
    std::int32_t Action = 0;  // the core's action identifier: the key of the hold
    pt::datetime End = 0;     // NoEnd, or when the hold runs out (UTC)
};

// The end time a command gives its hold: NoEnd while the flag (Record,
// Display or Alarm) is non-zero, else the UTC time of `seconds` (Unix
// seconds) plus `milliseconds`.
pt::datetime HoldEnd(std::int32_t flag, std::int32_t seconds, std::int32_t milliseconds);

// Reads Time, Milliseconds, Action and the flag attribute named flagName, in
// this order, with QueryIntAttribute. Empty when one of them is missing or
// not an integer: the element then changes no hold.
std::optional<HoldCommand> ReadHoldCommand(const TiXmlElement& element, const char* flagName);

#endif  // CORVANE_BOARD_HOLD_COMMAND_H
