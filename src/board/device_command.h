// device_command.h - a device command from the core for one board.
#ifndef CORVANE_BOARD_DEVICE_COMMAND_H
#define CORVANE_BOARD_DEVICE_COMMAND_H

class CCorvaneBoard;
class TiXmlElement;

// Turns the Device element's first Video and first Trigger children into
// holds on the board's inputs, outputs and relays (hold_actions.h,
// board/record_action.h). Number attributes are indices into the board's
// Inputs, Outputs and Relays; an element whose Number is missing, not an
// integer or out of range is passed over. Nothing is switched, answered or
// logged here.
// Runs on the core thread that called Write. REQUIRES: the BoardList lock
// held shared; neither the board's lock nor an input's Lock, both of which
// this takes (in that order).
void DeviceCommand(CCorvaneBoard& board, const TiXmlElement& device);

#endif  // CORVANE_BOARD_DEVICE_COMMAND_H
