#include "core/event_sink.h"

#include "core/event_check.h"
#include "core/event_text.h"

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
    const EventTally::Counted counted = Tally.Record(checked);
    const std::string what = KindName(checked.View.Kind);
    for (const std::string& reason : checked.Failures) {
        Out.CheckFailed(what, reason);
    }
    if (auto line = DescribeEvent(checked, counted)) {
        Out.Line(*line);
    }
    for (EventConsumer* consumer : Consumers) {
        consumer->Consume(checked);
    }
    return checked.Ok() ? 0 : 1;
}

std::int32_t EventSink::Callback(const void* event, std::uint64_t zero) {
    EventSink* sink = Installed.load(std::memory_order_acquire);
    return sink != nullptr ? sink->Receive(event, zero) : 0;
}

void EventSink::Install(EventSink* sink) { Installed.store(sink, std::memory_order_release); }

}  // namespace corvane::host
