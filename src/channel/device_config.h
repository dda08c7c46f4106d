// device_config.h - applying a Device configuration element to a board.
#ifndef CORVANE_CHANNEL_DEVICE_CONFIG_H
#define CORVANE_CHANNEL_DEVICE_CONFIG_H

class CCorvaneBoard;
class TiXmlElement;

// Applies device (a Device element shaped like the capability description)
// to board. startup is true for elements from the saved registry at
// start-up, false for a delta from the core. Runs on a core thread with the
// BoardList lock held shared.
void ApplyDeviceConfig(CCorvaneBoard& board, const TiXmlElement& device, bool startup);

#endif  // CORVANE_CHANNEL_DEVICE_CONFIG_H
