/*
 * Records checked video and audio frames into segment files, one open segment per channel address.
 * Consume copies a frame into a bounded queue on the posting thread; the writer thread takes the
 * queue in batches, adds frames to segments, cuts them at key frames and watches for stalls and a
 * full disk. Ended segments go to a closer thread, which finishes the files, writes the index and
 * applies retention. Channels belong to the writer, while rows and health figures are shared under
 * RowsMutex. Finish must stop the writer before the closer, because the writer's last act is to
 * hand over its open segments.
 */
#include "recording/recorder.h"

#include "core/event_check.h"
#include "core/module_records.h"
#include "recording/frame_buffers.h"
#include "recording/recording_index.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <utility>

extern "C" {
#include <libavcodec/packet.h>
}

namespace corvane::host {
namespace {

using Clock = std::chrono::steady_clock;

// How often the writer looks at stalls, idle channels and the disk, and the
// closer at retention (at least once a minute, as a site expects).
constexpr auto TickPeriod = std::chrono::milliseconds(250);
// How often the writer takes what the queue holds.
constexpr auto WriterPeriod = std::chrono::milliseconds(10);
// The writer is woken before its period when this much waits (or an eighth
// of the queue's bound, when that is less): about what a core's cache holds,
// so that it reads the frames' bytes while they are still in a cache, and
// their buffers come back to be reused before many new ones are needed.
constexpr std::size_t WakeBytes = 1u << 20;
constexpr auto RetentionPeriod = std::chrono::seconds(10);
// A channel without frames for this long has its last frames written out.
constexpr auto IdleFlush = std::chrono::milliseconds(1000);
// A channel whose segment failed for another reason than space tries again
// after this long.
constexpr auto RetryPause = std::chrono::seconds(5);
// Space that must be free before recording resumes after a full disk.
constexpr std::uint64_t ResumeFreeBytes = 2u << 20;
// Limits the texts only; the stalled and failing counts still cover every channel.
constexpr std::size_t ProblemsShown = 4;

// Wall-clock time, used for names and retention ages. Waits and silences use the steady Clock, so
// setting the system time does not disturb them.
std::int64_t NowUnixMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Without slashes, and with a leading dot refused, a name cannot leave the recording folder or be
// hidden. Underscores and spaces are refused as well.
bool IsPlainName(const std::string& name) {
    if (name.empty() || name[0] == '.' || name.size() > 128) {
        return false;
    }
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!ok) {
            return false;
        }
    }
    return true;
}

std::string Spoken(std::uint64_t address, StreamKind kind) {
    char text[64];
    std::snprintf(text, sizeof text, "device %u %s %u", AddressDevice(address),
                  IsAudio(kind) ? "audio" : "video",
                  ChannelCodeNumber(AddressChannelCode(address)));
    return text;
}

std::string Megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
    return text;
}

}  // namespace

