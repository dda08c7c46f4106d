/*
 * Takes the module's posted events and carries each one through checking, counting, console output
 * and the consumers, on the posting thread. Callback finds the installed sink and hands the event
 * to its Receive, which asks Shown whether the described line is news. Several threads can be in
 * Receive at once, so ShownMutex guards what Shown remembers, while the settings made by Configure
 * are read without a lock and must be in place before Install.
 */
#include "core/event_sink.h"

#include "core/device_signals.h"
#include "core/event_check.h"
#include "core/event_text.h"
#include "core/module_records.h"

#include <atomic>
#include <string>

namespace corvane::host {
namespace {

std::atomic<EventSink*> Installed{nullptr};

}  // namespace

std::int32_t EventSink::Receive(const void* event, std::uint64_t zero) {
    if (zero != 0) {
        const std::string reason =
            "callback's second argument is " + std::to_string(zero) + ", expected 0";
        Out.CheckFailed("callback", reason);
        Tally.AddFailure("callback: " + reason);
    }
    if (event == nullptr) {
        Out.CheckFailed("callback", "null event record");
        Tally.AddFailure("callback: null event record");
        return 1;
    }
    const CheckedEvent checked = CheckEvent(event);
    // The tally comes before the description, because the heartbeat number and the
    // first-of-channel mark in the line are taken from its result.
    const EventTally::Counted counted = Tally.Record(checked);
    const std::string what = KindName(checked.View.Kind);
    for (const std::string& reason : checked.Failures) {
        Out.CheckFailed(what, reason);
    }
    // Told before the level filter in Shown, so a message too low to print is announced too.
    if (Output != nullptr && checked.View.Kind == KindLog && checked.XmlParsed) {
        Output->ExpectLog(checked.Xml.LogText);
    }
    if (auto line = DescribeEvent(checked, counted)) {
        if (Shown(checked, *line)) {
            Out.Line(*line);
        }
    }
    for (EventConsumer* consumer : Consumers) {
        consumer->Consume(checked);
    }
    return checked.Ok() ? 0 : 1;
}

bool EventSink::Shown(const CheckedEvent& event, const std::string& line) {
    const std::uint64_t kind = event.View.Kind;
    if (kind == KindLog && event.XmlParsed) {
        return event.Xml.LogLevel >= LogLevel;
    }
    if (Verbose) {
        return true;
    }
    switch (kind) {
    case KindHeartbeat:
    case KindVideo:
    case KindAudio:
        return false;
    case KindDescription: {
        // The line without its byte count: the counts and versions.
        const std::string key = line.substr(0, line.rfind(" ("));
        std::lock_guard lock(ShownMutex);
        if (key == LastDescriptionLine) {
            return false;
        }
        LastDescriptionLine = key;
        return true;
    }
    case KindDevice: {
        const std::vector<DeviceSignal> signals = ReadDeviceSignals(event.Text);
        if (signals.empty()) {
            return true;  // a start-up report, or something the core does not read
        }
        bool changed = false;
        std::lock_guard lock(ShownMutex);
        // The loop runs to the end even after a change is found, since each state has to reach
        // Known for the next comparison.
        for (const DeviceSignal& signal : signals) {
            if (signal.What == DeviceSignal::Type::Temperature ||
                signal.What == DeviceSignal::Type::Fan ||
                signal.What == DeviceSignal::Type::StartUp) {
                changed = true;
                continue;
            }
            // A state not reported before counts as off: the reports of
            // every camera's "no loss, no motion" at start are no news.
            int& known = Known[{static_cast<int>(signal.What), signal.Device, signal.Number}];
            const int value = signal.Value != 0 ? 1 : 0;
            changed = changed || known != value;
            known = value;
        }
        return changed;
    }
    default:
        return true;
    }
}

std::int32_t EventSink::Callback(const void* event, std::uint64_t zero) {
    // The acquire load pairs with the release store in Install, so a thread that sees the sink
    // also sees the settings written before it was installed.
    EventSink* sink = Installed.load(std::memory_order_acquire);
    return sink != nullptr ? sink->Receive(event, zero) : 0;
}

void EventSink::Install(EventSink* sink) { Installed.store(sink, std::memory_order_release); }

}  // namespace corvane::host
