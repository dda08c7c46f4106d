#include "events/event_log.h"

#include "core/module_records.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

namespace corvane::host {
namespace {

std::int64_t NowUnixMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::string UtcText(std::int64_t unixMs) {
    std::int64_t seconds = unixMs / 1000;
    std::int64_t millis = unixMs % 1000;
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&t, &parts);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(millis));
    return text;
}

std::string EventLogTag(std::uint64_t kind) {
    switch (kind) {
    case KindLog:
        return "log";
    case KindDevice:
        return "device";
    case KindDescription:
        return "description";
    default:
        return "kind " + std::to_string(kind);
    }
}

std::string EventLog::Format(std::int64_t unixMs, std::string_view tag, std::string_view text) {
    std::string line = UtcText(unixMs);
    line.push_back(' ');
    line.append(tag);
    line.push_back(' ');
    line.reserve(line.size() + text.size());
    for (char c : text) {
        switch (c) {
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        case '\t':
            line += "\\t";
            break;
        case '\\':
            line += "\\\\";
            break;
        default:
            line.push_back(c);
        }
    }
    return line;
}

EventLog::~EventLog() { Close(); }

bool EventLog::Open(const std::string& path, std::string& error) {
    std::lock_guard lock(Mutex);
    if (File != nullptr) {
        std::fclose(File);
    }
    File = std::fopen(path.c_str(), "w");
    if (File == nullptr) {
        error = "cannot write the event log '" + path + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

void EventLog::Put(std::string_view tag, std::string_view text) {
    // The time is read under the lock, so that the file's times never go
    // back from one line to the next.
    std::lock_guard lock(Mutex);
    if (File == nullptr) {
        return;
    }
    std::string line = Format(NowUnixMs(), tag, text);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), File);
    std::fflush(File);
    ++Count;
}

void EventLog::Consume(const CheckedEvent& event) {
    if (!event.Text.empty()) {
        Xml(event.View.Kind, event.Text);
    }
}

void EventLog::Xml(std::uint64_t kind, std::string_view text) { Put(EventLogTag(kind), text); }

void EventLog::Note(std::string_view tag, std::string_view text) { Put(tag, text); }

void EventLog::Close() {
    std::lock_guard lock(Mutex);
    if (File != nullptr) {
        std::fclose(File);
        File = nullptr;
    }
}

std::uint64_t EventLog::Lines() const {
    std::lock_guard lock(Mutex);
    return Count;
}

}  // namespace corvane::host
