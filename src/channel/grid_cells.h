// grid_cells.h - one input's panes on the spot-monitor outputs.
//
// Each input caches, per output port, the cell the board last accepted
// (CCorvaneInput::GridCells). The cache changes only after the SDK accepted
// the change, so a pane whose change failed is tried again on the next pass.
//
// Thread rules: the caller holds the board's lock (the panes of a board are
// changed by its service pass, its configuration and its channel
// re-creation, all serialised by that lock). The functions take no lock.
#ifndef CORVANE_CHANNEL_GRID_CELLS_H
#define CORVANE_CHANNEL_GRID_CELLS_H

#include <cstdint>

#include "channel/smo_grid_cell.h"

class CCorvaneInput;

// Sends the cell to the board (sdvr_set_smo_grid_ex on the input's channel
// handle and the port). On success the cache entry for the port becomes the
// cell when its Enable is non-zero and is erased when it is 0; true. On
// failure logs "board %u output %u enable %u channel %u error %s" at level
// 75, leaves the cache unchanged and answers false.
bool SetGridCell(CCorvaneInput& input, std::uint8_t port, const SmoGridCell& cell);

// A copy of the cached cell for the port, or the all-zero cell.
SmoGridCell GetGridCell(const CCorvaneInput& input, std::uint8_t port);

// Pauses (true) or resumes (false) the input's pane on the port
// (sdvr_pause_smo_grid). On failure logs "board %u output %u pause channel
// %u error %s" at level 75. Nothing is cached.
void PauseGridCell(CCorvaneInput& input, std::uint8_t port, bool pause);

#endif  // CORVANE_CHANNEL_GRID_CELLS_H
