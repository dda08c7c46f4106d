// status_line.h - the live status line of the reference core.
//
// The reference core's live status while the module runs:
//
//   status 5.0 s: 2 devices, 12/12 channels streaming, 300 frames/s, 2.10 MB/s,
//   alarm inputs on 1 (1 alarm), relays on 1, motion on 1, video lost 0
//
// (one line). Rates are taken between two calls of Next; a channel counts as
// streaming when it delivered a frame since the previous call.
#ifndef CORVANE_HOST_APP_STATUS_LINE_H
#define CORVANE_HOST_APP_STATUS_LINE_H

#include "core/device_signals.h"
#include "core/event_tally.h"

#include <cstdint>
#include <map>
#include <string>

namespace corvane::host {

class StatusMeter {
public:
    // REQUIRES: seconds does not go back between calls.
    std::string Next(double seconds, int devices,
                     const std::map<std::uint64_t, ChannelFrames>& frames,
                     const DeviceState::Counts& state);

private:
    double LastSeconds = 0;
    std::map<std::uint64_t, std::uint64_t> LastFrames;  // per address
    std::uint64_t LastTotalFrames = 0;
    std::uint64_t LastTotalBytes = 0;
};

}  // namespace corvane::host

#endif  // CORVANE_HOST_APP_STATUS_LINE_H
