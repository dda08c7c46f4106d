// smo_grid_cell.h - SmoGridCell, one input's pane on a spot monitor.
//
// SmoGridCell: one input's pane on one spot-monitor output, as the module
// last set it. Each input keeps one per output port in its GridCells map, so
// that a pane that has not changed is never sent to the board again.
#ifndef CORVANE_CHANNEL_SMO_GRID_CELL_H
#define CORVANE_CHANNEL_SMO_GRID_CELL_H

#include <cstdint>

struct SmoGridCell {
    uint16_t X = 0;          // left edge of the pane in the output picture
    uint16_t Y = 0;          // top edge
    uint32_t ScaleCode = 0;  // 1 one pane, 2 for 2x2 and 3x3, 4 for 4x4 and hidden
                             // inputs; compared and cached, never sent
    uint8_t Reserved = 0;    // always 0
    uint32_t Enable = 0;     // 1: the input belongs to the composition; 0: removed
    uint16_t Width = 0;      // pane width
    uint16_t Height = 0;     // pane height
    uint8_t Show = 0;        // 1: the pane is shown

    // Cells are equal when every field is; an absent cache entry reads as
    // the all-zero cell.
    friend bool operator==(const SmoGridCell&, const SmoGridCell&) = default;
};

#endif  // CORVANE_CHANNEL_SMO_GRID_CELL_H
