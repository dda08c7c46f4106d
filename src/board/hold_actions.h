// hold_actions.h - the display and alarm actions of a device command.
//
// Both only set holds; the periodic board service drives the spot monitors
// and relays from them at the next kick. Nothing is logged.
// REQUIRES: the board's lock held (the service pass prunes the same maps).
#ifndef CORVANE_BOARD_HOLD_ACTIONS_H
#define CORVANE_BOARD_HOLD_ACTIONS_H

class CCorvaneOutput;
class CCorvaneRelay;
class TiXmlElement;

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

#endif  // CORVANE_BOARD_HOLD_ACTIONS_H
