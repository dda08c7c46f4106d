/*
 * Holds the two module-wide lists and reads device numbers from XML.
 */
#include "module/module_state.h"

#include <tinyxml.h>

#include "board/corvane_board.h"

pt::tobjlist<CCorvaneBoard> BoardList(true);
pt::tobjlist<TiXmlNode> DeviceConfigList(true);

int DeviceNumberOf(const TiXmlElement& device) {
    int number = 0;
    if (device.QueryIntAttribute("Number", &number) != TIXML_SUCCESS) return 0;
    // Number 255 leads to slot 254, the last; 256 gives 0.
    return number >= MinDeviceNumber && number <= MaxDeviceNumber ? number : 0;
}
