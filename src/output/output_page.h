// output_page.h - what a spot-monitor output shows on this service pass.
#pragma once

#include <cstdint>
#include <vector>

#include "ptypes.h"

class CCorvaneBoard;
class CCorvaneOutput;

struct OutputPage {
    std::vector<std::int32_t> Inputs;  // board-local input indices, in pane order
    std::int32_t Columns = 1;          // n: the page is an n x n grid, 1 to 4
};

// Prunes the expired display holds (valid end time not later than nowUtc).
// While holds remain, the page is the input of the smallest key alone, one
// column, and the tour is left as it stands. Otherwise the tour runs: the
// page turns when nowUtc is outside [TourStepTime, TourStepTime + Dwell)
// (the dwell ran out or the clock went back), to TourIndex + TourCount when
// that is inside the tour, else to 0; the page lists up to TourCount
// entries from TourIndex without wrapping, and the column count follows
// TourCount (1; 2 up to 4; 3 up to 9; 4 above).
// REQUIRES: the board's lock held.
OutputPage ComposeOutputPage(CCorvaneOutput& output, pt::datetime nowUtc);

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
