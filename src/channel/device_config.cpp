#include "channel/device_config.h"

void ApplyDeviceConfig(CCorvaneBoard& board, const TiXmlElement& device, bool startup) {
    // Hand-off (configuration application): temperature threshold, alarm
    // I/O, audio and video inputs, spot-monitor outputs, encoder channels.
    (void)board;
    (void)device;
    (void)startup;
}
