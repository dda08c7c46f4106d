// journal.h - Journal, the call journal.
//
// The call journal: one line per SDK call, kept in process (a bounded
// window of the latest lines) and optionally written to a file.
// Thread-safe; lines of concurrent calls never interleave.
//
// The journal can be switched off: it then keeps and writes nothing, and
// the calls format no line (they ask On() first), so that a run that needs
// no journal pays nothing for it.
#ifndef SDVR_SIM_CALLS_JOURNAL_H
#define SDVR_SIM_CALLS_JOURNAL_H

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sdvr_sim {

class Journal {
public:
    explicit Journal(std::size_t capacity);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Appends one line (without its line break) and flushes it to the file;
    // nothing while the journal is off.
    void Write(const std::string& line) { Write(std::string(line)); }
    // The same, taking the text over (no copy).
    void Write(std::string&& line);
    // On at construction.
    void Enable(bool on) { on_.store(on, std::memory_order_relaxed); }
    bool On() const { return on_.load(std::memory_order_relaxed); }
    std::size_t Size() const;
    uint64_t Total() const;
    std::optional<std::string> Line(std::size_t index) const;
    void Clear();
    // Writes to the file from now on, truncating it; an empty path stops
    // writing to a file. False when the file cannot be opened (the journal
    // then writes to no file).
    bool SetFile(const std::string& path);
    std::string FilePath() const;

private:
    std::atomic<bool> on_{true};
    mutable std::mutex mutex_;
    std::size_t capacity_;
    // The kept lines, oldest at first_ once the window is full.
    std::vector<std::string> lines_;
    std::size_t first_ = 0;
    uint64_t total_ = 0;
    std::FILE* file_ = nullptr;
    std::string path_;
};

}  // namespace sdvr_sim

#endif  // SDVR_SIM_CALLS_JOURNAL_H
