/*
 * Reads the attributes shared by the hold commands and computes the end time, so that callers get
 * either a complete command or none.
 */
#include "board/hold_command.h"

#include <tinyxml.h>

#include <ctime>

#include "output/hold_key.h"

pt::datetime HoldEnd(std::int32_t flag, std::int32_t seconds, std::int32_t milliseconds) {
    if (flag != 0) return NoEnd;
    // Seconds 100 with 250 milliseconds end 100.25 s after the Unix epoch.
    return pt::utodatetime(static_cast<std::time_t>(seconds)) +
           pt::encodetime(0, 0, 0, milliseconds);
}

std::optional<HoldCommand> ReadHoldCommand(const TiXmlElement& element, const char* flagName) {
    int seconds = 0;
    int milliseconds = 0;
    int action = 0;
    int flag = 0;
    // Reading stops at the first failure, and no partly filled command leaves the function.
    if (element.QueryIntAttribute("Time", &seconds) != TIXML_SUCCESS ||
        element.QueryIntAttribute("Milliseconds", &milliseconds) != TIXML_SUCCESS ||
        element.QueryIntAttribute("Action", &action) != TIXML_SUCCESS ||
        element.QueryIntAttribute(flagName, &flag) != TIXML_SUCCESS)
        return std::nullopt;
    return HoldCommand{action, HoldEnd(flag, seconds, milliseconds)};
}
