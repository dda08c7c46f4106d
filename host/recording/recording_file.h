// recording_file.h - RecordingFile, one Matroska recording of one channel.
//
// One recording: the frames of one channel of one kind, muxed as the module
// posted them (no transcoding) into a Matroska file through libavformat.
//
// Times: every frame's presentation time is its PES frame time (Unix
// milliseconds) less the time of the file's first frame, in milliseconds, so
// the file's duration is the real time its frames cover. Each frame is held
// back until the next one arrives, which gives it its exact duration; the
// last frame gets the duration of the one before it (audio: its sample
// count). A frame time that does not move forward (the module times key
// frames by arrival and dependent frames by the board's clock, so the two
// can cross by a few milliseconds) is moved to 1 ms after the previous frame
// and counted as adjusted.
//
// Video files start at the first key frame that decodes (its picture size
// and stream headers go into the file header); frames before it cannot be
// decoded by anyone and are counted as skipped. Audio (G.711 mu-law, 8 kHz,
// mono) starts at its first block.
//
// Not thread-safe: the recorder serialises the calls of one file.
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
};

struct RecordingStats {
    std::uint64_t Frames = 0;     // frames written into the file
    std::uint64_t KeyFrames = 0;  // of them, key frames
    std::uint64_t Marked = 0;     // of them, marked for recording (flag 0x40)
    std::uint64_t Motion = 0;     // of them, with motion (flag 0x80)
    std::uint64_t Skipped =
        0;  // frames not written (before a decodable key frame, or after an error)
    std::uint64_t Adjusted = 0;   // frame times moved forward to keep the order
    std::uint64_t Bytes = 0;      // payload bytes written
    std::int64_t DurationMs = 0;  // last presentation time plus its duration
    int Width = 0;
    int Height = 0;
    std::string Error;  // first error, empty when none
};

class RecordingFile {
public:
    // Nothing is opened yet: the file is made at the first frame that can
    // start it.
    RecordingFile(std::string path, StreamKind kind);
    // Finishes the file.
    ~RecordingFile();
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;

    // Adds one frame; its bytes are copied. After an error every frame is
    // counted as skipped and Stats().Error says why.
    void Add(const RecordedFrame& frame);

    // Writes the held-back frame and the file's trailer and closes it. A
    // second call does nothing. A file that never started is not made.
    void Finish();

    const std::string& Path() const { return FilePath; }
    StreamKind Kind() const { return Stream; }
    // True once the file exists (the first frame was written).
    bool Started() const { return HasStarted; }
    const RecordingStats& Stats() const { return Numbers; }

private:
    bool Start(const RecordedFrame& frame);
    bool WriteHeld(std::int64_t durationMs);
    void Fail(std::string reason);

    std::string FilePath;
    StreamKind Stream;
    AVFormatContext* Context = nullptr;
    AVPacket* Held = nullptr;  // the last frame, waiting for its duration
    bool HeldValid = false;
    bool HeldKey = false;
    std::int64_t FirstTimeMs = 0;
    std::int64_t LastPts = -1;
    std::int64_t LastDuration = 0;
    bool HasStarted = false;
    bool Failed = false;
    bool Finished = false;
    RecordingStats Numbers;
};

}  // namespace corvane::host

#endif  // CORVANE_HOST_RECORDING_RECORDING_FILE_H
