// event_consumer.h - EventConsumer, how a host tool takes received events.
//
// What a tool of the host implements to take the events the core receives:
// the recorder, the event log, the status line's device state, the live view
// and the broker bridge plug into the event sink through it.
//
// The sink calls Consume on the thread that posted the event, after the
// event was checked, counted and printed, consumers in the order they were
// handed to the sink. The event's record, text and data are valid only
// during the call: a consumer copies what it keeps and returns at once (a
// slow consumer holds up the module's thread).
#ifndef CORVANE_HOST_CORE_EVENT_CONSUMER_H
#define CORVANE_HOST_CORE_EVENT_CONSUMER_H

#include "core/event_check.h"

namespace corvane::host {

class EventConsumer {
public:
    virtual ~EventConsumer() = default;

    // Every received event, sound or not (event.Ok() tells).
    virtual void Consume(const CheckedEvent& event) = 0;
};

}  // namespace corvane::host

#endif  // CORVANE_HOST_CORE_EVENT_CONSUMER_H
