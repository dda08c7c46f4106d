// output_captions.h - RefreshOverlays: the captions over the panes of a
// spot-monitor page, kept as one SDK overlay per pane and drawn again on
// every service pass.
//
// A board-wide step of the service pass (it reads the captions of the
// board's inputs); the caption text is output/caption.h, the rendering
// overlay/.
#ifndef CORVANE_BOARD_OUTPUT_CAPTIONS_H
#define CORVANE_BOARD_OUTPUT_CAPTIONS_H

#include <cstdint>
#include <vector>

#include "ptypes.h"

class CCorvaneBoard;
class CCorvaneOutput;

// Brings the overlays of SDK port `port` in line with the page (inputs, an
// n x n grid of `columns` columns) and draws every caption again.
// 1. The target is n x n overlays for a page with inputs, none for an empty
//    page. When the output's OverlayIds count differs, every overlay is
//    deleted and the target number added, each the size of a pane, placed on
//    its pane and shown with alpha 128 (OverlayIds then lists the numbers
//    the SDK gave, in pane order; an add that fails leaves its overlay out).
//    Placements is kept.
// 2. For each overlay k: when k is a page entry naming an input of the board
//    whose caption is shown (output/caption.h), the caption is measured on a
//    pane-sized canvas, placed by its keypad position (42 pixels from the
//    picture's outer edges, 10 from inner pane edges; a centred or right or
//    bottom caption in the last column or row 32 more), the overlay cleared
//    first when the new rectangle does not contain the last one sent, and
//    the caption sent in an overlay buffer of its own size; Placements[k]
//    becomes the new placement once the send succeeded. Otherwise a caption
//    sent before on that pane is cleared (and forgotten once the clear
//    succeeded).
// Every SDK failure is logged ("board %u smo %u <step> overlay %u error %s",
// the buffer request at level 50, the rest at 75) and the pass goes on, so
// the step is tried again on the next pass.
// An output whose OverlayHandle is 0 makes no call at all.
// REQUIRES: the board's lock held; nowLocal is the local time for the
// caption text.
void RefreshOverlays(CCorvaneBoard& board, CCorvaneOutput& output, std::uint8_t port,
                     const std::vector<std::int32_t>& inputs, std::int32_t columns,
                     pt::datetime nowLocal);

#endif  // CORVANE_BOARD_OUTPUT_CAPTIONS_H
