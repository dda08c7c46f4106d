// event_log.h - EventLog, the run's event log file.
//
// The run's event log: a text file with one line per XML event the module
// posted (log messages, device events, module descriptions), in the order
// the core received them, and one line per message the core sent from its
// script, so that cause and effect read in order:
//
//   2026-12-22T19:30:04.512Z device <?xml ?><Qvor><Devices ID="2555904">...
//   2026-12-22T19:30:05.001Z script at 5.0 s: command alarm-response.xml (412 bytes)
//
// The time is the core's UTC clock when the event arrived (the events carry
// the module's own Time and Milliseconds inside). Texts are written as
// received; a line break, carriage return or tab inside a text is written as
// \n, \r or \t and a backslash as \\, so every entry stays one line.
//
// Threads: every member may be called from any thread; each entry is one
// write of a whole line, so the file holds every line that came before a
// crash, and a line that cannot be written whole (a full disk) is left out
// entirely and counted.
#ifndef CORVANE_HOST_EVENTS_EVENT_LOG_H
#define CORVANE_HOST_EVENTS_EVENT_LOG_H

#include "core/event_consumer.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace corvane::host {

class EventLog : public EventConsumer {
public:
    EventLog() = default;
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // On success opens path for this run and returns true. A log an earlier
    // run left at path (not empty) is first renamed beside it, by the UTC
    // time it was last written (events-20261226T014605Z.log, with -2, -3, ...
    // when that name is taken), so that no run's log is lost; the new name is
    // then in KeptAside(). On failure returns false and sets error; later
    // entries are then dropped.
    bool Open(const std::string& path, std::string& error);
    // Where Open put an earlier run's log; empty when there was none.
    std::string KeptAside() const;

    // One XML event of the given HostEvent kind (4, 64 or 256).
    void Xml(std::uint64_t kind, std::string_view text);
    // Writes the event's XML text, when it carries one, as Xml does.
    void Consume(const CheckedEvent& event) override;
    // One line of the core's own ("script", ...).
    void Note(std::string_view tag, std::string_view text);

    void Close();
    std::uint64_t Lines() const;
    // Entries that could not be written (a full disk, say).
    std::uint64_t LostLines() const;

    // The line for an entry at unixMs (no line break).
    static std::string Format(std::int64_t unixMs, std::string_view tag, std::string_view text);

private:
    void Put(std::string_view tag, std::string_view text);

    mutable std::mutex Mutex;
    int Fd = -1;
    std::string Kept;
    std::uint64_t Size = 0;  // bytes of whole lines in the file
    std::uint64_t Count = 0;
    std::uint64_t Lost = 0;
};

// "log", "device", "description" for the XML kinds; "kind N" otherwise.
std::string EventLogTag(std::uint64_t kind);

// 2026-12-22T19:30:04.512Z
std::string UtcText(std::int64_t unixMs);

}  // namespace corvane::host

#endif  // CORVANE_HOST_EVENTS_EVENT_LOG_H
