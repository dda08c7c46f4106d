// stats_snapshot.h - StatsSnapshot, one reading of the host's counters for stats and metrics.
//
// One reading of the host's counters, as the stats page, the metrics page and
// the broker's stats publish it: uptime and version, per board its health
// (from the last module description and the device events since), per
// channel its frames, key frames, bytes, measured frame rate, drops and the
// age of its last frame, the events by kind and the failed checks.
//
// The figures come from the host's own counters (EventTally, DeviceState),
// read once each: nothing here counts anything itself.
#ifndef CORVANE_HOST_CORE_STATS_SNAPSHOT_H
#define CORVANE_HOST_CORE_STATS_SNAPSHOT_H

#include "core/device_signals.h"
#include "core/event_tally.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::host {

// A channel as the module description names it.
struct DescribedChannel {
    std::uint64_t Address = 0;  // the channel's ID
    int Device = 0;
    int Number = 0;  // camera or microphone index on the board
    bool Audio = false;
    bool Enabled = false;
    int Standard = -1;  // 0 JPEG, 4 MPEG-4, 5 H.264; -1 not given
    int Framerate = 0;
    int Width = 0;
    int Height = 0;
    std::string Name;  // the input's name
};

// A device as the module description names it.
struct DescribedBoard {
    int Device = 0;
    std::string Name;
    std::string Serial;
    bool Stored = false;  // a stored configuration of an absent board
    int TemperatureThreshold = 0;
    int AlarmInputs = 0;
    int Relays = 0;
    int Cameras = 0;
    int Microphones = 0;
    int SpotMonitors = 0;
};

struct DescriptionFacts {
    std::string ModuleVersion;
    std::string LibraryVersion;
    std::vector<DescribedBoard> Boards;
    std::vector<DescribedChannel> Channels;
};

// What the module description says of boards and channels; empty when the
// text does not parse.
DescriptionFacts ReadDescriptionFacts(std::string_view description);

struct BoardStats {
    DescribedBoard Board;
    std::optional<int> Temperature;  // last reported, whole degrees
    bool FanFault = false;
    bool Failed = false;         // the start-up report said the board failed
    std::vector<int> RelaysOn;   // relay indices whose last report was on
    std::vector<int> AlarmsOn;   // alarm inputs last reported active
    std::vector<int> MotionOn;   // cameras with motion now
    std::vector<int> VideoLost;  // cameras without a signal now
    int Errors() const { return (Failed ? 1 : 0) + (FanFault ? 1 : 0); }
};

struct ChannelStats {
    std::uint64_t Address = 0;
    unsigned Device = 0;
    unsigned Channel = 0;
    bool Audio = false;
    std::string Codec;  // "h264", "mpeg4", "jpeg", "mulaw", or "unknown"
    std::uint64_t Frames = 0;
    std::uint64_t KeyFrames = 0;
    std::uint64_t Bytes = 0;
    double Fps = 0;
    std::optional<double> LastFrameAgeSeconds;
    std::map<std::string, std::uint64_t, std::less<>> Dropped;  // by consumer
    std::optional<DescribedChannel> Described;
};

struct StatsSnapshot {
    std::string Version;  // the host's release version
    double UptimeSeconds = 0;
    std::string ModuleVersion;
    std::string LibraryVersion;
    std::map<std::string, std::uint64_t> EventsByKind;  // "video", "device", ...
    std::map<int, std::uint64_t> LogByLevel;
    std::uint64_t Heartbeats = 0;
    std::uint64_t CheckFailures = 0;
    std::vector<BoardStats> Boards;
    std::vector<ChannelStats> Channels;
};

// The short kind names used in stats and metrics: "video", "audio",
// "device", "heartbeat", "log", "description", or "kind<N>".
std::string KindLabel(std::uint64_t kind);

// Reads the counters. nowMs is SteadyMillis() (the frame ages are taken
// against it); uptimeSeconds the host's time since it started.
StatsSnapshot TakeStatsSnapshot(const EventTally& tally, const DeviceState& state,
                                std::string_view version, double uptimeSeconds, std::int64_t nowMs);

}  // namespace corvane::host

#endif  // CORVANE_HOST_CORE_STATS_SNAPSHOT_H
