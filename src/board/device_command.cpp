#include "board/device_command.h"

#include <tinyxml.h>

#include "base/numbered_item.h"
#include "board/corvane_board.h"
#include "board/hold_actions.h"
#include "board/record_action.h"
#include "port/mutex.h"

void DeviceCommand(CCorvaneBoard& board, const TiXmlElement& device) {
    // The service pass prunes the same holds on another core thread.
    MutexLock guard(board.BoardLock);
    if (const TiXmlElement* video = device.FirstChildElement("Video")) {
        ForEachNumbered(*video, "Input", board.Inputs, ApplyRecordAction);
        ForEachNumbered(*video, "Output", board.Outputs, ApplyDisplayAction);
    }
    if (const TiXmlElement* trigger = device.FirstChildElement("Trigger"))
        ForEachNumbered(*trigger, "Output", board.Relays, ApplyAlarmAction);
}
