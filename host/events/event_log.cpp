#include "events/event_log.h"

#include "core/module_records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace corvane::host {
namespace {

std::int64_t NowUnixMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The name an earlier run's log at path is kept under: its stem, the UTC
// time it was last written and its extension, with -2, -3, ... while that
// name is taken.
std::string KeptName(const std::string& path, std::time_t written) {
    std::tm utc{};
    gmtime_r(&written, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    const std::filesystem::path original(path);
    const std::string base = (original.parent_path() / original.stem()).string() + "-" + stamp;
    const std::string extension = original.extension().string();
    std::string name = base + extension;
    for (int n = 2; ::access(name.c_str(), F_OK) == 0; ++n) {
        name = base + "-" + std::to_string(n) + extension;
    }
    return name;
}

// Renames a log an earlier run left at path (not empty) aside. Returns false
// with error set when it is there but cannot be moved: the run must not
// write over it.
bool KeepEarlierLog(const std::string& path, std::string& kept, std::string& error) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) {
        return true;
    }
    const std::string name = KeptName(path, info.st_mtime);
    if (::rename(path.c_str(), name.c_str()) != 0) {
        if (errno == ENOENT) {
            return true;  // another run sharing the folder kept it meanwhile
        }
        error = "cannot keep the earlier event log '" + path + "' as '" + name +
                "': " + std::strerror(errno);
        return false;
    }
    kept = name;
    return true;
}

}  // namespace

std::string EventLog::KeptAside() const {
    std::lock_guard lock(Mutex);
    return Kept;
}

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
    if (Fd >= 0) {
        ::close(Fd);
        Fd = -1;
    }
    Kept.clear();
    if (!KeepEarlierLog(path, Kept, error)) {
        return false;
    }
    Fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (Fd < 0) {
        error = "cannot write the event log '" + path + "': " + std::strerror(errno);
        return false;
    }
    Size = 0;
    return true;
}

void EventLog::Put(std::string_view tag, std::string_view text) {
    // The time is read under the lock, so that the file's times never go
    // back from one line to the next.
    std::lock_guard lock(Mutex);
    if (Fd < 0) {
        return;
    }
    std::string line = Format(NowUnixMs(), tag, text);
    line.push_back('\n');
    // One write per line, straight to the file: a crash keeps every line
    // written before it. A line that does not fit (a full disk) is cut off
    // again, so the file holds whole lines only.
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(Fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (done > 0) {
                ::ftruncate(Fd, static_cast<off_t>(Size));
                ::lseek(Fd, static_cast<off_t>(Size), SEEK_SET);
            }
            ++Lost;
            return;
        }
        done += static_cast<std::size_t>(n);
    }
    Size += line.size();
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
    if (Fd >= 0) {
        ::fdatasync(Fd);
        ::close(Fd);
        Fd = -1;
    }
}

std::uint64_t EventLog::LostLines() const {
    std::lock_guard lock(Mutex);
    return Lost;
}

std::uint64_t EventLog::Lines() const {
    std::lock_guard lock(Mutex);
    return Count;
}

}  // namespace corvane::host
