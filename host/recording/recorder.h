// recorder.h - Recorder, one file per channel and stream kind.
//
// The recorder of the reference core: every frame the module posts goes into
// a file of its channel in the run's output folder, one file per channel
// address and stream kind:
//
//   device<D>-video<C>-<kind>.mkv   H.264, MPEG-4 or JPEG (Matroska)
//   device<D>-audio<C>-mulaw.mka    G.711 mu-law (Matroska audio)
//
// D is the device number and C the channel number of the frame's Address.
// When a channel's kind changes (a configuration delta switched a camera to
// JPEG, say) its file is finished and a new one begins; a kind that comes
// back gets "-2", "-3", ... before the extension. File names are built only
// from those numbers and fixed words, and FileNameFor refuses anything that
// is not one plain name, so nothing the module sends can place a file
// outside the output folder.
//
// Threads: OnFrame may be called from every thread the module posts on at
// the same time. The frame's bytes are copied during the call. Frames of one
// channel are written in the order their calls take the channel's lock,
// which is the order the module posts them on its stream thread.
#ifndef CORVANE_HOST_RECORDING_RECORDER_H
#define CORVANE_HOST_RECORDING_RECORDER_H

#include "core/event_consumer.h"
#include "core/stream_kind.h"
#include "recording/recording_file.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane::host {

// One file of the run, for the summary table.
struct RecordingRow {
    std::uint64_t Address = 0;
    unsigned Device = 0;
    unsigned Channel = 0;
    StreamKind Kind = StreamKind::H264;
    std::string File;  // name inside the output folder; empty when none was made
    RecordingStats Stats;
};

// The file name for a channel address, kind and sequence number (1 for the
// first file of that kind on that channel). None when the name would not be
// one plain file name.
std::optional<std::string> FileNameFor(std::uint64_t address, StreamKind kind, unsigned sequence);

class Recorder : public EventConsumer {
public:
    // REQUIRES: folder exists and is writable (the session makes it).
    explicit Recorder(std::string folder);
    // Finishes every file.
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Records one video or audio frame event whose checks passed. Frames
    // with a frame code outside the four kinds, or a null payload, are
    // counted as not recorded.
    void OnFrame(const EventView& frame);

    // Records the event when it is a video or audio frame whose checks
    // passed; ignores every other event.
    void Consume(const CheckedEvent& event) override;

    // Finishes every file; frames arriving afterwards are not recorded.
    void Finish();

    // One row per file made or tried, by address, then in order of making.
    std::vector<RecordingRow> Rows() const;
    std::uint64_t NotRecorded() const;
    const std::string& Folder() const { return Dir; }

private:
    struct Channel {
        std::mutex Mutex;
        std::unique_ptr<RecordingFile> Current;
        std::vector<RecordingRow> Done;
        std::map<StreamKind, unsigned> Sequence;
    };

    RecordingRow RowOf(std::uint64_t address, const RecordingFile& file) const;

    std::string Dir;
    mutable std::mutex MapMutex;  // before any Channel::Mutex
    std::map<std::uint64_t, std::unique_ptr<Channel>> Channels;
    std::atomic<bool> Closed{false};
    std::atomic<std::uint64_t> Dropped{0};
};

}  // namespace corvane::host

#endif  // CORVANE_HOST_RECORDING_RECORDER_H
