// preflight.h - the checks of the scenario and the messages before the module is loaded.
//
// What the reference core checks before it loads the module, so that a
// mistake of the user's is named in one line instead of showing as a run
// without devices or a message the module silently ignores:
//   - the scenario file the simulated SDK is told to read (SDVR_SIM_CONFIG)
//     exists and is well-formed XML;
//   - every delta and command to be sent (by --delta, --command or a script
//     step) is well-formed XML.
#ifndef CORVANE_HOST_APP_PREFLIGHT_H
#define CORVANE_HOST_APP_PREFLIGHT_H

#include "app/host_options.h"

#include <optional>
#include <string>
#include <vector>

namespace corvane::host {

// The environment variable naming the simulated SDK's scenario file.
inline constexpr const char* ScenarioEnvironment = "SDVR_SIM_CONFIG";

// For a scenario path (the variable's value; null or empty: the simulator's
// built-in boards, nothing to check): none when the file reads and is
// well-formed, else one line naming the file and what is wrong
// ("scenario /x.xml:3:7: Error reading end tag. (SDVR_SIM_CONFIG)").
std::optional<std::string> CheckScenarioFile(const char* path);

// One line per delta or command that is not well-formed XML, in the order
// they are sent: "FILE:LINE:COLUMN: delta is not well-formed XML: WHAT", for
// an inline script step "SCRIPT:LINE: inline command is not well-formed
// XML: column C: WHAT". REQUIRES: ReadSendFiles succeeded.
std::vector<std::string> CheckSendTexts(const HostOptions& options);

}  // namespace corvane::host

#endif  // CORVANE_HOST_APP_PREFLIGHT_H
