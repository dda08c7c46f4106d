// device_command.h - a device command from the core for one board.
#ifndef CORVANE_OUTPUT_DEVICE_COMMAND_H
#define CORVANE_OUTPUT_DEVICE_COMMAND_H

class CCorvaneBoard;
class TiXmlElement;

// Turns the Device element's first Video and first Trigger children into
// holds on the board's inputs, outputs and relays. Runs on the core thread
// that called Write, with the BoardList lock held shared.
void DeviceCommand(CCorvaneBoard& board, const TiXmlElement& device);

#endif  // CORVANE_OUTPUT_DEVICE_COMMAND_H
