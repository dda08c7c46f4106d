/*
 * Holds outgoing messages under one mutex. Events sit in Waiting with their payload, while a state
 * sits there as a bare topic whose payload Next looks up in States. Put and State add at the back,
 * Next takes from the front, and Requeue and Resend put back at the front. Events and EventBytes
 * cover event entries alone and must change with every one added or removed.
 */
#include "broker/mqtt_queue.h"

#include <algorithm>
#include <utility>

namespace corvane::host {

// A maxEvents of 0 is raised to 1, so an event that fits maxBytes can still wait.
MqttQueue::MqttQueue(std::size_t maxEvents, std::size_t maxBytes, std::string firstTopic,
                     std::function<void()> wake)
    : MaxEvents(std::max<std::size_t>(maxEvents, 1)),
      MaxBytes(maxBytes),
      FirstTopic(std::move(firstTopic)),
      Wake(std::move(wake)) {}

void MqttQueue::DropForRoom(std::size_t bytes) {
    auto it = Waiting.begin();
    // Ends at zero events at the latest, where there is room because Put has already refused
    // anything above MaxBytes. The iterator needn't go back to the start, as only states lie
    // behind it.
    while (Events > 0 && (Events + 1 > MaxEvents || EventBytes + bytes > MaxBytes)) {
        while (it != Waiting.end() && it->IsState) {
            ++it;
        }
        if (it == Waiting.end()) {
            break;
        }
        --Events;
        EventBytes -= it->Topic.size() + it->Payload.size();
        ++DroppedCount;
        it = Waiting.erase(it);
    }
}

void MqttQueue::Put(std::string topic, std::string payload) {
    {
        std::lock_guard lock(Mutex);
        ++QueuedCount;
        const std::size_t bytes = topic.size() + payload.size();
        if (bytes > MaxBytes) {
            ++DroppedCount;  // larger than the whole queue: never sent
            return;
        }
        DropForRoom(bytes);
        Waiting.push_back({false, std::move(topic), std::move(payload)});
        ++Events;
        EventBytes += bytes;
    }
    // Called with the lock released: the mutex isn't recursive, so a wake function that uses the
    // queue would deadlock.
    if (Wake) {
        Wake();
    }
}

void MqttQueue::State(const std::string& topic, std::string payload) {
    {
        std::lock_guard lock(Mutex);
        ++QueuedCount;
        auto [it, inserted] = States.try_emplace(topic);
        StateValue& state = it->second;
        if (inserted) {
            // The new topic is already counted, so orders start at 1 and leave 0 to FirstTopic in
            // Resend.
            state.Order = States.size();
        }
        state.Payload = std::move(payload);
        if (!state.Waiting) {
            state.Waiting = true;
            Waiting.push_back({true, topic, {}});
        }
    }
    if (Wake) {
        Wake();
    }
}

std::optional<MqttMessage> MqttQueue::Next() {
    std::lock_guard lock(Mutex);
    while (!Waiting.empty()) {
        Entry entry = std::move(Waiting.front());
        Waiting.pop_front();
        if (!entry.IsState) {
            --Events;
            EventBytes -= entry.Topic.size() + entry.Payload.size();
            return MqttMessage{std::move(entry.Topic), std::move(entry.Payload), false};
        }
        auto it = States.find(entry.Topic);
        if (it == States.end() || !it->second.Waiting) {
            continue;  // sent by a Resend in the meantime
        }
        // Cleared before the message is sent, so a change made during the send queues the topic
        // again.
        it->second.Waiting = false;
        return MqttMessage{std::move(entry.Topic), it->second.Payload, true};
    }
    return std::nullopt;
}

void MqttQueue::Requeue(MqttMessage message) {
    std::lock_guard lock(Mutex);
    if (message.Retained) {
        auto it = States.find(message.Topic);
        // The message's own payload is ignored: States holds the latest, and a topic already
        // waiting needs no second entry.
        if (it != States.end() && !it->second.Waiting) {
            it->second.Waiting = true;
            Waiting.push_front({true, std::move(message.Topic), {}});
        }
        return;
    }
    const std::size_t bytes = message.Topic.size() + message.Payload.size();
    if (Events + 1 > MaxEvents || EventBytes + bytes > MaxBytes) {
        ++DroppedCount;  // the oldest of all: it goes first
        return;
    }
    Waiting.push_front({false, std::move(message.Topic), std::move(message.Payload)});
    ++Events;
    EventBytes += bytes;
}

void MqttQueue::Resend() {
    {
        std::lock_guard lock(Mutex);
        std::erase_if(Waiting, [](const Entry& e) { return e.IsState; });
        std::vector<std::pair<std::size_t, const std::string*>> order;
        for (auto& [topic, state] : States) {
            state.Waiting = true;
            order.emplace_back(topic == FirstTopic ? 0 : state.Order, &topic);
        }
        std::sort(order.begin(), order.end());
        // Each push goes to the front, so the sorted list is walked backwards: orders 0, 1, 3 are
        // pushed as 3, 1, 0.
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            Waiting.push_front({true, *it->second, {}});
        }
    }
    if (Wake) {
        Wake();
    }
}

std::string MqttQueue::StateOf(const std::string& topic) const {
    std::lock_guard lock(Mutex);
    auto it = States.find(topic);
    return it == States.end() ? std::string() : it->second.Payload;
}

MqttQueue::Counts MqttQueue::Now() const {
    std::lock_guard lock(Mutex);
    Counts c;
    c.Queued = QueuedCount;
    c.Dropped = DroppedCount;
    // Counts states and events together, while WaitingBytes covers events alone.
    c.Waiting = Waiting.size();
    c.WaitingBytes = EventBytes;
    return c;
}

}  // namespace corvane::host
