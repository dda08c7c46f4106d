// event_tally.h - EventTally, the counters of everything the core receives.
//
// What the reference core counts while the module runs: events per kind,
// heartbeats, log messages per level, frames per channel address, failed
// checks with their reasons, and the last module description. Every member
// function may be called from any thread at the same time (the module posts
// from the core's threads and from the SDK's).
#ifndef CORVANE_HOST_CORE_EVENT_TALLY_H
#define CORVANE_HOST_CORE_EVENT_TALLY_H

#include "core/event_check.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::host {

struct ChannelFrames {
    std::uint64_t Frames = 0;
    std::uint64_t KeyFrames = 0;  // FrameClass 1
    std::uint64_t Bytes = 0;
    std::uint64_t LastFrameCode = 0;
    // When the last frame arrived, on the host's steady clock in
    // milliseconds (SteadyMillis); 0 before the first.
    std::int64_t LastArrivalMs = 0;
    // Frames per second over the last full measuring window (about one
    // second of arrivals); 0 until a window is complete.
    double Fps = 0;
    // Frames a consumer (the live view, the recorder) left out, by the
    // consumer's name.
    std::map<std::string, std::uint64_t, std::less<>> Dropped;
};

// The host's steady clock in milliseconds, as the tally stamps arrivals.
std::int64_t SteadyMillis();

// A channel's frame rate as of now: its measured rate, or 0 when no frame
// came for longer than StaleAfterMs (a stopped channel shows as stopped).
inline constexpr std::int64_t StaleAfterMs = 2000;
double FpsNow(const ChannelFrames& channel, std::int64_t nowMs);

class EventTally {
public:
    struct Counted {
        std::uint64_t Ordinal = 0;    // 1 for the first event of its kind
        bool FirstOfChannel = false;  // first frame of its address
    };

    // Counts one received event (sound or not) and its failed checks, and
    // keeps a copy of a module description's text.
    Counted Record(const CheckedEvent& event);
    // The same, with the arrival time given (tests).
    Counted Record(const CheckedEvent& event, std::int64_t nowMs);

    // Counts frames of a channel that a consumer left out.
    void AddDropped(std::uint64_t address, std::string_view consumer, std::uint64_t count = 1);

    // Counts one failed check of the core itself (records it built, results
    // of the entry points, the callback's arguments).
    void AddFailure(std::string reason);

    std::uint64_t Failures() const;
    // The reasons of the first failed checks (at most KeptReasons).
    std::vector<std::string> FirstFailures() const;
    std::uint64_t Heartbeats() const;
    std::uint64_t EventsOfKind(std::uint64_t kind) const;
    std::map<std::uint64_t, ChannelFrames> Frames() const;
    // Events received, by Kind; log messages, by level.
    std::map<std::uint64_t, std::uint64_t> EventsByKind() const;
    std::map<int, std::uint64_t> LogMessagesByLevel() const;
    // The text of the last module description, empty when none came.
    std::string LastDescription() const;

    // The first log message of level 75 or above ("[75] text"), empty when
    // none came: what the module said went wrong first (later errors often
    // follow from it).
    std::string FirstError() const;
    // The end-of-run summary, one line per entry, without prefix; with
    // channelLines a line per channel address with its frame counts (left
    // out where a recordings table shows them).
    std::vector<std::string> Summary(bool channelLines = true) const;

private:
    static constexpr std::size_t KeptReasons = 10;

    mutable std::mutex Mutex;
    std::map<std::uint64_t, std::uint64_t> Kinds;  // Kind -> count
    std::map<int, std::uint64_t> LogLevels;
    std::map<std::uint64_t, ChannelFrames> Channels;
    std::uint64_t FailureCount = 0;
    std::uint64_t RejectedEvents = 0;
    std::vector<std::string> FirstReasons;
    std::string Description;
    std::string FirstErrorText;
    // The measuring window of each channel's frame rate.
    struct RateWindow {
        std::int64_t StartMs = 0;
        std::uint64_t Frames = 0;
    };
    std::map<std::uint64_t, RateWindow> Windows;
};

}  // namespace corvane::host

#endif  // CORVANE_HOST_CORE_EVENT_TALLY_H
