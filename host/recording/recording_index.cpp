/*
 * Turns each entry into one text line and appends it to a file by way of a queue in memory. Append
 * puts the line at the back, Retry hands lines to WriteLine from the front, and a line leaves the
 * queue after its write succeeds. The file therefore keeps the order of the calls, and a line that
 * fails holds back those behind it. The destructor makes a last attempt before it closes the file.
 */
#include "recording/recording_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace corvane::host {
namespace {

// 2026-12-26T01:46:05.120Z
std::string Utc(std::int64_t unixMs) {
    // 5120 ms splits into 5 seconds and 120 ms and gives 1970-01-01T00:00:05.120Z.
    const std::time_t seconds = static_cast<std::time_t>(unixMs / 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(unixMs % 1000));
    return text;
}

}  // namespace

std::string IndexLine(const IndexEntry& e) {
    return e.Channel + ' ' + Utc(e.StartMs) + ' ' + Utc(e.EndMs) + ' ' + std::to_string(e.Frames) +
           ' ' + std::to_string(e.Bytes) + ' ' + e.File;
}

RecordingIndex::~RecordingIndex() {
    Retry();
    if (Fd >= 0) {
        ::fdatasync(Fd);
        ::close(Fd);
    }
}

void RecordingIndex::Open(const std::string& path) { FilePath = path; }

bool RecordingIndex::WriteLine(const std::string& line) {
    // A failed open leaves Fd at -1, so the next line tries the open again.
    if (Fd < 0) {
        Fd = ::open(FilePath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (Fd < 0) {
            Errno = errno;
            return false;
        }
    }
    // The size before the write is the length to return to if the line breaks off halfway.
    struct stat st {};
    const bool sized = ::fstat(Fd, &st) == 0;
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(Fd, line.data() + done, line.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            Errno = errno;
            if (done > 0 && sized) {
                // Part of the line went out: cut it off again.
                ::ftruncate(Fd, st.st_size);
            }
            return false;
        }
        // A short write is no error: the loop goes on with the bytes that remain.
        done += static_cast<std::size_t>(n);
    }
    ++Lines;
    return true;
}

bool RecordingIndex::Retry() {
    while (!Pending.empty()) {
        if (!WriteLine(Pending.front())) {
            return false;
        }
        Pending.pop_front();
    }
    return true;
}

bool RecordingIndex::Append(const IndexEntry& entry) {
    Pending.push_back(IndexLine(entry) + '\n');
    if (Pending.size() > MaxPending) {
        Pending.pop_front();
    }
    return Retry();
}

}  // namespace corvane::host
