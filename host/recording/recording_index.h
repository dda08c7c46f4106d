// recording_index.h - RecordingIndex, one line per closed segment of a run.
//
// The recording index of a run: a text file with one line per closed
// segment, written as each segment closes, so that a person or a script
// finds what was recorded at a given time with grep or awk:
//
//   device1-video0 2026-12-26T01:46:05.120Z 2026-12-26T01:51:05.080Z 7500 14839210 device1-video0-h264-20261226T014605Z.mkv
//
// Fields, separated by one space: the channel, the times of the segment's
// first frame and of the end of its last (UTC), its frames, the file's
// size in bytes, the file's name in the output folder. The file is named
// by the run's start time (index-20261226T014605Z.txt) and is only ever
// appended to. Each line is one write; a line that cannot be written (a
// full disk) is kept and written before the next one, and a part of a line
// that did get written is cut off again, so the file holds whole lines.
//
// Not thread-safe: one thread (the recorder's closer) writes it.
#ifndef CORVANE_HOST_RECORDING_RECORDING_INDEX_H
#define CORVANE_HOST_RECORDING_RECORDING_INDEX_H

#include <cstdint>
#include <deque>
#include <string>

namespace corvane::host {

struct IndexEntry {
    std::string Channel;  // device1-video0, device1-audio0
    std::int64_t StartMs = 0;
    std::int64_t EndMs = 0;
    std::uint64_t Frames = 0;
    std::uint64_t Bytes = 0;
    std::string File;
};

// The line of an entry, without the line break.
std::string IndexLine(const IndexEntry& entry);

class RecordingIndex {
public:
    RecordingIndex() = default;
    ~RecordingIndex();
    RecordingIndex(const RecordingIndex&) = delete;
    RecordingIndex& operator=(const RecordingIndex&) = delete;

    // Names the file; it is opened for appending (made when missing) at the
    // first entry, so that a run without segments leaves no empty index.
    void Open(const std::string& path);

    // Appends the entry's line, after any that wait. Returns false when
    // lines are waiting (the write failed); they go out with the next call.
    bool Append(const IndexEntry& entry);
    // Writes the lines that wait. Returns true when none is left.
    bool Retry();

    std::size_t Waiting() const { return Pending.size(); }
    std::uint64_t Written() const { return Lines; }
    // The errno of the last failed write, 0 when none.
    int LastError() const { return Errno; }
    const std::string& Path() const { return FilePath; }

private:
    bool WriteLine(const std::string& line);

    std::string FilePath;
    int Fd = -1;
    int Errno = 0;
    std::uint64_t Lines = 0;
    // Bounded: past this, the oldest waiting line is dropped.
    static constexpr std::size_t MaxPending = 100000;
    std::deque<std::string> Pending;
};

}  // namespace corvane::host

#endif  // CORVANE_HOST_RECORDING_RECORDING_INDEX_H
