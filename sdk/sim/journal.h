// The call journal: one line per SDK call, kept in process (a bounded
// window of the latest lines) and optionally written to a file.
// Thread-safe; lines of concurrent calls never interleave.
#ifndef SDVR_SIM_JOURNAL_H
#define SDVR_SIM_JOURNAL_H

#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace sdvr_sim {

class Journal {
public:
    explicit Journal(std::size_t capacity);
    ~Journal();
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

    // Appends one line (without its line break) and flushes it to the file.
    void Write(const std::string &line);
    std::size_t Size() const;
    uint64_t Total() const;
    std::optional<std::string> Line(std::size_t index) const;
    void Clear();
    // Writes to the file from now on, truncating it; an empty path stops
    // writing to a file. False when the file cannot be opened (the journal
    // then writes to no file).
    bool SetFile(const std::string &path);
    std::string FilePath() const;

private:
    mutable std::mutex mutex_;
    std::size_t capacity_;
    std::deque<std::string> lines_;
    uint64_t total_ = 0;
    std::FILE *file_ = nullptr;
    std::string path_;
};

}  // namespace sdvr_sim

#endif  // SDVR_SIM_JOURNAL_H