std::string CompactUtc(std::int64_t unixMs) {
    // Milliseconds are cut off, so two segments that start within the same second get the same
    // text; the attempt number in SegmentFileName tells them apart.
    const std::time_t seconds = static_cast<std::time_t>(unixMs / 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

std::string ChannelName(std::uint64_t address, StreamKind kind) {
    return "device" + std::to_string(AddressDevice(address)) +
           (IsAudio(kind) ? "-audio" : "-video") +
           std::to_string(ChannelCodeNumber(AddressChannelCode(address)));
}

// The first attempt carries no number, later ones end in -2, -3 and so on before the extension.
// The finished name is checked as a whole, and nullopt means it is not fit for a file.
std::optional<std::string> SegmentFileName(std::uint64_t address, StreamKind kind,
                                           std::int64_t startMs, unsigned attempt) {
    std::string name = ChannelName(address, kind) + "-" + std::string(StreamKindName(kind)) + "-" +
                       CompactUtc(startMs);
    if (attempt > 1) {
        name += "-" + std::to_string(attempt);
    }
    name += StreamKindExtension(kind);
    if (!IsPlainName(name)) {
        return std::nullopt;
    }
    return name;
}

// A frame on its way from the callback to the writer.
struct Recorder::Item {
    std::uint64_t Address = 0;
    StreamKind Kind = StreamKind::H264;
    // Owned by hand: Item has no destructor, and copying an Item copies only the pointer. Whoever
    // holds the item last must call av_packet_free.
    AVPacket* Packet = nullptr;
    std::int64_t TimeMs = 0;
    bool Key = false;
    std::uint8_t Flags = 0;
    // When the frame was posted, by the steady clock. Stalls are measured with this, segment cuts
    // with TimeMs, which comes from the frame itself.
    Clock::time_point Arrival;
    std::uint64_t DroppedBefore = 0;  // frames of the channel dropped before this one
};

// What the writer keeps of a channel.
struct Recorder::Channel {
    std::uint64_t Address = 0;
    StreamKind Kind = StreamKind::H264;
    unsigned Run = 0;     // kind runs made so far on this address
    // Starts at 0 while Run starts at 1, so the first frame of a channel creates its row.
    unsigned RowRun = 0;  // the run whose table row exists
    std::unique_ptr<RecordingFile> Current;
    std::string LastName;        // of the current or last segment
    std::int64_t AnchorMs = 0;   // first frame of the kind run: boundaries count from it
    std::int64_t NextCutMs = 0;  // the current segment ends at the first key frame from here
    Clock::time_point LastArrival;
    bool Stalled = false;
    // Set by a failure other than lack of space and cleared by the next frame written, so that one
    // run of failures is reported once.
    bool Failing = false;
    bool Flushed = false;  // written out since the last frame
    Clock::time_point RetryAfter;
};

// A segment on its way to the closer.
struct Recorder::Closing {
    std::unique_ptr<RecordingFile> File;
    std::uint64_t Address = 0;
    unsigned Run = 0;
};

struct Recorder::Impl {
    RecorderOptions Options;

    // Intake: the callback's side. Frames are copied into reused buffers.
    FrameBuffers Buffers;
    // Guards the queue, its byte count, the intake map and Stopping.
    std::mutex QueueMutex;
    std::condition_variable QueueCv;
    std::deque<Item> Queue;
    std::size_t QueuedBytes = 0;
    std::size_t WakeBytes = 0;  // the writer is woken early past this
    struct Intake {
        // Set when a frame is dropped for lack of room; until a key frame gets in, the channel's
        // other frames are dropped too.
        bool NeedKey = false;
        // Drops since the last frame that got in. The next accepted frame carries the count to the
        // writer, which books it in the channel's row.
        std::uint64_t Dropped = 0;
    };
    std::map<std::uint64_t, Intake> Intakes;
    bool Stopping = false;

    // The writer's side.
    std::map<std::uint64_t, Channel> Channels;
    Clock::time_point NextProbe;

    // The closer's side.
    std::mutex CloseMutex;
    // Signalled for a segment to close, for the stop, and for a retention pass wanted at once.
    std::condition_variable CloseCv;
    std::deque<Closing> ToClose;
    bool CloserStopping = false;
    bool RetentionNow = false;
    // Index and Store have no lock: the constructor may fill Store before the threads start, and
    // after that the closer alone uses both.
    RecordingIndex Index;
    SegmentStore Store;

    // Shared figures.
    mutable std::mutex RowsMutex;
    // Keyed by address and kind run, so a channel that changes its kind gets a new row instead of
    // mixing two streams in one.
    std::map<std::pair<std::uint64_t, unsigned>, RecordingRow> Rows;
    RecordingHealth Health;
    // Atomic because the writer and the closer can both find the disk full, while the writer tests
    // it without taking RowsMutex.
    std::atomic<bool> DiskFull{false};
    std::atomic<std::uint64_t> QueueDrops{0};

    std::thread Writer;
    std::thread Closer;

    // Called from the writer and from the closer, possibly at the same moment, so the callback in
    // Options has to cope with two threads.
    void Report(const std::string& line) const {
        if (Options.Report) {
            Options.Report(line);
        }
    }
};

Recorder::Recorder(std::string folder, RecorderOptions options)
    : Dir(std::move(folder)), State(std::make_unique<Impl>()) {
    Impl& s = *State;
    s.Options = std::move(options);
    if (s.Options.SegmentSeconds <= 0) {
        s.Options.SegmentSeconds = 300;
    }
    // A queue bound of 4 MiB gives 512 KiB; from 8 MiB upwards the constant of 1 MiB applies.
    s.WakeBytes = std::min(WakeBytes, s.Options.QueueBytes / 8);
    const std::int64_t start = s.Options.RunStartMs != 0 ? s.Options.RunStartMs : NowUnixMs();
    IndexFile = (std::filesystem::path(Dir) / ("index-" + CompactUtc(start) + ".txt")).string();
    if (s.Options.Retention.Any()) {
        // Segments of earlier runs count towards the limits too. The scan runs before the threads
        // start, so it needs no lock.
        s.Store.Scan(Dir);
    }
    // The threads start last, since their loops use the options, the index path and the store set
    // above.
    s.Writer = std::thread([this] { WriterLoop(); });
    s.Closer = std::thread([this] { CloserLoop(); });
}

Recorder::~Recorder() { Finish(); }

void Recorder::Consume(const CheckedEvent& event) {
    const std::uint64_t kind = event.View.Kind;
    if ((kind == KindVideo || kind == KindAudio) && event.Ok()) {
        OnFrame(event.View);
    }
}

// Runs on the posting thread and never touches a file, so a slow disk costs the poster dropped
// frames and not time. A frame that gets in has its packet owned by the queue; one that does not
// has it freed before the return.
void Recorder::OnFrame(const EventView& frame) {
    const std::optional<StreamKind> kind = StreamKindOfFrameCode(frame.Code - CodePesBase);
    if (Closed.load() || !kind || frame.Data == nullptr || frame.Length == 0) {
        ++Dropped;
        return;
    }
    Item item;
    item.Address = frame.Address;
    item.Kind = *kind;
    item.TimeMs = static_cast<std::int64_t>(frame.TimeSeconds) * 1000 + frame.TimeMillis;
    // Each mu-law block decodes without the ones before it, so it counts as a key frame: it can
    // start a segment and it ends a run of drops.
    item.Key = frame.FrameClass == 1 || *kind == StreamKind::MuLaw;
    item.Flags = frame.FrameFlags;
    item.Arrival = Clock::now();
    const std::size_t size = frame.Length;
    Impl& s = *State;
    // The copy is made before the queue's lock is taken, so that posting
    // threads do not wait on each other's copies.
    item.Packet = s.Buffers.Copy(static_cast<const std::uint8_t*>(frame.Data), size);
    if (item.Packet == nullptr) {
        ++Dropped;
        return;
    }
    bool wake = false;
    {
        std::lock_guard lock(s.QueueMutex);
        Impl::Intake& in = s.Intakes[frame.Address];
        // The bound covers the new frame as well, so a frame larger than QueueBytes is dropped
        // even when the queue is empty.
        const bool full = s.QueuedBytes + size > s.Options.QueueBytes;
        // Tested again under the lock, because Finish may have begun after the test of Closed
        // above. Once the writer has found Stopping set and the queue empty, it takes no more
        // frames.
        if (s.Stopping) {
            ++Dropped;
        } else if (full || (in.NeedKey && !item.Key)) {
            // Frames after a dropped one cannot be decoded until the next
            // key frame: they go too.
            in.NeedKey = true;
            ++in.Dropped;
            ++s.QueueDrops;
        } else {
            in.NeedKey = false;
            item.DroppedBefore = std::exchange(in.Dropped, 0);
            // The writer takes the queue every WriterPeriod by itself; it
            // is woken only when the queue fills faster than that.
            const std::size_t soon = s.WakeBytes;
            // True only for the frame that crosses the mark. With a mark of 1024 KiB, 900 queued
            // and 200 added wakes the writer; the next frame finds 1100 queued and does not notify
            // again.
            wake = s.QueuedBytes <= soon && s.QueuedBytes + size > soon;
            s.QueuedBytes += size;
            s.Queue.push_back(item);
            // The queue's copy of the item owns the packet now; clearing this pointer keeps the
            // code below from freeing it.
            item.Packet = nullptr;
        }
    }
    if (item.Packet != nullptr) {
        av_packet_free(&item.Packet);
        return;
    }
    if (wake) {
        s.QueueCv.notify_one();
    }
}

// The caller must hold RowsMutex. The row is made on first use, and the reference stays valid when
// others are added, since a map does not move its elements.
RecordingRow& Recorder::RowFor(std::uint64_t address, unsigned run, StreamKind kind) {
    Impl& s = *State;
    RecordingRow& row = s.Rows[{address, run}];
    row.Address = address;
    row.Device = AddressDevice(address);
    row.Channel = ChannelCodeNumber(AddressChannelCode(address));
    row.Kind = kind;
    return row;
}

void Recorder::AddSkipped(const Channel& ch, std::uint64_t frames) {
    if (frames == 0) {
        return;
    }
    std::lock_guard lock(State->RowsMutex);
    RowFor(ch.Address, ch.Run, ch.Kind).Stats.Skipped += frames;
}

// Moving Current out leaves it null, which is what makes Process start a new segment. Finishing
// the file is left to the closer, so the writer does not wait for it.
void Recorder::CloseSegment(Channel& ch) {
    if (!ch.Current) {
        return;
    }
    Impl& s = *State;
    {
        std::lock_guard lock(s.CloseMutex);
        s.ToClose.push_back({std::move(ch.Current), ch.Address, ch.Run});
    }
    s.CloseCv.notify_one();
}

void Recorder::StartDiskFull() {
    Impl& s = *State;
    // Only the call that turns the flag on goes further, so an episode is counted and reported
    // once however many channels run into it.
    if (s.DiskFull.exchange(true)) {
        return;
    }
    {
        std::lock_guard lock(s.RowsMutex);
        ++s.Health.DiskFullEpisodes;
    }
    s.Report("recording: the disk of " + Dir +
             " is full (no space left on device): recording stops and frames are dropped until "
             "space returns; the module and the event log go on");
    {
        std::lock_guard lock(s.CloseMutex);
        // Deleting old segments may free the space that is missing, so the closer is asked for a
        // retention pass now instead of at its next period.
        s.RetentionNow = true;
    }
    s.CloseCv.notify_one();
}

void Recorder::SegmentFailed(Channel& ch) {
    Impl& s = *State;
    const RecordingFile& file = *ch.Current;
    ++WriteFailures;
    // A used-up disk quota is treated like a full disk.
    const bool noSpace = file.ErrorNumber() == ENOSPC || file.ErrorNumber() == EDQUOT;
    if (noSpace) {
        StartDiskFull();
        // No pause is needed here: while DiskFull is set Process starts no segment, and Tick
        // clears it once there is room.
        ch.RetryAfter = Clock::now();
    } else {
        if (!ch.Failing) {
            s.Report("recording: " + Spoken(ch.Address, ch.Kind) +
                     ": segment could not be written: " + file.Stats().Error);
        }
        ch.Failing = true;
        ch.RetryAfter = Clock::now() + RetryPause;
    }
    // Comes last, because the closer may destroy the file as soon as it has been handed over.
    CloseSegment(ch);
}

// Takes over the item's packet and frees it on each way out. The order matters: a change of kind
// is settled before the row is made, and the row before skipped frames are booked, so that both
// land in the new run.
void Recorder::Process(Item& item) {
    Impl& s = *State;
    auto [it, made] = s.Channels.try_emplace(item.Address);
    Channel& ch = it->second;
    if (made) {
        ch.Address = item.Address;
        ch.Kind = item.Kind;
        ch.Run = 1;
        ch.AnchorMs = item.TimeMs;
    }
    // Done before LastArrival is overwritten, as the length of the silence is taken from it.
    if (ch.Stalled) {
        const double silent = std::chrono::duration<double>(item.Arrival - ch.LastArrival).count();
        char text[64];
        std::snprintf(text, sizeof text, "%.1f", silent);
        s.Report("recording: " + Spoken(ch.Address, ch.Kind) + ": frames again after " + text +
                 " s");
        ch.Stalled = false;
    }
    ch.LastArrival = item.Arrival;
    ch.Flushed = false;
    // One segment holds one kind. The new run also gets a new anchor, so its boundaries count from
    // its own first frame.
    if (ch.Kind != item.Kind) {
        CloseSegment(ch);
        ch.Kind = item.Kind;
        ++ch.Run;
        ch.AnchorMs = item.TimeMs;
    }
    if (ch.RowRun != ch.Run) {
        std::lock_guard lock(s.RowsMutex);
        RowFor(ch.Address, ch.Run, ch.Kind);
        ch.RowRun = ch.Run;
    }
    AddSkipped(ch, item.DroppedBefore);

    const std::int64_t segmentMs = static_cast<std::int64_t>(s.Options.SegmentSeconds) * 1000;
    // A cut waits for a key frame, so that the next segment can be decoded from its start; a
    // segment may therefore run past its boundary.
    if (ch.Current && item.Key && ch.Current->Started() && item.TimeMs >= ch.NextCutMs) {
        CloseSegment(ch);
    }
    if (!ch.Current) {
        // Frames that come before a segment can start are booked as skipped, not as write
        // failures.
        const bool canStart = item.Key && !s.DiskFull.load() && Clock::now() >= ch.RetryAfter;
        if (!canStart) {
            AddSkipped(ch, 1);
            av_packet_free(&item.Packet);
            return;
        }
        // A name that exists (an earlier run, a kind that came back within
        // the second) is never reused; the segment takes the next free one
        // when it makes its file.
        unsigned attempt = 1;
        std::optional<std::string> name;
        for (; attempt <= 100; ++attempt) {
            name = SegmentFileName(ch.Address, ch.Kind, item.TimeMs, attempt);
            // The channel's last segment may not be on the disk yet (its
            // file is made with its first cluster).
            std::error_code error;
            if (!name || (*name != ch.LastName &&
                          !std::filesystem::exists(std::filesystem::path(Dir) / *name, error))) {
                break;
            }
        }
        const std::optional<std::string> first =
            SegmentFileName(ch.Address, ch.Kind, item.TimeMs, 1);
        // A name that is not plain will not become so with another number, so the loop ends on it
        // and the frame is given up.
        if (!name || !first) {
            ++Dropped;
            av_packet_free(&item.Packet);
            return;
        }
        SegmentSettings settings;
        // The file gets the name without a number and, separately, the attempt to begin with,
        // since the final name is settled only when the file is made.
        settings.FirstAttempt = attempt;
        if (!IsAudio(ch.Kind) && s.Options.FrameRate) {
            const int rate = s.Options.FrameRate(ch.Address);
            // A rate of zero or less counts as unknown and leaves the default of SegmentSettings.
            settings.FrameRate = rate > 0 ? rate : settings.FrameRate;
        }
        ch.LastName = *name;
        ch.Current = std::make_unique<RecordingFile>((std::filesystem::path(Dir) / *first).string(),
                                                     ch.Kind, settings);
        const std::int64_t since = item.TimeMs - ch.AnchorMs;
        // Boundaries lie at whole multiples from the anchor, so late cuts do not add up. With 300
        // s segments, a key frame at 301 s starts a segment whose next boundary is 301000 / 300000
        // + 1 = 2 multiples, at 600 s and not 601 s. A frame time before the anchor gets the first
        // boundary.
        ch.NextCutMs = ch.AnchorMs + (since >= 0 ? since / segmentMs + 1 : 1) * segmentMs;
    }
    RecordedFrame f;
    f.Data = item.Packet->data;
    f.Size = static_cast<std::size_t>(item.Packet->size);
    f.TimeMs = item.TimeMs;
    f.Key = item.Key;
    f.Flags = item.Flags;
    f.Packet = item.Packet;
    const std::uint64_t before = ch.Current->Stats().Frames;
    ch.Current->Add(f);
    // The data pointer in f points into this packet, so f must not be used after this.
    av_packet_free(&item.Packet);
    if (ch.Current->Failed()) {
        SegmentFailed(ch);
        return;
    }
    // A new segment alone does not prove recovery; the frame count has to grow before the channel
    // is reported as written again.
    if (ch.Failing && ch.Current->Stats().Frames > before) {
        ch.Failing = false;
        s.Report("recording: " + Spoken(ch.Address, ch.Kind) + ": segments written again");
    }
}

// Runs on the writer's thread, so it reads the channels without a lock. Its figures are gathered
// in a local copy and published together at the end, which keeps RowsMutex free during flushes and
// reports.
void Recorder::Tick() {
    Impl& s = *State;
    const auto now = Clock::now();
    RecordingHealth counts;
    for (auto& [address, ch] : s.Channels) {
        ++counts.Channels;
        const auto silent = now - ch.LastArrival;
        // A stall limit under a second also shortens the flush: with StallMs at 400, the last
        // frames are written out after 400 ms.
        const auto idle =
            std::min<Clock::duration>(IdleFlush, std::chrono::milliseconds(s.Options.StallMs));
        if (!ch.Flushed && silent >= idle && ch.Current) {
            ch.Current->FlushIdle();
            // Process clears this with the next frame, so a silent channel is flushed once and not
            // at each tick.
            ch.Flushed = true;
            if (ch.Current->Failed()) {
                SegmentFailed(ch);
            }
        }
        // Reported once per silence. The text gives the limit that was reached, not the time
        // measured.
        if (!ch.Stalled && silent >= std::chrono::milliseconds(s.Options.StallMs)) {
            ch.Stalled = true;
            char text[32];
            std::snprintf(text, sizeof text, "%.1f", static_cast<double>(s.Options.StallMs) / 1e3);
            s.Report("recording: " + Spoken(ch.Address, ch.Kind) + ": no frames for " + text +
                     " s");
        }
        if (ch.Stalled) {
            ++counts.Stalled;
            if (counts.Problems.size() < ProblemsShown) {
                counts.Problems.push_back(Spoken(ch.Address, ch.Kind) + " stalled");
            }
        }
        if (ch.Failing) {
            ++counts.Failing;
            if (counts.Problems.size() < ProblemsShown) {
                counts.Problems.push_back(Spoken(ch.Address, ch.Kind) + " not written");
            }
        }
    }
    if (s.DiskFull.load() && now >= s.NextProbe) {
        s.NextProbe = now + std::chrono::seconds(1);
        // Resuming needs at least 2 MiB, or the space retention is to keep free when that is more:
        // a KeepFreeMb of 100 asks for 100 MiB.
        const std::uint64_t want =
            std::max<std::uint64_t>(ResumeFreeBytes, s.Options.Retention.KeepFreeMb << 20);
        const std::optional<std::uint64_t> free = FreeBytes(Dir);
        if (free && *free >= want) {
            s.DiskFull = false;
            s.Report("recording: space on " + Dir + " again (" + Megabytes(*free) +
                     " free): recording resumes at each channel's next key frame");
        }
    }
    // Fields are set one by one because the rest of Health, such as the deleted and closed segment
    // counts, is added up elsewhere and must not be overwritten.
    std::lock_guard lock(s.RowsMutex);
    s.Health.Channels = counts.Channels;
    s.Health.Stalled = counts.Stalled;
    s.Health.Failing = counts.Failing;
    s.Health.Problems = std::move(counts.Problems);
    s.Health.DiskFull = s.DiskFull.load();
}

void Recorder::WriterLoop() {
    Impl& s = *State;
    std::deque<Item> batch;
    auto nextTick = Clock::now() + TickPeriod;
    for (;;) {
        bool stopping = false;
        {
            std::unique_lock lock(s.QueueMutex);
            // Woken early only by a filling queue or the stop: a frame
            // waits at most WriterPeriod, which saves a wake-up per frame.
            s.QueueCv.wait_until(lock, std::min(nextTick, Clock::now() + WriterPeriod),
                                 [&s] { return s.Stopping || s.QueuedBytes > s.WakeBytes; });
            // The swap takes the whole queue at once, so posting threads are held up only briefly
            // and the frames are written without the lock.
            batch.swap(s.Queue);
            std::size_t bytes = 0;
            for (const Item& item : batch) {
                bytes += static_cast<std::size_t>(item.Packet->size);
            }
            // Room is given back as soon as the batch is taken, so QueueBytes bounds the waiting
            // frames and not those being written.
            s.QueuedBytes -= bytes;
            // Frames still queued when the stop comes are written first. The loop then goes round
            // once more, finds the queue empty and ends.
            stopping = s.Stopping && batch.empty();
        }
        for (Item& item : batch) {
            Process(item);
        }
        batch.clear();
        if (Clock::now() >= nextTick) {
            Tick();
            nextTick = Clock::now() + TickPeriod;
        }
        if (stopping) {
            break;
        }
    }
    for (auto& [address, ch] : s.Channels) {
        CloseSegment(ch);
    }
    // Publishes the final figures, since no later tick will.
    Tick();
}

// Runs on the closer's thread. Finish comes first, because the frame count, duration and size read
// below are final only after it.
void Recorder::Retire(Closing& c) {
    Impl& s = *State;
    RecordingFile& file = *c.File;
    file.Finish();
    if (file.Failed()) {
        ++WriteFailures;
        if (file.ErrorNumber() == ENOSPC || file.ErrorNumber() == EDQUOT) {
            StartDiskFull();
        }
    }
    const RecordingStats& st = file.Stats();
    const std::string name = std::filesystem::path(file.Path()).filename().string();
    // A segment that never made its file or holds no frame still adds its skipped frames and error
    // to the row, but gets no index line and is not offered to retention.
    const bool kept = file.Started() && st.Frames > 0;
    {
        std::lock_guard lock(s.RowsMutex);
        RecordingRow& row = RowFor(c.Address, c.Run, file.Kind());
        if (kept) {
            row.File = name;
            ++row.Segments;
            ++s.Health.ClosedSegments;
        }
        row.Stats.Frames += st.Frames;
        row.Stats.KeyFrames += st.KeyFrames;
        row.Stats.Marked += st.Marked;
        row.Stats.Motion += st.Motion;
        row.Stats.Skipped += st.Skipped;
        row.Stats.Adjusted += st.Adjusted;
        row.Stats.Bytes += st.Bytes;
        row.Stats.DurationMs += kept ? st.DurationMs : 0;
        // A segment whose size is unknown must not wipe out the size an earlier one found.
        if (st.Width > 0) {
            row.Stats.Width = st.Width;
            row.Stats.Height = st.Height;
        }
        // The row keeps the first error of its run, so later failures do not hide how the trouble
        // began.
        if (row.Stats.Error.empty() && !st.Error.empty() && (file.Failed() || !file.Started())) {
            row.Stats.Error = st.Error;
        }
    }
    if (!kept) {
        return;
    }
    IndexEntry entry;
    entry.Channel = ChannelName(c.Address, file.Kind());
    entry.StartMs = file.FirstTimeMs();
    entry.EndMs = file.FirstTimeMs() + st.DurationMs;
    entry.Frames = st.Frames;
    entry.Bytes = file.FileBytes();
    entry.File = name;
    s.Index.Append(entry);
    if (s.Options.Retention.Any()) {
        s.Store.Add({file.Path(), entry.StartMs, entry.EndMs, entry.Bytes});
    }
}

void Recorder::ApplyRetention() {
    Impl& s = *State;
    if (!s.Options.Retention.Any()) {
        return;
    }
    const RetentionPass pass = s.Store.Apply(s.Options.Retention, NowUnixMs(), Dir);
    // A pass that changed nothing stays silent; otherwise the log would get a line at each period.
    if (pass.Deleted == 0 && pass.Failed == 0) {
        return;
    }
    {
        std::lock_guard lock(s.RowsMutex);
        s.Health.DeletedSegments += pass.Deleted;
        s.Health.DeletedBytes += pass.DeletedBytes;
    }
    std::string line = "retention: deleted " + std::to_string(pass.Deleted) + " oldest segment" +
                       (pass.Deleted == 1 ? "" : "s") + " (" + Megabytes(pass.DeletedBytes) + ")";
    if (pass.OldestKeptMs) {
        line += "; the oldest kept starts " + CompactUtc(*pass.OldestKeptMs);
    }
    if (!pass.FirstError.empty()) {
        line += "; " + std::to_string(pass.Failed) + " not deleted: " + pass.FirstError;
    }
    s.Report(line);
}

void Recorder::CloserLoop() {
    Impl& s = *State;
    // Opened on this thread, which is also the one that appends to it.
    s.Index.Open(IndexFile);
    auto nextRetention = Clock::now() + RetentionPeriod;
    for (;;) {
        std::deque<Closing> batch;
        bool retentionNow = false;
        bool stopping = false;
        {
            std::unique_lock lock(s.CloseMutex);
            s.CloseCv.wait_until(lock, nextRetention, [&s] {
                return !s.ToClose.empty() || s.CloserStopping || s.RetentionNow;
            });
            batch.swap(s.ToClose);
            // Taken and cleared under the lock, so a request made while this round works is kept
            // for the next one.
            retentionNow = std::exchange(s.RetentionNow, false);
            // The same rule as in the writer: a round that still had segments is followed by
            // another before the loop ends.
            stopping = s.CloserStopping && batch.empty();
        }
        for (Closing& c : batch) {
            Retire(c);
        }
        // Lines that could not be written earlier get another chance when segments close, not on
        // an idle wake-up.
        if (!batch.empty() && s.Index.Waiting() > 0) {
            s.Index.Retry();
        }
        // Retention runs as segments close, on a full disk and periodically.
        if (retentionNow || !batch.empty() || Clock::now() >= nextRetention) {
            ApplyRetention();
            // Counted from the end of this pass, so passes caused by closing segments put off the
            // periodic one.
            nextRetention = Clock::now() + RetentionPeriod;
        }
        if (stopping) {
            break;
        }
    }
    // The last chance for waiting lines; what still fails is reported, as it would otherwise be
    // lost unnoticed.
    if (!s.Index.Retry()) {
        s.Report("recording: " + std::to_string(s.Index.Waiting()) +
                 " line(s) of the recording index could not be written: " +
                 std::strerror(s.Index.LastError()));
    }
}

void Recorder::Finish() {
    Impl& s = *State;
    // The first call does the work and later ones return, so the destructor can call Finish after
    // the owner has. From here on OnFrame turns frames away.
    if (Closed.exchange(true)) {
        return;
    }
    {
        std::lock_guard lock(s.QueueMutex);
        s.Stopping = true;
    }
    s.QueueCv.notify_one();
    // Joined before the closer is told to stop, since the writer queues its open segments on its
    // way out. The other order could leave them unfinished.
    s.Writer.join();
    {
        std::lock_guard lock(s.CloseMutex);
        s.CloserStopping = true;
    }
    s.CloseCv.notify_one();
    s.Closer.join();
    // Drops the writer never saw: frames of a channel dropped at the end.
    std::lock_guard lock(s.QueueMutex);
    for (auto& [address, in] : s.Intakes) {
        auto it = s.Channels.find(address);
        // Drops on an address whose frames never reached the writer have no row to go to; they
        // remain in QueueDrops.
        if (in.Dropped > 0 && it != s.Channels.end()) {
            AddSkipped(it->second, in.Dropped);
        }
    }
}

// Returns copies, ordered by address and then by run. Frame and byte figures grow only when a
// segment is retired, so an open segment is not in them yet.
std::vector<RecordingRow> Recorder::Rows() const {
    std::lock_guard lock(State->RowsMutex);
    std::vector<RecordingRow> rows;
    for (const auto& [key, row] : State->Rows) {
        rows.push_back(row);
    }
    return rows;
}

// Channel states are as old as the last tick; QueueDrops is read at the moment of the call.
RecordingHealth Recorder::Health() const {
    std::lock_guard lock(State->RowsMutex);
    RecordingHealth health = State->Health;
    health.QueueDrops = State->QueueDrops.load();
    return health;
}

// Covers frames turned away as unusable, after the close, for want of memory or without a usable
// name. Frames dropped by the queue are counted in QueueDrops instead.
std::uint64_t Recorder::NotRecorded() const { return Dropped.load(); }

}  // namespace corvane::host
