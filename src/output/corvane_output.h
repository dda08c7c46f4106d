// corvane_output.h - CCorvaneOutput, one spot-monitor output (SMO port) of a
// board, and the operations that describe and configure it.
//
// The board keeps its outputs in its owning list Outputs. The SDK port
// number of an output (the argument of every SMO call and the "output %u" of
// the log lines) is Port.
//
// Thread rules: configuration, display holds, the service pass and the pane
// removal of a destroyed channel all change the same output; they hold the
// board's lock while they do (see CCorvaneBoard::BoardLock).
#ifndef CORVANE_OUTPUT_CORVANE_OUTPUT_H
#define CORVANE_OUTPUT_CORVANE_OUTPUT_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "output/hold_key.h"
#include "ptypes.h"
#include "sdvr_sdk.h"

class TiXmlElement;

class CCorvaneOutput {
public:
    // number: the module-wide output number (port on the board plus the
    //   ports of earlier boards), kept to 8 bits; names the output.
    // maxCount: panes the output can show at once (1, 4, 9 or 16).
    // width, height: the picture size, rounded down to multiples of 16.
    // overlayHandle: from sdvr_start_video_overlay, 0 when none was started.
    // port: the SDK port number the output was built from.
    // Output number 1 with more than one pane starts with the 2 x 2 tour of
    // inputs 0 to 3; every other output with a one-input, empty tour.
    CCorvaneOutput(std::uint8_t number, std::int32_t maxCount, std::uint16_t width,
                   std::uint16_t height, std::uint32_t overlayHandle, std::uint8_t port);

    CCorvaneOutput(const CCorvaneOutput&) = delete;
    CCorvaneOutput& operator=(const CCorvaneOutput&) = delete;

    std::string Name;                       // "Video Output N" until configured
    std::uint16_t Width;                    // picture width, multiple of 16
    std::uint16_t Height;                   // picture height, multiple of 16
    std::int32_t MaxCount;                  // 1, 4, 9 or 16 panes
    std::int32_t TourCount = 1;             // inputs the tour shows at once
    std::int32_t Dwell = 5000;              // milliseconds per tour page
    std::vector<std::int32_t> TourInputs;   // board-local input indices
    std::map<HoldKey, pt::datetime> Holds;  // display holds -> end time
    pt::datetime TourStepTime = 0;          // when the current page was taken
    std::uint32_t TourIndex = 0;            // TourInputs position of the page's first input
    std::uint32_t OverlayHandle;            // 0 = no overlays on this port
    std::vector<std::uint8_t> OverlayIds;   // overlay number per pane
    std::map<std::int32_t, OverlayPlacement> Placements;  // last caption placement per pane
    // The SDK port of this output. Equals the output's position in Outputs
    // plus one unless an earlier port of the board could not be read (that
    // port then has no output object, and the positions shift).
    std::uint8_t Port;
};

// The Output element of the device capability description: Name, MaxCount,
// then a Tour child (Count, Dwell) with one Input child (Number) per tour
// entry, in order.
std::unique_ptr<TiXmlElement> DescribeOutput(const CCorvaneOutput& output);

// Applies a configuration Output element: Name when present; with a Tour
// child, Count (clamped to 1..MaxCount), Dwell (clamped to 1000..60000 ms)
// and the tour inputs, after which the next pass takes a new page at once.
// Non-integer attributes leave their setting unchanged.
void ConfigureOutput(CCorvaneOutput& output, const TiXmlElement& element);

#endif  // CORVANE_OUTPUT_CORVANE_OUTPUT_H
