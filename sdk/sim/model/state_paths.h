// state_paths.h - a board's run-time state read and set by path.
//
// Run-time state of a board read (and partly set) by path through the
// control interface, so that a test sees what the board does:
//   relay.<n>           level of alarm output n (from 0): 0 or 1; settable
//   smo.<p>.panes       channel numbers that have a pane on port p (from 1),
//                       ascending, comma-separated; empty when none
//   smo.<p>.pane.<c>    the pane of channel number c on port p as
//                       sdvr_set_smo_grid_ex last placed it
//                       ("{x=..., y=..., ...}"), or "none"
//   smo.<p>.paused.<c>  1 while that pane is paused, else 0
// The pane paths are read-only: only the SDK calls change the panes.
#ifndef SDVR_SIM_MODEL_STATE_PATHS_H
#define SDVR_SIM_MODEL_STATE_PATHS_H

#include <optional>
#include <string>
#include <string_view>

#include "model/board_model.h"
#include "model/model_fields.h"

namespace sdvr_sim {

// True when path is one of the forms above (whether or not the relay, port
// or channel exists).
bool IsStatePath(std::string_view path);

// The value, or nothing when the board has no such relay or port (a channel
// without a pane reads as "none" and 0).
std::optional<std::string> GetStatePath(const BoardModel& board, std::string_view path);

// kUnknownField for a relay or port the board lacks; kBadValue (with the
// reason) for a level other than 0 or 1 or a read-only path.
FieldResult SetStatePath(BoardModel& board, std::string_view path, std::string_view value,
                         std::string* reason);

}  // namespace sdvr_sim

#endif  // SDVR_SIM_MODEL_STATE_PATHS_H
