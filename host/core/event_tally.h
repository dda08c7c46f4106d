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
#include <vector>

namespace corvane::host {

struct ChannelFrames {
    std::uint64_t Frames = 0;
    std::uint64_t KeyFrames = 0;  // FrameClass 1
    std::uint64_t Bytes = 0;
    std::uint64_t LastFrameCode = 0;
};

class EventTally {
public:
    struct Counted {
        std::uint64_t Ordinal = 0;    // 1 for the first event of its kind
        bool FirstOfChannel = false;  // first frame of its address
    };

    // Counts one received event (sound or not) and its failed checks, and
    // keeps a copy of a module description's text.
    Counted Record(const CheckedEvent& event);

    // Counts one failed check of the core itself (records it built, results
    // of the entry points, the callback's arguments).
    void AddFailure(std::string reason);

    std::uint64_t Failures() const;
    // The reasons of the first failed checks (at most KeptReasons).
    std::vector<std::string> FirstFailures() const;
    std::uint64_t Heartbeats() const;
    std::uint64_t EventsOfKind(std::uint64_t kind) const;
    std::map<std::uint64_t, ChannelFrames> Frames() const;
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
};

}  // namespace corvane::host

#endif  // CORVANE_HOST_CORE_EVENT_TALLY_H
