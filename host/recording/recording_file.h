// recording_file.h - RecordingFile, one segment of a channel's recording in Matroska.
//
// One segment of a recording: the frames of one channel of one kind over a
// stretch of time, muxed as the module posted them (no transcoding) into a
// Matroska file through libavformat.
//
// Times: every frame's presentation time is its PES frame time (Unix
// milliseconds) less the time of the segment's first frame, in
// milliseconds, so the file's duration is the real time its frames cover;
// the first frame's time is the file's date (Matroska DateUTC, ffprobe's
// creation_time). Each frame is held back until the next one arrives, which
// gives it its exact duration; the last frame gets the duration of the one
// before it (audio: its sample count). A frame time that does not move
// forward (the module times key frames by arrival and dependent frames by
// the board's clock, so the two can cross by a few milliseconds) is moved to
// 1 ms after the previous frame and counted as adjusted. Each video track
// states the channel's nominal frame rate (Matroska DefaultDuration).
//
// What a crash leaves: frames go into clusters of at most one second, and a
// cluster ends before every key frame; each cluster is written to the file
// as it ends, so a file cut at any moment decodes up to its last whole
// cluster, and a player reads the open segment while it grows. The file is
// made with its first cluster (the header goes out with it), so a crash
// before that leaves no file rather than one without frames; it is made
// with O_EXCL, so an existing file is never replaced (the segment fails
// with EEXIST). Finish writes the index (cues) and the duration, then
// fdatasync.
//
// Counts: Stats() counts only frames that reached the file (their cluster
// was written); frames lost with a failed write count as skipped. A
// segment that ends with no frame in its file is removed, so no empty or
// header-only file is left behind.
//
// Video segments start at a key frame that decodes (its picture size and
// stream headers go into the file header); audio (G.711 mu-law, 8 kHz,
// mono) at any block.
//
// Not thread-safe: the recorder serialises the calls of one segment.
#ifndef CORVANE_HOST_RECORDING_RECORDING_FILE_H
#define CORVANE_HOST_RECORDING_RECORDING_FILE_H

#include "core/stream_kind.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct AVFormatContext;
struct AVPacket;

namespace corvane::host {

struct RecordedFrame {
    const std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
    std::int64_t TimeMs = 0;  // Unix milliseconds (PES TimeSeconds and TimeMillis)
    bool Key = false;         // FrameClass 1 (audio blocks count as key)
    std::uint8_t Flags = 0;   // FrameFlags: 0x80 motion, 0x40 record hold
    // When set, the frame's bytes already sit in this packet (Data and Size
    // describe them) and the segment takes its reference instead of copying.
    AVPacket* Packet = nullptr;
};

struct RecordingStats {
    std::uint64_t Frames = 0;     // frames in the file
    std::uint64_t KeyFrames = 0;  // of them, key frames
    std::uint64_t Marked = 0;     // of them, marked for recording (flag 0x40)
    std::uint64_t Motion = 0;     // of them, with motion (flag 0x80)
    // Frames not written: before a decodable key frame, lost with a failed
    // write, dropped while the disk was full or the recorder fell behind.
    std::uint64_t Skipped = 0;
    std::uint64_t Adjusted = 0;   // frame times moved forward to keep the order
    std::uint64_t Bytes = 0;      // payload bytes in the file
    std::int64_t DurationMs = 0;  // last presentation time in the file plus its duration
    int Width = 0;
    int Height = 0;
    std::string Error;  // first error, empty when none
};

// How a segment is made.
struct SegmentSettings {
    int FrameRate = 25;             // nominal frames per second of a video track
    std::int64_t ClusterMs = 1000;  // longest cluster
    // The path given is that of attempt 1; attempt N > 1 puts "-N" before
    // the extension. The file takes the first free name from FirstAttempt.
    unsigned FirstAttempt = 1;
};

class RecordingFile {
public:
    // Nothing is opened yet: the file is made at the first frame that can
    // start it.
    RecordingFile(std::string path, StreamKind kind, SegmentSettings settings = {});
    // Finishes the file.
    ~RecordingFile();
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;

    // Adds one frame; its bytes are copied (or its packet's reference
    // taken). After an error every frame is counted as skipped and
    // Stats().Error says why; Failed() and ErrorNumber() tell the recorder.
    void Add(const RecordedFrame& frame);

    // Writes out the held-back frame and ends the open cluster, so that a
    // channel whose frames stopped has everything it received in the file.
    void FlushIdle();

    // Writes the held-back frame, the index (cues) and the duration,
    // fdatasyncs and closes the file. A second call does nothing. A file
    // that never started is not made; one without frames is removed.
    void Finish();

    // The file's path: the name it was made with (see FirstAttempt).
    const std::string& Path() const { return Out.Path.empty() ? FilePath : Out.Path; }
    StreamKind Kind() const { return Stream; }
    // True once the file exists (the first frame was written).
    bool Started() const { return HasStarted; }
    bool Failed() const { return HasFailed; }
    // The errno of the failed write or open (ENOSPC for a full disk), 0 when
    // none or when the failure was not a system call's.
    int ErrorNumber() const { return Errno; }
    // PES time of the first frame in the file (valid once started).
    std::int64_t FirstTimeMs() const { return FirstMs; }
    // The file's size once finished.
    std::uint64_t FileBytes() const { return SizeOnDisk; }
    const RecordingStats& Stats() const { return Numbers; }

    // The OS side of the file (descriptor and the errno of its last failed
    // call); public so that libavformat's callbacks can reach it.
    struct Sink {
        std::string Stem;       // the path without its extension
        std::string Extension;  // ".mkv"
        unsigned Attempt = 1;
        std::string Path;  // the file's path once made
        int Fd = -1;       // opened at the first write
        int Errno = 0;
    };

private:
    bool Start(const RecordedFrame& frame);
    bool WriteHeld(std::int64_t durationMs);
    bool EndCluster();
    void Fail(std::string reason, int errorNumber);
    void CloseFile(bool keep);

    std::string FilePath;
    StreamKind Stream;
    SegmentSettings Settings;
    Sink Out;
    AVFormatContext* Context = nullptr;
    AVPacket* Held = nullptr;  // the last frame, waiting for its duration
    bool HeldValid = false;
    bool HeldKey = false;
    std::uint8_t HeldFlags = 0;
    std::size_t HeldSize = 0;
    std::int64_t FirstMs = 0;
    std::int64_t LastPts = -1;
    std::int64_t LastDuration = 0;
    bool ClusterOpen = false;
    std::int64_t ClusterStartPts = 0;
    bool HasStarted = false;
    bool HasFailed = false;
    bool Finished = false;
    int Errno = 0;
    std::uint64_t SizeOnDisk = 0;
    std::uint64_t WholeUpTo = 0;  // file offset after the last cluster written
    // Frames handed to the muxer whose cluster has not been written yet.
    RecordingStats Unwritten;
    RecordingStats Numbers;
};

}  // namespace corvane::host

#endif  // CORVANE_HOST_RECORDING_RECORDING_FILE_H
