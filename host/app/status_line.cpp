/*
 * Turns running frame and byte totals into rates by keeping the totals of the previous call, and
 * formats them with the device and alarm counts as one line.
 */
#include "app/status_line.h"

#include <cstdio>

namespace corvane::host {

std::string StatusMeter::Next(double seconds, int devices,
                              const std::map<std::uint64_t, ChannelFrames>& frames,
                              const DeviceState::Counts& state) {
    std::uint64_t totalFrames = 0;
    std::uint64_t totalBytes = 0;
    std::size_t streaming = 0;
    for (const auto& [address, c] : frames) {
        totalFrames += c.Frames;
        totalBytes += c.Bytes;
        auto it = LastFrames.find(address);
        // An address not seen before counts from 0, so its first frames already make it streaming.
        if (c.Frames > (it == LastFrames.end() ? 0 : it->second)) {
            ++streaming;
        }
        LastFrames[address] = c.Frames;
    }
    // The first call measures from 0 s. With 600 frames at 2 s and 1500 at 5 s the rate is 900 / 3
    // = 300 frames/s; a span of 0 gives 0 instead of a division by zero.
    const double span = seconds - LastSeconds;
    const double fps = span > 0 ? static_cast<double>(totalFrames - LastTotalFrames) / span : 0;
    const double mbps =
        span > 0 ? static_cast<double>(totalBytes - LastTotalBytes) / span / 1e6 : 0;
    LastSeconds = seconds;
    LastTotalFrames = totalFrames;
    LastTotalBytes = totalBytes;

    char text[320];
    std::snprintf(text, sizeof text,
                  "status %.1f s: %d device%s, %zu/%zu channels streaming, %.0f frames/s, "
                  "%.2f MB/s, alarm inputs on %d (%llu alarm%s), relays on %d, motion on %d, "
                  "video lost %d",
                  seconds, devices, devices == 1 ? "" : "s", streaming, frames.size(), fps, mbps,
                  state.AlarmInputsOn, static_cast<unsigned long long>(state.AlarmEvents),
                  state.AlarmEvents == 1 ? "" : "s", state.RelaysOn, state.MotionOn,
                  state.VideoLost);
    return text;
}

}  // namespace corvane::host
