// output_captions.h - the captions over the panes of a spot-monitor output:
// the caption step of the periodic board service.
//
// On every service pass, after a page has been laid out as panes on a port
// whose output has an overlay handle, RefreshOverlays keeps one overlay per
// pane (re-created when the number of panes changes) and renders, places and
// sends the caption of each pane: the name of the input shown there, the
// local time, the local date, as the input's OSD element asks. The caption
// text is output/caption.h, the rendering overlay/.
#ifndef CORVANE_OUTPUT_OUTPUT_CAPTIONS_H
#define CORVANE_OUTPUT_OUTPUT_CAPTIONS_H

#include <cstdint>
#include <vector>

#include "ptypes.h"

class CCorvaneInput;
class CCorvaneOutput;

// Brings the overlays of SDK port `port` in line with the page (page, an
// n x n grid of `columns` columns) and draws every caption again. boardIndex
// and inputs stand for the board: its SDK index (for the log lines) and its
// Inputs list, which the page's input indices address.
// 1. The target is n x n overlays for a page with inputs, none for an empty
//    page. When the output's OverlayIds count differs, every overlay is
//    deleted and the target number added, each the size of a pane, placed on
//    its pane and shown with alpha 128 (OverlayIds then lists the numbers
//    the SDK gave, in pane order; an add that fails leaves its overlay out).
//    Placements is kept.
// 2. For each overlay k: when k is a page entry naming one of the inputs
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
void RefreshOverlays(std::uint8_t boardIndex, const pt::tobjlist<CCorvaneInput>& inputs,
                     CCorvaneOutput& output, std::uint8_t port,
                     const std::vector<std::int32_t>& page, std::int32_t columns,
                     pt::datetime nowLocal);

#endif  // CORVANE_OUTPUT_OUTPUT_CAPTIONS_H
