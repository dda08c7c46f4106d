// output_captions.h - the captions over the panes of a spot-monitor output:
// the caption step of the periodic board service.
//
// On every service pass, after a page has been laid out as panes on a port
// whose output has an overlay handle, RefreshOverlays keeps one overlay per
// pane (re-created when the number of panes changes) and renders, places and
// sends the caption of each pane: the name of the input shown there, the
// local time, the local date, as the input's OSD element asks.
#ifndef CORVANE_OUTPUT_OUTPUT_CAPTIONS_H
#define CORVANE_OUTPUT_OUTPUT_CAPTIONS_H

#include <cstdint>
#include <vector>

#include "ptypes.h"

class CCorvaneInput;
class CCorvaneOutput;

// boardIndex and inputs stand for the board: its SDK index (for the log
// lines) and its Inputs list, which the page's input indices address.
// page and columns are the page ComposeOutputPage gave and ApplyOutputLayout
// placed on port; nowLocal is the local time of the pass, for time and date
// text. Changes only the output's OverlayIds and Placements, and only after
// the SDK accepted the change; every failure is logged and the next pane
// served.
// REQUIRES: the board's lock held; output.OverlayHandle is not 0.
void RefreshOverlays(std::uint8_t boardIndex, const pt::tobjlist<CCorvaneInput>& inputs,
                     CCorvaneOutput& output, std::uint8_t port,
                     const std::vector<std::int32_t>& page, std::int32_t columns,
                     pt::datetime nowLocal);

#endif  // CORVANE_OUTPUT_OUTPUT_CAPTIONS_H
