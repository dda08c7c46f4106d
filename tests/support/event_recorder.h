// event_recorder.h - a stand-in for the core's event callback in tests.
//
// Install() makes the recorder the target of a C callback function
// (Callback) that a test hands to Load through CoreInfo. Every HostEvent is
// captured as its 224 bytes plus a copy of its XML text (XML events) or
// payload (others), so that tests can look at them after the posting
// returned. Thread-safe: the module enters the callback from many threads.
#ifndef CORVANE_TESTS_SUPPORT_EVENT_RECORDER_H
#define CORVANE_TESTS_SUPPORT_EVENT_RECORDER_H

#include <tinyxml.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/host_records.h"

namespace corvane_test {

struct RecordedEvent {
    std::array<std::uint8_t, sizeof(HostEvent)> bytes{};
    HostEvent record{};           // the same bytes as a record (Data points nowhere useful later)
    std::string text;             // XML events: the Length bytes at Data; else the payload bytes
    bool nul_terminated = false;  // XML events: Data[Length] was NUL

    bool IsXml() const { return record.Code == CodeXmlEvent; }
};

// A log message as the core received it.
struct LoggedMessage {
    int level = -1;
    std::string text;
};

class EventRecorder {
public:
    EventRecorder() = default;
    ~EventRecorder() { Uninstall(); }
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    // Routes Callback to this recorder.
    void Install() { Active().store(this); }
    void Uninstall() {
        EventRecorder* self = this;
        Active().compare_exchange_strong(self, nullptr);
    }

    // The function to put into CoreInfo::EventCallback.
    static std::int32_t Callback(const HostEvent* event, std::uint64_t reserved) {
        EventRecorder* r = Active().load();
        return r != nullptr ? r->Record(event, reserved) : 0;
    }

    // What Callback answers (0 = accepted).
    void SetResult(std::int32_t result) { result_.store(result); }

    std::vector<RecordedEvent> Events() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    std::size_t Count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_.size();
    }
    std::vector<RecordedEvent> OfKind(std::uint64_t kind) const {
        std::vector<RecordedEvent> out;
        for (auto& e : Events())
            if (e.record.Kind == kind) out.push_back(e);
        return out;
    }
    // The log_msg events, parsed.
    std::vector<LoggedMessage> Logs() const {
        std::vector<LoggedMessage> out;
        for (auto& e : OfKind(KindLogMessage)) {
            TiXmlDocument doc;
            doc.Parse(e.text.c_str());
            LoggedMessage m;
            if (const TiXmlElement* root = doc.RootElement()) {
                root->QueryIntAttribute("level", &m.level);
                if (const char* t = root->GetText()) m.text = t;
            }
            out.push_back(m);
        }
        return out;
    }
    std::vector<std::string> LogTexts() const {
        std::vector<std::string> out;
        for (auto& m : Logs()) out.push_back(m.text);
        return out;
    }
    // True when some event was non-zero in second argument (must never be).
    bool SawNonZeroReserved() const { return non_zero_reserved_.load(); }

    // Waits until at least n events arrived; false after the real-time
    // limit (a safety net against a hang, not a timing check).
    bool WaitForCount(std::size_t n,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return arrived_.wait_for(lock, limit, [&] { return events_.size() >= n; });
    }

    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.clear();
    }

private:
    static std::atomic<EventRecorder*>& Active() {
        static std::atomic<EventRecorder*> active{nullptr};
        return active;
    }

    std::int32_t Record(const HostEvent* event, std::uint64_t reserved) {
        if (reserved != 0) non_zero_reserved_.store(true);
        RecordedEvent r;
        std::memcpy(r.bytes.data(), event, sizeof(HostEvent));
        std::memcpy(&r.record, event, sizeof(HostEvent));
        if (event->Data != nullptr && event->Length > 0) {
            const char* data = static_cast<const char*>(event->Data);
            r.text.assign(data, event->Length);
            if (event->Code == CodeXmlEvent) r.nul_terminated = data[event->Length] == '\0';
        } else if (event->Data != nullptr && event->Code == CodeXmlEvent) {
            r.nul_terminated = static_cast<const char*>(event->Data)[0] == '\0';
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(std::move(r));
        }
        arrived_.notify_all();
        return result_.load();
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<RecordedEvent> events_;
    std::atomic<std::int32_t> result_{0};
    std::atomic<bool> non_zero_reserved_{false};
};

}  // namespace corvane_test

#endif  // CORVANE_TESTS_SUPPORT_EVENT_RECORDER_H
