// device_command.h - a device command from the core for one board: its
// record, display and alarm actions, each setting a hold on one of the
// board's inputs, outputs or relays.
//
// The actions only set holds; the stream thread honours record holds at
// the next frame, and the periodic board service drives the spot monitors
// and relays from theirs at the next kick. Nothing is switched, answered or
// logged here.
#ifndef CORVANE_BOARD_DEVICE_COMMAND_H
#define CORVANE_BOARD_DEVICE_COMMAND_H

#include <cstdint>
#include <optional>

#include "ptypes.h"

class CCorvaneBoard;
class CCorvaneInput;
class CCorvaneOutput;
class CCorvaneRelay;
class TiXmlElement;

// Turns the Device element's first Video and first Trigger children into
// holds on the board's inputs, outputs and relays. Number attributes are
// indices into the board's Inputs, Outputs and Relays; an element whose
// Number is missing, not an integer or out of range is passed over.
// Runs on the core thread that called Write. REQUIRES: the BoardList lock
// held shared; neither the board's lock nor an input's Lock, both of which
// this takes (in that order).
void DeviceCommand(CCorvaneBoard& board, const TiXmlElement& device);

// The actions, one element each. REQUIRES: the board's lock held (the
// service pass prunes the same maps).

// A Video > Input element: reads Context, Time, Milliseconds, Action and
// Record, and sets the RecordHolds entry of Action to NoEnd (Record
// non-zero) or to Time plus Milliseconds (Record 0), inserting it or
// replacing its end time. An element with one of the five attributes
// missing or not an integer changes nothing (Context is required although
// its value is not used). REQUIRES: not input.Lock, which this takes for
// the update only (the stream thread reads RecordHolds under it).
void ApplyRecordAction(CCorvaneInput& input, const TiXmlElement& element);

// A Video > Output element: for each Input child, in document order, reads
// Number (the input to show), Time, Milliseconds, Action and Display, and
// sets the output's hold of HoldKey(Action, Number) to NoEnd (Display
// non-zero) or to Time plus Milliseconds (Display 0). A child with one of
// them missing or not an integer is skipped, and so is one with a negative
// Number: no input has it, and its sign would spill into the action half of
// the key and put the hold ahead of every other. Numbers beyond the board's
// inputs are kept; the page composition passes over them.
void ApplyDisplayAction(CCorvaneOutput& output, const TiXmlElement& element);

// A Trigger > Output element: reads Time, Milliseconds, Action and Alarm and
// sets the relay's hold of Action to NoEnd (Alarm non-zero) or to Time plus
// Milliseconds (Alarm 0). An element with one of them missing or not an
// integer changes nothing.
void ApplyAlarmAction(CCorvaneRelay& relay, const TiXmlElement& element);

// What the three actions share: the attributes that give a hold its key and
// end time.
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

#endif  // CORVANE_BOARD_DEVICE_COMMAND_H
