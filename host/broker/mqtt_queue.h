// mqtt_queue.h - MqttQueue, the broker bridge's bounded outgoing queue.
//
// The broker bridge's outgoing queue: what the module's threads hand the
// bridge, waiting for the bridge's own thread to send it.
//
// Two sorts of message:
// - states (retained topics: availability, motion, alarms, relays, ...):
//   the last payload of every state topic is kept for as long as the queue
//   lives, and a topic waits in the queue once, however often it changed,
//   with its latest payload; on a new connection every state is sent again
//   (Resend), the availability topic first. States are never dropped: there
//   are as many as there are topics, not events.
// - events (non-retained: the events' JSON, fans, errors, stats): kept in
//   order up to a number of messages and of bytes; past either, the oldest
//   event waiting is dropped and counted.
//
// Every member may be called from any thread at the same time. Put and
// State take the queue's lock for a few list operations and never wait for
// the network; they then call the wake function (given at construction) so
// that the sending thread looks at the queue.
#ifndef CORVANE_HOST_BROKER_MQTT_QUEUE_H
#define CORVANE_HOST_BROKER_MQTT_QUEUE_H

#include "broker/mqtt_messages.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane::host {

class MqttQueue {
public:
    struct Counts {
        std::uint64_t Queued = 0;   // events and state changes handed in
        std::uint64_t Dropped = 0;  // events dropped because the queue was full
        std::size_t Waiting = 0;    // messages waiting now
        std::size_t WaitingBytes = 0;
    };

    // firstTopic is sent first by Resend (the availability topic). wake may
    // be empty.
    MqttQueue(std::size_t maxEvents, std::size_t maxBytes, std::string firstTopic,
              std::function<void()> wake = {});

    // A non-retained message.
    void Put(std::string topic, std::string payload);
    // A retained state: its latest payload.
    void State(const std::string& topic, std::string payload);

    // The next message to send, oldest first; none when nothing waits.
    std::optional<MqttMessage> Next();
    // A message Next gave that could not be sent (the connection broke)
    // waits again at the head: an event in its place (dropped instead when
    // the queue filled up meanwhile), a state with the others.
    void Requeue(MqttMessage message);
    // Every state known waits again (first topic first, then in the order
    // the topics first appeared), before the events that wait.
    void Resend();

    // The latest payload of a state, empty when none.
    std::string StateOf(const std::string& topic) const;
    Counts Now() const;

private:
    struct Entry {
        bool IsState = false;
        std::string Topic;
        std::string Payload;  // events only; a state's is in States
    };
    struct StateValue {
        std::string Payload;
        bool Waiting = false;
        std::size_t Order = 0;
    };

    // REQUIRES: Mutex held.
    void DropForRoom(std::size_t bytes);

    const std::size_t MaxEvents;
    const std::size_t MaxBytes;
    const std::string FirstTopic;
    const std::function<void()> Wake;

    mutable std::mutex Mutex;
    std::deque<Entry> Waiting;
    std::map<std::string, StateValue> States;
    std::size_t Events = 0;      // event entries in Waiting
    std::size_t EventBytes = 0;  // their topics and payloads
    std::uint64_t QueuedCount = 0;
    std::uint64_t DroppedCount = 0;
};

}  // namespace corvane::host

#endif  // CORVANE_HOST_BROKER_MQTT_QUEUE_H
