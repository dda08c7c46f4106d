// scenario.h - the scenario that describes the simulated boards.
//
// The scenario: an XML text that describes the simulated boards and the
// faults to inject (format in docs/sdk-simulator.md).
#ifndef SDVR_SIM_MODEL_SCENARIO_H
#define SDVR_SIM_MODEL_SCENARIO_H

#include <optional>
#include <string>
#include <vector>

#include "model/board_model.h"
#include "model/faults.h"

namespace sdvr_sim {

struct Scenario {
    SdkModel model;
    std::vector<FaultRule> faults;
};

// On failure *error says where and what: "<source>:<line>:<column>: <what>".
std::optional<Scenario> ParseScenarioText(const std::string& text, const std::string& source,
                                          std::string* error);
std::optional<Scenario> ParseScenarioFile(const std::string& path, std::string* error);

// The embedded default: two boards with cameras, microphones, alarm inputs,
// relays and spot-monitor outputs.
const char* DefaultScenarioText();

// Checks a board's fields against what the records and bit maps can carry;
// the reason when the board is not valid.
std::optional<std::string> CheckBoard(const BoardModel& board);

}  // namespace sdvr_sim

#endif  // SDVR_SIM_MODEL_SCENARIO_H
