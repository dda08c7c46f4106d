// output_layout.h - a spot-monitor page laid out as panes of the board's
// inputs on one output port. A board-wide step: it changes the panes of every
// input of the board (the composition of the page is output_page.h).
#ifndef CORVANE_BOARD_OUTPUT_LAYOUT_H
#define CORVANE_BOARD_OUTPUT_LAYOUT_H

#include <cstdint>
#include <vector>

class CCorvaneBoard;
class CCorvaneOutput;

// Turns the page into one pane per input of the board on SDK port port,
// sending only the cells that differ from the cached ones.
// Grid mode (MaxCount above 1 and a non-empty list): the first position k of
// each listed input gets the pane at column k mod n, row k div n, shown;
// every other input gets a hidden zero-size cell; each changed cell is set
// and then paused (hidden) or resumed (shown), the pause also when the set
// failed. Single mode (otherwise): inputs not listed whose cached pane is
// enabled are removed, listed inputs get the one-pane cell; no pauses.
// Entries that are not inputs of the board are skipped (in grid mode they
// keep their pane position, which stays empty).
// REQUIRES: the board's lock held.
void ApplyOutputLayout(CCorvaneBoard& board, const CCorvaneOutput& output, std::uint8_t port,
                       const std::vector<std::int32_t>& inputs, std::int32_t columns);

#endif  // CORVANE_BOARD_OUTPUT_LAYOUT_H
