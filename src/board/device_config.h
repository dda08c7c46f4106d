// device_config.h - applying a Device configuration element to a board.
#ifndef CORVANE_BOARD_DEVICE_CONFIG_H
#define CORVANE_BOARD_DEVICE_CONFIG_H

#include "board/corvane_board.h"

class TiXmlElement;

// Applies device (a Device element shaped like the capability description,
// holding only the parts to set) to board, in this order: "Temperature"
// (clamped to 0..125) as the temperature threshold; the Trigger child's
// alarm inputs (Name, NormallyClosed) and alarm outputs (Name, NormallyLow),
// after which a delta re-sends the alarm inputs' states; the Audio inputs;
// the Video inputs and spot-monitor outputs; the Codec > Encoder channels
// (input e x 16 + k for Encoder e, Channel or AudioChannel k). When a
// Channel changed what its encoder produces, all of the board's encoders
// are stopped; the next publication of the module description starts them.
// Elements whose "Number" is missing, not an integer or outside the list
// they index are skipped without a message; SDK refusals are logged by the
// operations that meet them.
//
// startup is true for elements from the saved registry at start-up, false
// for a delta from the core.
//
// Locking: takes the board's BoardLock itself, for the whole application,
// so that the service pass, commands and the description never see a half
// applied configuration. REQUIRES: the caller holds the BoardList lock
// shared (the registry does) and neither BoardLock nor any input's Lock.
// The alarm-input report of a delta reaches the core's callback while
// BoardLock is held, as the service pass's relay reports do.
void ApplyDeviceConfig(CCorvaneBoard& board, const TiXmlElement& device, bool startup)
    EXCLUDES(board.BoardLock);

#endif  // CORVANE_BOARD_DEVICE_CONFIG_H
