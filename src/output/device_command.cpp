#include "output/device_command.h"

void DeviceCommand(CCorvaneBoard& board, const TiXmlElement& device) {
    // Hand-off (device commands): record, display and alarm holds.
    (void)board;
    (void)device;
}
