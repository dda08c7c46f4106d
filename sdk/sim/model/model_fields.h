// model_fields.h - the model's named fields.
//
// Named fields of the model: one table serves the scenario attributes and
// the control interface's get and set by name.
#ifndef SDVR_SIM_MODEL_MODEL_FIELDS_H
#define SDVR_SIM_MODEL_MODEL_FIELDS_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/board_model.h"

namespace sdvr_sim {

enum class FieldResult { kOk, kUnknownField, kBadValue };

// Set: on kBadValue, *reason says why; the model is then unchanged.
FieldResult SetSdkField(SdkModel& sdk, std::string_view name, std::string_view value,
                        std::string* reason);
FieldResult SetBoardField(BoardModel& board, std::string_view name, std::string_view value,
                          std::string* reason);
FieldResult SetSmoField(SmoPortModel& port, std::string_view name, std::string_view value,
                        std::string* reason);

std::optional<std::string> GetSdkField(const SdkModel& sdk, std::string_view name);
std::optional<std::string> GetBoardField(const BoardModel& board, std::string_view name);
std::optional<std::string> GetSmoField(const SmoPortModel& port, std::string_view name);

// Board field paths of the control interface: a board field, or
// "smo.<port>.<field>" for a port's field (ports from 1), or "smo_ports"
// for the number of ports (growing adds ports with default attributes).
FieldResult SetBoardPath(BoardModel& board, std::string_view path, std::string_view value,
                         std::string* reason);
std::optional<std::string> GetBoardPath(const BoardModel& board, std::string_view path);

// Strict number reading: decimal or 0x hexadecimal, whole text, in range.
bool ParseUnsigned(std::string_view text, uint64_t max, uint64_t* value);
bool ParseSigned(std::string_view text, int64_t min, int64_t max, int64_t* value);

}  // namespace sdvr_sim

#endif  // SDVR_SIM_MODEL_MODEL_FIELDS_H
