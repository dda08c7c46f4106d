/*
 * Keeps a list of closed segment files and deletes from it to hold an age limit and a free-space
 * limit. Scan recognises files by name and passes them to Add, which also takes segments directly;
 * Apply then works on that list, not on the folder. The map is ordered by start time, so its first
 * entry is the oldest segment.
 */
#include "recording/retention.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <regex>

namespace corvane::host {

std::optional<std::uint64_t> FreeBytes(const std::string& folder) {
    struct statvfs st {};
    if (::statvfs(folder.c_str(), &st) != 0) {
        return std::nullopt;
    }
    // f_bavail is counted in units of f_frsize, hence the product. The cast comes first so that
    // the multiplication is done in 64 bits.
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

std::optional<std::int64_t> SegmentNameStartMs(const std::string& name) {
    // Static, so the pattern is compiled once. regex_match needs the whole name to fit, which
    // refuses a name with something after .mkv or .mka.
    static const std::regex pattern(
        R"(device[0-9]+-(video|audio)[0-9]+-[a-z0-9]+-([0-9]{4})([0-9]{2})([0-9]{2})T([0-9]{2})([0-9]{2})([0-9]{2})Z(-[0-9]+)?\.mk[va])");
    std::smatch m;
    if (!std::regex_match(name, m, pattern)) {
        return std::nullopt;
    }
    std::tm parts{};
    // Group 1 is the video or audio word, so the date begins at group 2. tm counts years from 1900
    // and months from 0.
    parts.tm_year = std::stoi(m[2]) - 1900;
    parts.tm_mon = std::stoi(m[3]) - 1;
    parts.tm_mday = std::stoi(m[4]);
    parts.tm_hour = std::stoi(m[5]);
    parts.tm_min = std::stoi(m[6]);
    parts.tm_sec = std::stoi(m[7]);
    // timegm takes the fields as UTC, where mktime would apply the local time zone.
    // 19700102T000000Z gives 86400000.
    return static_cast<std::int64_t>(timegm(&parts)) * 1000;
}

void SegmentStore::Scan(const std::string& folder) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (!entry.is_regular_file(error)) {
            continue;
        }
        const std::string name = entry.path().filename().string();
        const std::optional<std::int64_t> start = SegmentNameStartMs(name);
        if (!start) {
            continue;
        }
        ClosedSegment s;
        s.Path = entry.path().string();
        s.StartMs = *start;
        // Stands as the end time if the stat below fails.
        s.EndMs = *start;
        s.Bytes = entry.file_size(error);
        struct stat st {};
        if (::stat(s.Path.c_str(), &st) == 0) {
            s.EndMs =
                static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
        }
        Add(std::move(s));
    }
}

void SegmentStore::Add(ClosedSegment segment) {
    const std::int64_t start = segment.StartMs;
    // A multimap, because segments of different channels can start at the same millisecond.
    Segments.emplace(start, std::move(segment));
}

RetentionPass SegmentStore::Apply(
    const RetentionLimits& limits, std::int64_t nowMs, const std::string& folder,
    const std::function<std::optional<std::uint64_t>(const std::string&)>& freeBytes) {
    RetentionPass pass;
    auto remove = [&pass](const ClosedSegment& s) {
        std::error_code error;
        // remove returns false without an error for a file that is already gone; that counts as
        // deleted too.
        if (std::filesystem::remove(s.Path, error) || !error) {
            ++pass.Deleted;
            pass.DeletedBytes += s.Bytes;
            return;
        }
        ++pass.Failed;
        if (pass.FirstError.empty()) {
            pass.FirstError = "cannot delete " + s.Path + ": " + error.message();
        }
    };
    if (limits.KeepHours > 0) {
        const auto cutoff = nowMs - static_cast<std::int64_t>(limits.KeepHours * 3600.0 * 1000.0);
        // Goes through the whole map instead of stopping at the first segment kept: the order is
        // by start, the test is on the end, and a long segment can start earlier yet end later
        // than a short one.
        for (auto it = Segments.begin(); it != Segments.end();) {
            if (it->second.EndMs < cutoff) {
                remove(it->second);
                it = Segments.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (limits.KeepFreeMb > 0) {
        const std::uint64_t want = limits.KeepFreeMb * 1024 * 1024;
        while (!Segments.empty()) {
            // Read again after each deletion, so no more goes than the limit needs. When the free
            // space cannot be read, the loop stops without deleting on a guess.
            const std::optional<std::uint64_t> free = freeBytes(folder);
            if (!free || *free >= want) {
                break;
            }
            remove(Segments.begin()->second);
            // The entry goes even if its file could not be deleted, so each turn shortens the map
            // and the loop ends.
            Segments.erase(Segments.begin());
        }
    }
    if (!Segments.empty()) {
        pass.OldestKeptMs = Segments.begin()->first;
    }
    return pass;
}

}  // namespace corvane::host
