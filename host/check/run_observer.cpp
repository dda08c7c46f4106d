/*
 * Collects the events of a run and decodes key frames in the background. Consume files each
 * frame's sample and each text event under Mutex, and puts a copy of each eligible key frame into
 * a queue under JobMutex. DecodeLoop takes jobs from that queue on its own thread and adds the
 * outcome to Results. Where both locks are held, JobMutex is taken first, and new code must keep
 * that order. The getters return copies, so callers can read them while events still arrive.
 */
#include "check/run_observer.h"

#include "core/event_check.h"
#include "core/key_frame_probe.h"
#include "core/module_records.h"

extern "C" {
#include <libavutil/log.h>
}

namespace corvane::host::check {
namespace {

// Key frames waiting to be decoded hold at most this many bytes; beyond it
// a key frame is counted as skipped.
constexpr std::size_t MaxQueuedBytes = std::size_t{256} << 20;

constexpr std::uint64_t FrameCodeBase = 0x1000000;

}  // namespace

// The thread may enter DecodeLoop before this body runs, which works because Decoder is the last
// member to be initialised.
RunObserver::RunObserver() : Decoder([this] { DecodeLoop(); }) {
    // A key frame that does not decode is a result of the check, not a
    // message of the decoder's.
    av_log_set_level(AV_LOG_QUIET);
}

RunObserver::~RunObserver() { FinishDecoding(); }

double RunObserver::Now() const {
    return std::chrono::duration<double>(Clock::now() - Start).count();
}

void RunObserver::Consume(const CheckedEvent& event) {
    if (!event.Ok()) return;
    const EventView& v = event.View;
    const double arrival = Now();
    if (v.Kind == KindVideo || v.Kind == KindAudio) {
        const std::uint32_t code = static_cast<std::uint32_t>(v.Code - FrameCodeBase);
        // Seconds are widened before the multiplication, as the product does not fit 32 bits:
        // 1700000000 s and 250 ms give 1700000000250.
        FrameSample sample{arrival, static_cast<std::int64_t>(v.TimeSeconds) * 1000 + v.TimeMillis,
                           v.FrameClass, code, v.Length};
        {
            std::lock_guard lock(Mutex);
            FramesByAddress[v.Address].push_back(sample);
        }
        if (v.Kind == KindVideo && v.FrameClass == 1 && v.Data != nullptr && v.Length > 0) {
            const std::optional<StreamKind> kind = StreamKindOfFrameCode(code);
            if (!kind || IsAudio(*kind)) return;
            const auto* bytes = static_cast<const std::uint8_t*>(v.Data);
            std::lock_guard lock(JobMutex);
            // Once Stopping is set the decoder may already have left, so a late key frame is
            // counted as skipped instead of queued.
            if (QueuedBytes + v.Length > MaxQueuedBytes || Stopping) {
                std::lock_guard results(Mutex);
                ++Results[v.Address].Skipped;
                return;
            }
            // The bytes are copied because the job is decoded later, on another thread.
            Jobs.push_back(
                {v.Address, arrival, *kind, std::vector<std::uint8_t>(bytes, bytes + v.Length)});
            QueuedBytes += v.Length;
            JobCv.notify_one();
        }
        return;
    }
    if (event.Text.empty()) return;
    XmlRecord record;
    record.Arrival = arrival;
    record.KicksBefore = KicksDone();
    record.Kind = v.Kind;
    if (v.Kind == KindLog && event.XmlParsed) {
        record.LogLevel = event.Xml.LogLevel;
        record.Text = event.Xml.LogText;
    } else {
        record.Text = std::string(event.Text);
    }
    std::lock_guard lock(Mutex);
    XmlRecords.push_back(std::move(record));
}

void RunObserver::DecodeLoop() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(JobMutex);
            JobCv.wait(lock, [this] { return Stopping || !Jobs.empty(); });
            // Reached with an empty queue only when Stopping is set, so jobs queued before the
            // stop are still decoded.
            if (Jobs.empty()) return;
            job = std::move(Jobs.front());
            Jobs.pop_front();
            QueuedBytes -= job.Bytes.size();
        }
        // Decoding runs with neither lock held, so Consume can go on queueing meanwhile.
        KeyFrameFacts facts;
        std::string error;
        const bool ok = ProbeKeyFrame(job.Kind, job.Bytes.data(), job.Bytes.size(), facts, error);
        std::lock_guard lock(Mutex);
        DecodeResult& r = Results[job.Address];
        r.Each.push_back({job.Arrival, ok, ok ? facts.Width : 0, ok ? facts.Height : 0});
        if (ok) {
            ++r.Decoded;
            ++r.Sizes[{facts.Width, facts.Height}];
        } else {
            ++r.Failed;
            if (r.FirstError.empty()) r.FirstError = error;
        }
    }
}

// Can be called again, as the destructor does: after the first join the thread is no longer
// joinable.
void RunObserver::FinishDecoding() {
    {
        std::lock_guard lock(JobMutex);
        Stopping = true;
        JobCv.notify_all();
    }
    if (Decoder.joinable()) Decoder.join();
}

std::map<std::uint64_t, std::vector<FrameSample>> RunObserver::Frames() const {
    std::lock_guard lock(Mutex);
    return FramesByAddress;
}

std::map<std::uint64_t, DecodeResult> RunObserver::Decoding() const {
    std::lock_guard lock(Mutex);
    return Results;
}

std::vector<XmlRecord> RunObserver::Xml() const {
    std::lock_guard lock(Mutex);
    return XmlRecords;
}

// Records are only appended, so an earlier XmlCount passed as first yields what has come since. An
// index at or past the end gives an empty list.
std::vector<XmlRecord> RunObserver::XmlFrom(std::size_t first) const {
    std::lock_guard lock(Mutex);
    if (first >= XmlRecords.size()) return {};
    return {XmlRecords.begin() + static_cast<std::ptrdiff_t>(first), XmlRecords.end()};
}

std::size_t RunObserver::XmlCount() const {
    std::lock_guard lock(Mutex);
    return XmlRecords.size();
}

}  // namespace corvane::host::check
