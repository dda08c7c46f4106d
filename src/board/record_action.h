// record_action.h - the record action of a device command on one input.
#ifndef CORVANE_BOARD_RECORD_ACTION_H
#define CORVANE_BOARD_RECORD_ACTION_H

class CCorvaneInput;
class TiXmlElement;

// A Video > Input element of a device command: reads Context, Time,
// Milliseconds, Action and Record, and sets the RecordHolds entry of Action
// to NoEnd (Record non-zero) or to Time plus Milliseconds (Record 0),
// inserting it or replacing its end time. An element with one of the five
// attributes missing or not an integer changes nothing (Context is required
// although its value is not used). Nothing is logged.
// REQUIRES: the board's lock held; not input.Lock, which this takes for the
// update only (the stream thread reads RecordHolds under it).
void ApplyRecordAction(CCorvaneInput& input, const TiXmlElement& element);

#endif  // CORVANE_BOARD_RECORD_ACTION_H
