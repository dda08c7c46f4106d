/*
 * Turns one device command into entries in the hold maps of a board's inputs, outputs and relays.
 * DeviceCommand takes the board's lock and lets ForEachNumbered pair each numbered element with
 * its object. The action functions then parse through ReadHoldCommand, which gets the end time
 * from HoldEnd, and write the result into the object's map.
 */
#include "board/device_command.h"

#include <tinyxml.h>

#include <ctime>
#include <optional>

#include "base/numbered_item.h"
#include "board/corvane_board.h"
#include "board/corvane_relay.h"
#include "channel/corvane_input.h"
#include "output/corvane_output.h"
#include "output/hold_key.h"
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

void ApplyRecordAction(CCorvaneInput& input, const TiXmlElement& element) {
    int context = 0;
    if (element.QueryIntAttribute("Context", &context) != TIXML_SUCCESS) return;
    const std::optional<HoldCommand> command = ReadHoldCommand(element, "Record");
    if (!command) return;
    // Taken after parsing, so the input's lock is held for the map update alone. It nests inside
    // the board's lock, as the lock order requires.
    MutexLock guard(input.Lock);
    input.RecordHolds[command->Action] = command->End;
}

void ApplyDisplayAction(CCorvaneOutput& output, const TiXmlElement& element) {
    for (const TiXmlElement* input = element.FirstChildElement("Input"); input != nullptr;
         input = input->NextSiblingElement("Input")) {
        int number = 0;
        if (input->QueryIntAttribute("Number", &number) != TIXML_SUCCESS) continue;
        const std::optional<HoldCommand> command = ReadHoldCommand(*input, "Display");
        if (!command || number < 0) continue;
        // The key joins action and input number, so one action can hold several inputs on the same
        // output, each with its own end time.
        output.Holds[MakeHoldKey(command->Action, number)] = command->End;
    }
}

void ApplyAlarmAction(CCorvaneRelay& relay, const TiXmlElement& element) {
    const std::optional<HoldCommand> command = ReadHoldCommand(element, "Alarm");
    if (!command) return;
    // A command with flag 0 does not erase the hold; it gives it an end time, and the service pass
    // removes it once that has passed.
    relay.Holds[command->Action] = command->End;
}

pt::datetime HoldEnd(std::int32_t flag, std::int32_t seconds, std::int32_t milliseconds) {
    // A set flag wins over the time, although Time and Milliseconds must still be present for the
    // command to be read.
    if (flag != 0) return NoEnd;
    // For example, 10 seconds and 500 milliseconds give 00:00:10.500 UTC on 1 January 1970.
    return pt::utodatetime(static_cast<std::time_t>(seconds)) +
           pt::encodetime(0, 0, 0, milliseconds);
}

std::optional<HoldCommand> ReadHoldCommand(const TiXmlElement& element, const char* flagName) {
    int seconds = 0;
    int milliseconds = 0;
    int action = 0;
    int flag = 0;
    if (element.QueryIntAttribute("Time", &seconds) != TIXML_SUCCESS ||
        element.QueryIntAttribute("Milliseconds", &milliseconds) != TIXML_SUCCESS ||
        element.QueryIntAttribute("Action", &action) != TIXML_SUCCESS ||
        element.QueryIntAttribute(flagName, &flag) != TIXML_SUCCESS)
        return std::nullopt;
    return HoldCommand{action, HoldEnd(flag, seconds, milliseconds)};
}
