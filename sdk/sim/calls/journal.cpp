/*
 * Keeps the latest lines in a ring and, when a file is set, writes them there too. Write appends
 * until capacity_ lines are held, then replaces the oldest slot and moves first_ on; Line undoes
 * that rotation, so index 0 is the oldest kept line. One mutex guards the ring, the total and the
 * file, while the on/off switch is an atomic read before locking.
 */
#include "calls/journal.h"

#include <utility>

namespace sdvr_sim {

Journal::Journal(std::size_t capacity) : capacity_(capacity) {}

Journal::~Journal() {
    if (file_ != nullptr) std::fclose(file_);
}

void Journal::Write(std::string&& line) {
    if (!On()) return;
    std::lock_guard lock(mutex_);
    // The file comes first, because storing the line below takes its text away.
    if (file_ != nullptr) {
        std::fwrite(line.data(), 1, line.size(), file_);
        std::fputc('\n', file_);
        std::fflush(file_);
    }
    if (lines_.size() < capacity_) {
        lines_.push_back(std::move(line));
    } else if (capacity_ != 0) {
        // The oldest line makes room; its text is freed by the caller's
        // string, after the lock.
        lines_[first_].swap(line);
        // With capacity 3 and A, B, C held, D goes to slot 0 and first_ becomes 1; Line(0) is then
        // B and Line(2) reads slot (1 + 2) % 3 = 0, which is D.
        first_ = (first_ + 1) % capacity_;
    }
    ++total_;
}

std::size_t Journal::Size() const {
    std::lock_guard lock(mutex_);
    return lines_.size();
}

uint64_t Journal::Total() const {
    std::lock_guard lock(mutex_);
    return total_;
}

std::optional<std::string> Journal::Line(std::size_t index) const {
    std::lock_guard lock(mutex_);
    // Also catches the empty journal, where the modulo below would divide by zero.
    if (index >= lines_.size()) return std::nullopt;
    return lines_[(first_ + index) % lines_.size()];
}

void Journal::Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
    // The window fills from slot 0 again, so a leftover offset would put the lines out of order.
    first_ = 0;
    total_ = 0;
}

bool Journal::SetFile(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    path_.clear();
    if (path.empty()) return true;
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr) return false;
    path_ = path;
    return true;
}

std::string Journal::FilePath() const {
    std::lock_guard lock(mutex_);
    return path_;
}

}  // namespace sdvr_sim
