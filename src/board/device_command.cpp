#include "board/device_command.h"

#include <tinyxml.h>

#include "board/corvane_board.h"
#include "board/hold_actions.h"
#include "board/record_action.h"
#include "port/mutex.h"

namespace {

// Calls apply(list[Number], child) for every child element named childName
// of parent, in document order, whose Number is an index into list; the
// others are passed over without a word.
template <class Item, class Apply>
void ForEachNumbered(const TiXmlElement& parent, const char* childName, pt::tobjlist<Item>& list,
                     Apply apply) {
    for (const TiXmlElement* child = parent.FirstChildElement(childName); child != nullptr;
         child = child->NextSiblingElement(childName)) {
        int number = 0;
        if (child->QueryIntAttribute("Number", &number) != TIXML_SUCCESS) continue;
        if (number < 0 || number >= list.get_count()) continue;
        if (Item* item = list[number]) apply(*item, *child);
    }
}

}  // namespace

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
