/*
 * Keeps the running counters of received events behind one mutex and turns them into copies for
 * callers or into summary lines. Record is the main way in: it counts the event by kind, then its
 * failed checks, and then what its kind adds, such as log level, description text or channel
 * frames. AddFailure and AddDropped add what is found outside a record. The public readers lock
 * for themselves and the mutex is not recursive, so code already holding it must read the members
 * directly.
 */
#include "core/event_tally.h"

#include "core/module_records.h"

#include <chrono>
#include <cstdio>
#include <utility>

namespace corvane::host {

namespace {

// The frame rate is measured over windows of at least this length.
constexpr std::int64_t RateWindowMs = 1000;

}  // namespace

std::int64_t SteadyMillis() {
    // The steady clock does not jump when the system time is set, but its values mean something
    // only as differences from one another.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double FpsNow(const ChannelFrames& channel, std::int64_t nowMs) {
    // Fps changes only when a frame arrives, so without the age test a stopped channel would keep
    // its last rate. The limit itself still counts as live: with the last frame at 1000, the rate
    // holds at 3000 and is 0 from 3001.
    if (channel.LastArrivalMs == 0 || nowMs - channel.LastArrivalMs > StaleAfterMs) {
        return 0;
    }
    return channel.Fps;
}

EventTally::Counted EventTally::Record(const CheckedEvent& event) {
    // Only the frame branch uses the arrival time, so other kinds pass 0 and spare the clock call.
    const bool frame = event.View.Kind == KindVideo || event.View.Kind == KindAudio;
    return Record(event, frame ? SteadyMillis() : 0);
}

EventTally::Counted EventTally::Record(const CheckedEvent& event, std::int64_t nowMs) {
    const EventView& v = event.View;
    Counted counted;
    std::lock_guard lock(Mutex);
    // The increment and the rest of the update share one lock, so two threads posting the same
    // kind cannot get the same ordinal.
    counted.Ordinal = ++Kinds[v.Kind];
    if (!event.Ok()) {
        // Counts the event once, while FailureCount grows by each reason: an event with three
        // failed checks adds 1 here and 3 there. Reasons past KeptReasons are counted but their
        // text is not stored.
        ++RejectedEvents;
        for (const std::string& reason : event.Failures) {
            ++FailureCount;
            if (FirstReasons.size() < KeptReasons) {
                FirstReasons.push_back(KindName(v.Kind) + ": " + reason);
            }
        }
    }
    if (v.Kind == KindLog && event.XmlParsed) {
        ++LogLevels[event.Xml.LogLevel];
        // The stored text starts with the level in brackets, so it is not empty once set, even for
        // a message without text, and later errors cannot replace it.
        if (event.Xml.LogLevel >= 75 && FirstErrorText.empty()) {
            FirstErrorText = "[" + std::to_string(event.Xml.LogLevel) + "] " + event.Xml.LogText;
        }
    }
    if (v.Kind == KindDescription && !event.Text.empty()) {
        // Text is a view that ends with the callback, so the characters are copied. A description
        // that failed a check is kept as well, as long as it has text.
        Description.assign(event.Text);
    }
    if (v.Kind == KindVideo || v.Kind == KindAudio) {
        auto [it, inserted] = Channels.try_emplace(v.Address);
        ChannelFrames& c = it->second;
        ++c.Frames;
        if (v.FrameClass == 1) {
            ++c.KeyFrames;
        }
        c.Bytes += v.Length;
        // Stored relative to CodePesBase, the same form that the first-frame line prints.
        c.LastFrameCode = v.Code - CodePesBase;
        c.LastArrivalMs = nowMs;
        RateWindow& w = Windows[v.Address];
        // A StartMs of 0 means that no window is open yet, which also covers a channel entry that
        // AddDropped created before a frame was recorded.
        if (inserted || w.StartMs == 0) {
            w = {nowMs, 0};
        } else if (nowMs - w.StartMs >= RateWindowMs) {
            // The rate divides by the time that really passed, not by the nominal window. With
            // frames every 40 ms from 5000, the window holds 25 frames when the one at 6000
            // arrives, giving 25 * 1000 / 1000 = 25 fps. That frame closes the window and is then
            // counted as the first of the next, so it is not counted twice.
            c.Fps = static_cast<double>(w.Frames) * 1000.0 / static_cast<double>(nowMs - w.StartMs);
            w = {nowMs, 0};
        }
        ++w.Frames;
        counted.FirstOfChannel = inserted;
    }
    return counted;
}

void EventTally::AddDropped(std::uint64_t address, std::string_view consumer, std::uint64_t count) {
    std::lock_guard lock(Mutex);
    std::map<std::string, std::uint64_t, std::less<>>& dropped = Channels[address].Dropped;
    // The map's transparent comparison lets the view be looked up as it is; a string is built only
    // for a consumer's first drop on this channel.
    auto it = dropped.find(consumer);
    if (it == dropped.end()) {
        it = dropped.emplace(std::string(consumer), 0).first;
    }
    it->second += count;
}

void EventTally::AddFailure(std::string reason) {
    std::lock_guard lock(Mutex);
    ++FailureCount;
    if (FirstReasons.size() < KeptReasons) {
        FirstReasons.push_back(std::move(reason));
    }
}

std::uint64_t EventTally::Failures() const {
    std::lock_guard lock(Mutex);
    return FailureCount;
}

// Takes no lock here, because EventsOfKind does and a second lock on the same thread would
// deadlock.
std::uint64_t EventTally::Heartbeats() const { return EventsOfKind(KindHeartbeat); }

std::uint64_t EventTally::EventsOfKind(std::uint64_t kind) const {
    std::lock_guard lock(Mutex);
    auto it = Kinds.find(kind);
    return it == Kinds.end() ? 0 : it->second;
}

std::map<std::uint64_t, ChannelFrames> EventTally::Frames() const {
    std::lock_guard lock(Mutex);
    // Returns a copy made under the lock, so the caller can walk it while other threads go on
    // recording.
    return Channels;
}

std::vector<std::string> EventTally::FirstFailures() const {
    std::lock_guard lock(Mutex);
    return FirstReasons;
}

std::map<std::uint64_t, std::uint64_t> EventTally::EventsByKind() const {
    std::lock_guard lock(Mutex);
    return Kinds;
}

std::map<int, std::uint64_t> EventTally::LogMessagesByLevel() const {
    std::lock_guard lock(Mutex);
    return LogLevels;
}

std::string EventTally::LastDescription() const {
    std::lock_guard lock(Mutex);
    return Description;
}

std::string EventTally::FirstError() const {
    std::lock_guard lock(Mutex);
    return FirstErrorText;
}

std::vector<std::string> EventTally::Summary(bool channelLines) const {
    // Held until the end, so that the totals, channel lines and reasons all describe the same
    // moment.
    std::lock_guard lock(Mutex);
    std::vector<std::string> lines;
    std::uint64_t total = 0;
    std::string kinds;
    for (const auto& [kind, count] : Kinds) {
        total += count;
        kinds += (kinds.empty() ? "" : ", ") + KindName(kind) + " " + std::to_string(count);
    }
    lines.push_back("events: " + std::to_string(total) + (kinds.empty() ? "" : " (" + kinds + ")"));
    // Looked up in the map directly, since Heartbeats would try to take the mutex that is already
    // held.
    auto hb = Kinds.find(KindHeartbeat);
    lines.push_back("heartbeats: " + std::to_string(hb == Kinds.end() ? 0 : hb->second));
    if (!LogLevels.empty()) {
        std::string levels;
        // Walks the map backwards to put the highest level first, for example "[75] 1, [25] 4".
        for (auto it = LogLevels.rbegin(); it != LogLevels.rend(); ++it) {
            levels += (levels.empty() ? "" : ", ") + std::string("[") + std::to_string(it->first) +
                      "] " + std::to_string(it->second);
        }
        lines.push_back("log messages by level: " + levels);
    }
    lines.push_back("module description: " + (Description.empty()
                                                  ? std::string("none received")
                                                  : std::to_string(Description.size()) + " bytes"));
    if (Channels.empty()) {
        lines.push_back("frames: none");
    } else if (!channelLines) {
        std::uint64_t frames = 0;
        for (const auto& [address, c] : Channels) {
            frames += c.Frames;
        }
        lines.push_back("frames: " + std::to_string(frames) + " on " +
                        std::to_string(Channels.size()) + " channel" +
                        (Channels.size() == 1 ? "" : "s"));
    }
    for (const auto& [address, c] : Channels) {
        if (!channelLines) {
            break;
        }
        const unsigned code = AddressChannelCode(address);
        char buf[192];
        std::snprintf(buf, sizeof buf,
                      "frames 0x%llx (device %u %s channel %u): %llu (%llu key), %llu bytes, "
                      "frame code %llu",
                      static_cast<unsigned long long>(address), AddressDevice(address),
                      ChannelCodeIsAudio(code) ? "audio" : "video", ChannelCodeNumber(code),
                      static_cast<unsigned long long>(c.Frames),
                      static_cast<unsigned long long>(c.KeyFrames),
                      static_cast<unsigned long long>(c.Bytes),
                      static_cast<unsigned long long>(c.LastFrameCode));
        lines.emplace_back(buf);
    }
    lines.push_back("check failures: " + std::to_string(FailureCount) +
                    (RejectedEvents > 0 ? " (in " + std::to_string(RejectedEvents) + " events)"
                                        : std::string()));
    for (const std::string& reason : FirstReasons) {
        lines.push_back("  " + reason);
    }
    // FirstReasons stops at KeptReasons while the count goes on, so 14 failures list 10 reasons
    // and then "... and 4 more".
    if (FailureCount > FirstReasons.size()) {
        lines.push_back("  ... and " + std::to_string(FailureCount - FirstReasons.size()) +
                        " more");
    }
    return lines;
}

}  // namespace corvane::host
