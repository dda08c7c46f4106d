// retention.h - SegmentStore, the oldest closed segments deleted to keep within limits.
//
// Which closed segments the recorder deletes, oldest first, to keep within
// the limits a site sets: an age (--keep-hours) and the free space left on
// the output folder's file system (--keep-free-mb).
//
// The store knows the closed segments of this run and those of earlier runs
// found in the output folder at the start (recognised by the recorder's
// own file names only: device<D>-<video|audio><C>-<kind>-<UTC start>.mk?;
// nothing else in the folder is ever touched). The open segment of a
// channel is never in the store.
//
// Not thread-safe: one thread (the recorder's closer) uses it.
#ifndef CORVANE_HOST_RECORDING_RETENTION_H
#define CORVANE_HOST_RECORDING_RETENTION_H

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace corvane::host {

struct RetentionLimits {
    double KeepHours = 0;          // 0: no age limit
    std::uint64_t KeepFreeMb = 0;  // 0: no free-space limit
    bool Any() const { return KeepHours > 0 || KeepFreeMb > 0; }
};

struct ClosedSegment {
    std::string Path;
    std::int64_t StartMs = 0;
    std::int64_t EndMs = 0;
    std::uint64_t Bytes = 0;
};

struct RetentionPass {
    std::uint64_t Deleted = 0;
    std::uint64_t DeletedBytes = 0;
    std::uint64_t Failed = 0;  // files that could not be deleted
    std::string FirstError;
    std::optional<std::int64_t> OldestKeptMs;
};

// Bytes free for an unprivileged writer on the file system of folder; none
// when it cannot be read.
std::optional<std::uint64_t> FreeBytes(const std::string& folder);

// The start time (Unix ms) a segment file name carries; none for a name that
// is not one of the recorder's segments.
std::optional<std::int64_t> SegmentNameStartMs(const std::string& name);

class SegmentStore {
public:
    // Adds the segments an earlier run left in folder (their end time is
    // the file's modification time).
    void Scan(const std::string& folder);
    void Add(ClosedSegment segment);
    std::size_t Size() const { return Segments.size(); }

    // Deletes, oldest first, the segments older than the age limit at nowMs
    // and, while the free space of folder is below its limit, the oldest.
    // freeBytes is the seam that reads the free space (FreeBytes by
    // default).
    RetentionPass Apply(const RetentionLimits& limits, std::int64_t nowMs,
                        const std::string& folder,
                        const std::function<std::optional<std::uint64_t>(const std::string&)>&
                            freeBytes = FreeBytes);

private:
    std::multimap<std::int64_t, ClosedSegment> Segments;  // by start time
};

}  // namespace corvane::host

#endif  // CORVANE_HOST_RECORDING_RETENTION_H
