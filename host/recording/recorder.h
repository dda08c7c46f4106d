// recorder.h - Recorder, every channel's frames into segments on the disk.
//
// The recorder of the reference core: every frame the module posts goes into
// the recording of its channel in the run's output folder, cut into
// segments, one file each:
//
//   device<D>-video<C>-<kind>-<start>.mkv   H.264, MPEG-4 or JPEG (Matroska)
//   device<D>-audio<C>-mulaw-<start>.mka    G.711 mu-law (Matroska audio)
//
// D is the device number and C the channel number of the frame's Address;
// start is the UTC time of the segment's first frame (20261226T014605Z). A
// segment ends at the first key frame at or after each boundary (every
// SegmentSeconds from the channel's first frame) and where the channel's
// kind changes (a configuration delta switched a camera to JPEG, say). No
// file is ever replaced: a name that exists gets "-2", "-3", ... before the
// extension. File names are built only from those numbers and fixed words,
// and SegmentFileName refuses anything that is not one plain name, so
// nothing the module sends can place a file outside the output folder.
//
// Each closed segment gets a line in the run's index (recording_index.h);
// retention (retention.h) deletes the oldest closed segments. A full disk
// stops only the writing: it is reported once, frames are dropped (counted)
// and each channel starts a new segment at its next key frame once space is
// back. A channel whose frames stop for StallMs, or whose segment cannot be
// written, is reported through Report and in Health().
//
// Threads: OnFrame may be called from every thread the module posts on at
// the same time; it copies the frame into a bounded queue and returns. The
// recorder's own writer thread muxes the frames of each channel in the order
// their OnFrame calls took the queue's lock (the order the module posts them
// on its stream thread); a closer thread finishes closed segments (index,
// fdatasync), writes the index and applies retention. When the queue is
// full a frame is dropped, and its channel's frames up to the next key frame
// with it, so that a segment never holds a frame it cannot decode.
#ifndef CORVANE_HOST_RECORDING_RECORDER_H
#define CORVANE_HOST_RECORDING_RECORDER_H

#include "core/event_consumer.h"
#include "core/stream_kind.h"
#include "recording/recording_file.h"
#include "recording/retention.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace corvane::host {

struct EventView;

// The recordings of one channel while it kept one kind, for the summary
// table: the segments' figures added up.
struct RecordingRow {
    std::uint64_t Address = 0;
    unsigned Device = 0;
    unsigned Channel = 0;
    StreamKind Kind = StreamKind::H264;
    std::string File;  // the last segment's name in the output folder; empty when none
    unsigned Segments = 0;
    RecordingStats Stats;
};

// How the recorder works; the defaults are those of corvane-host.
struct RecorderOptions {
    int SegmentSeconds = 300;
    RetentionLimits Retention;
    // Longest silence of a channel before it counts as stalled.
    std::int64_t StallMs = 5000;
    // Frames waiting for the writer, at most (payload bytes).
    std::size_t QueueBytes = 128u << 20;
    // The run's start time for the index's name; 0: now.
    std::int64_t RunStartMs = 0;
    // One line at a time, from the recorder's threads: disk full and back,
    // stalled channels, segments that could not be written, retention.
    std::function<void(const std::string&)> Report;
    // The nominal frame rate of a channel's video (0: unknown, 25 is used).
    std::function<int(std::uint64_t address)> FrameRate;
};

// How the recordings stand, for the status line and the summary.
struct RecordingHealth {
    std::size_t Channels = 0;  // channels that sent frames
    std::size_t Stalled = 0;   // no frames for StallMs
    std::size_t Failing = 0;   // last segment could not be written
    bool DiskFull = false;
    std::uint64_t DiskFullEpisodes = 0;
    std::uint64_t QueueDrops = 0;  // frames the writer could not take in time
    std::uint64_t DeletedSegments = 0;
    std::uint64_t DeletedBytes = 0;
    std::uint64_t ClosedSegments = 0;
    std::vector<std::string> Problems;  // "device 1 video 3 stalled", first few
};

// The file name for a channel address, kind, segment start and collision
// number (1 for the first try). None when the name would not be one plain
// file name.
std::optional<std::string> SegmentFileName(std::uint64_t address, StreamKind kind,
                                           std::int64_t startMs, unsigned attempt);

// "device1-video0", "device1-audio3": a channel in the index.
std::string ChannelName(std::uint64_t address, StreamKind kind);

// "20261226T014605Z"
std::string CompactUtc(std::int64_t unixMs);

class Recorder : public EventConsumer {
public:
    // REQUIRES: folder exists and is writable (the session makes it).
    explicit Recorder(std::string folder, RecorderOptions options = {});
    // Finishes every segment.
    ~Recorder() override;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Takes one video or audio frame event whose checks passed. Frames with
    // a frame code outside the four kinds, or a null payload, are counted as
    // not recorded.
    void OnFrame(const EventView& frame);

    // Takes the event when it is a video or audio frame whose checks
    // passed; ignores every other event.
    void Consume(const CheckedEvent& event) override;

    // Writes every frame taken, finishes every segment and stops the
    // recorder's threads; frames arriving afterwards are not recorded.
    void Finish();

    // One row per channel and kind run, by address, then in order of
    // making. Complete once Finish returned.
    std::vector<RecordingRow> Rows() const;
    std::uint64_t NotRecorded() const;
    RecordingHealth Health() const;
    // True when a frame could not be written for lack of space or another
    // write error (not for frames before a decodable key frame).
    bool WriteFailed() const { return WriteFailures.load() > 0; }
    const std::string& Folder() const { return Dir; }
    const std::string& IndexPath() const { return IndexFile; }

private:
    struct Item;
    struct Channel;
    struct Closing;
    struct Impl;

    // REQUIRES: State->RowsMutex held.
    RecordingRow& RowFor(std::uint64_t address, unsigned run, StreamKind kind);
    void AddSkipped(const Channel& ch, std::uint64_t frames);
    // The writer's work.
    void WriterLoop();
    void Process(Item& item);
    void Tick();
    void CloseSegment(Channel& ch);
    void SegmentFailed(Channel& ch);
    // Any thread.
    void StartDiskFull();
    // The closer's work.
    void CloserLoop();
    void Retire(Closing& c);
    void ApplyRetention();

    std::string Dir;
    std::string IndexFile;
    std::unique_ptr<Impl> State;
    std::atomic<bool> Closed{false};
    std::atomic<std::uint64_t> Dropped{0};
    std::atomic<std::uint64_t> WriteFailures{0};
};

}  // namespace corvane::host

#endif  // CORVANE_HOST_RECORDING_RECORDER_H
