// event_sink.h - EventSink, the core's event callback.
//
// The core's event callback. The module calls it as callback(event, 0) from
// the core's threads and from the SDK's threads at the same time; each call
// checks the record, counts it, prints what it shows and answers 0 for a
// sound record and 1 for a record that failed a check. The record and its
// data are valid only during the call: nothing is kept that points into
// them. Each received event then goes to the consumers (the recorder, the
// event log, the status line's device state, ...), which the program hands
// over at construction.
#ifndef CORVANE_HOST_CORE_EVENT_SINK_H
#define CORVANE_HOST_CORE_EVENT_SINK_H

#include "core/console.h"
#include "core/event_consumer.h"
#include "core/event_tally.h"
#include "core/module_output.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace corvane::host {

class EventSink {
public:
    // REQUIRES: every consumer outlives the sink's installation.
    EventSink(Console& console, EventTally& tally, std::vector<EventConsumer*> consumers = {})
        : Out(console), Tally(tally), Consumers(std::move(consumers)) {}

    // What the console shows of the events (set before the sink is
    // installed): with verbose every event; otherwise no heartbeats, no
    // first-frame lines, a device event only when it changes what the core
    // knows (an alarm input, relay, video loss or motion state; temperature,
    // fan and start-up reports always) and a module description only when
    // its counts or versions change. Log messages below logLevel are not
    // printed. output, when set, is told every log message, so that its copy
    // on standard output is dropped.
    void Configure(bool verbose, int logLevel, ModuleOutput* output) {
        Verbose = verbose;
        LogLevel = logLevel;
        Output = output;
    }

    std::int32_t Receive(const void* event, std::uint64_t zero);

    // The function handed to the module in CoreInfo. It forwards to the
    // installed sink; with none installed it accepts and ignores the event.
    static std::int32_t Callback(const void* event, std::uint64_t zero);

    // REQUIRES: the sink outlives every call the module can still make (it
    // stays installed until the module is unloaded).
    static void Install(EventSink* sink);

private:
    // Whether the console shows the event (see Configure).
    bool Shown(const CheckedEvent& event, const std::string& line);

    Console& Out;
    EventTally& Tally;
    const std::vector<EventConsumer*> Consumers;
    bool Verbose = true;
    int LogLevel = 0;
    ModuleOutput* Output = nullptr;
    std::mutex ShownMutex;
    std::map<std::tuple<int, int, int>, int> Known;  // signal type, device, number -> value
    std::string LastDescriptionLine;
};

}  // namespace corvane::host

#endif  // CORVANE_HOST_CORE_EVENT_SINK_H
