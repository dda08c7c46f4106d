/*
 * Sets an input's record hold from a command element, once Context and the shared hold attributes
 * have been read.
 */
#include "board/record_action.h"

#include <tinyxml.h>

#include "board/hold_command.h"
#include "channel/corvane_input.h"
#include "port/mutex.h"

void ApplyRecordAction(CCorvaneInput& input, const TiXmlElement& element) {
    int context = 0;
    if (element.QueryIntAttribute("Context", &context) != TIXML_SUCCESS) return;
    const std::optional<HoldCommand> command = ReadHoldCommand(element, "Record");
    if (!command) return;
    // Locked only after parsing, so a rejected element never takes the input's Lock.
    MutexLock guard(input.Lock);
    input.RecordHolds[command->Action] = command->End;
}
