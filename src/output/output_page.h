// output_page.h - what a spot-monitor output shows on this service pass.
#ifndef CORVANE_OUTPUT_OUTPUT_PAGE_H
#define CORVANE_OUTPUT_OUTPUT_PAGE_H

#include <cstdint>
#include <vector>

#include "ptypes.h"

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

#endif  // CORVANE_OUTPUT_OUTPUT_PAGE_H
