/*
 * Turns display and alarm elements into entries of the holds maps, keyed by action and, for
 * displays, also by input number. ReadHoldCommand rejects incomplete elements before a map is
 * touched.
 */
#include "board/hold_actions.h"

#include <tinyxml.h>

#include <optional>

#include "board/corvane_relay.h"
#include "board/hold_command.h"
#include "output/corvane_output.h"
#include "output/hold_key.h"

void ApplyDisplayAction(CCorvaneOutput& output, const TiXmlElement& element) {
    for (const TiXmlElement* input = element.FirstChildElement("Input"); input != nullptr;
         input = input->NextSiblingElement("Input")) {
        int number = 0;
        if (input->QueryIntAttribute("Number", &number) != TIXML_SUCCESS) continue;
        const std::optional<HoldCommand> command = ReadHoldCommand(*input, "Display");
        if (!command || number < 0) continue;
        // Assignment replaces an existing end: Display 0 after Display 1 turns an endless hold
        // into one that runs out.
        output.Holds[MakeHoldKey(command->Action, number)] = command->End;
    }
}

void ApplyAlarmAction(CCorvaneRelay& relay, const TiXmlElement& element) {
    const std::optional<HoldCommand> command = ReadHoldCommand(element, "Alarm");
    if (!command) return;
    relay.Holds[command->Action] = command->End;
}
