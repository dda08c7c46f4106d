// run_observer.h - what corvane-check keeps of the events of a run.
//
// What corvane-check keeps of a run: every frame's arrival, time, class and
// size per channel address, every XML event with the number of watchdog
// messages sent before it, and the result of decoding every key frame on
// its own (on a thread of its own, so that the module's stream threads are
// not held up by decoding).
//
// Consume runs on the module's threads, everything else on the check's main
// thread; the members are guarded by one mutex.
#ifndef CORVANE_HOST_CHECK_RUN_OBSERVER_H
#define CORVANE_HOST_CHECK_RUN_OBSERVER_H

#include "core/event_consumer.h"
#include "core/stream_kind.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::host::check {

struct FrameSample {
    double Arrival = 0;       // seconds since the observer started
    std::int64_t TimeMs = 0;  // the frame's time, Unix milliseconds
    std::uint8_t Class = 0;   // 1 key, 2 dependent, 0 audio
    std::uint32_t FrameCode = 0;
    std::uint32_t Length = 0;
};

// One key frame decoded: when it arrived and what it decoded to.
struct DecodedKeyFrame {
    double Arrival = 0;
    bool Ok = false;
    int Width = 0;
    int Height = 0;
};

struct DecodeResult {
    std::uint64_t Decoded = 0;
    std::uint64_t Failed = 0;
    std::uint64_t Skipped = 0;  // not decoded: too much waiting already
    std::string FirstError;
    // Picture sizes seen, width x height, with their counts.
    std::map<std::pair<int, int>, std::uint64_t> Sizes;
    std::vector<DecodedKeyFrame> Each;  // in the order decoded
};

struct XmlRecord {
    double Arrival = 0;
    std::uint64_t KicksBefore = 0;  // watchdog messages completed before it came
    std::uint64_t Kind = 0;
    int LogLevel = -1;  // log messages
    std::string Text;   // the document; for log messages the message text
};

class RunObserver final : public EventConsumer {
public:
    RunObserver();
    ~RunObserver() override;
    RunObserver(const RunObserver&) = delete;
    RunObserver& operator=(const RunObserver&) = delete;

    // Keeps what the checks need of every sound event.
    void Consume(const CheckedEvent& event) override;

    // Seconds since the observer started.
    double Now() const;
    // Called by the driver after every watchdog message.
    void KickDone() { Kicks.fetch_add(1, std::memory_order_acq_rel); }
    std::uint64_t KicksDone() const { return Kicks.load(std::memory_order_acquire); }

    // Waits for the decoding of every key frame received so far, then stops
    // the decoding thread.
    void FinishDecoding();

    std::map<std::uint64_t, std::vector<FrameSample>> Frames() const;
    std::map<std::uint64_t, DecodeResult> Decoding() const;
    std::vector<XmlRecord> Xml() const;
    // The XML records from index first on.
    std::vector<XmlRecord> XmlFrom(std::size_t first) const;
    std::size_t XmlCount() const;

private:
    struct Job {
        std::uint64_t Address = 0;
        double Arrival = 0;
        StreamKind Kind = StreamKind::H264;
        std::vector<std::uint8_t> Bytes;
    };
    void DecodeLoop();

    using Clock = std::chrono::steady_clock;
    const Clock::time_point Start = Clock::now();
    std::atomic<std::uint64_t> Kicks{0};

    mutable std::mutex Mutex;
    std::map<std::uint64_t, std::vector<FrameSample>> FramesByAddress;
    std::map<std::uint64_t, DecodeResult> Results;
    std::vector<XmlRecord> XmlRecords;

    std::mutex JobMutex;
    std::condition_variable JobCv;
    std::deque<Job> Jobs;
    std::size_t QueuedBytes = 0;
    bool Stopping = false;
    std::thread Decoder;  // last: starts once the members above exist
};

}  // namespace corvane::host::check

#endif  // CORVANE_HOST_CHECK_RUN_OBSERVER_H
