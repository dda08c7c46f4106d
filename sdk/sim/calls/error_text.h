// error_text.h - texts and names of the SDK's result codes.
//
// Texts and names of the result codes.
#ifndef SDVR_SIM_CALLS_ERROR_TEXT_H
#define SDVR_SIM_CALLS_ERROR_TEXT_H

#include <optional>
#include <string>
#include <string_view>

#include "calls/call_table.h"
#include "sdvr_sdk.h"

namespace sdvr_sim {

// A text for any code; the pointer stays valid until the process ends.
const char* ErrorText(sdvr_err_t code);
// The code of a name such as "SDVR_ERR_TIMEOUT".
std::optional<sdvr_err_t> FindErrorCode(std::string_view name);
// Keeps the detail of the last scenario error for the text of
// SDVR_ERR_SIM_SCENARIO.
void SetScenarioErrorDetail(const std::string& detail);
// A copy of the text, kept until the process ends.
const char* InternText(const std::string& text);

}  // namespace sdvr_sim

#endif  // SDVR_SIM_CALLS_ERROR_TEXT_H
