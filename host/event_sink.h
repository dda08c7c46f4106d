// The core's event callback. The module calls it as callback(event, 0) from
// the core's threads and from the SDK's threads at the same time; each call
// checks the record, counts it, prints what it shows and answers 0 for a
// sound record and 1 for a record that failed a check. The record and its
// data are valid only during the call: nothing is kept that points into
// them. Sound frames go to the recorder (which copies them), XML events to
// the event log, device events to the device state of the status line.
#ifndef CORVANE_HOST_EVENT_SINK_H
#define CORVANE_HOST_EVENT_SINK_H

#include "console.h"
#include "device_signals.h"
#include "event_log.h"
#include "event_tally.h"
#include "host_records.h"
#include "recorder.h"

#include <cstdint>

namespace corvane::host {

// Where received events go besides the tally and the console; each may be
// null. They must outlive the sink's installation.
struct EventOutputs {
    Recorder* Frames = nullptr;
    EventLog* Log = nullptr;
    DeviceState* State = nullptr;
};

class EventSink {
public:
    EventSink(Console& console, EventTally& tally, EventOutputs outputs = {})
        : Out(console), Tally(tally), Outputs(outputs) {}

    std::int32_t Receive(const void* event, std::uint64_t zero);

    // The function handed to the module in CoreInfo. It forwards to the
    // installed sink; with none installed it accepts and ignores the event.
    static std::int32_t Callback(const void* event, std::uint64_t zero);

    // REQUIRES: the sink outlives every call the module can still make (it
    // stays installed until the module is unloaded).
    static void Install(EventSink* sink);

private:
    Console& Out;
    EventTally& Tally;
    EventOutputs Outputs;
};

}  // namespace corvane::host

#endif  // CORVANE_HOST_EVENT_SINK_H
