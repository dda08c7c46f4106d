// The per-frame path, measured as an integrator measures it: encoded frames
// through the module's stream callback with the SDK's per-frame calls
// answered at once from a prepared buffer (prepared_sdk.h), on a world of 8
// boards x 16 cameras (stream_world.h), against the floor of a frame
// (frame_floor.h) measured in the same process. Then the same frames on the
// simulated SDK, and GStreamer's simplest hop for comparison (gst_hop.h).
//
// Every benchmark runs many short repetitions, interleaved in random order
// with the others, on one pinned CPU; the table at the end gives the
// minimum and the median of each and the ratios the path is judged by.
// Every benchmark checks afterwards that what it timed took effect: the
// SDK's calls counted, every buffer given back, one event per frame posted
// to the right address with the record flag.
//
// Options besides Google Benchmark's own: --pin_cpu=N (default: the CPU
// the program starts on; -1: no pinning).
#include <benchmark/benchmark.h>
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_core.h"
#include "frame_floor.h"
#include "frame_table.h"
#include "gst_hop.h"
#include "prepared_sdk.h"
#include "sdvr_sim.h"
#include "stream_world.h"

namespace {

using bench::CoreTally;
using bench::PreparedCounts;
using bench::Tally;

constexpr std::uint32_t kDependentSize = 4096;
constexpr std::uint32_t kKeySize = 65536;
constexpr std::uint32_t kSpsSize = 20;
constexpr std::uint32_t kPpsSize = 8;
constexpr std::uint32_t kContext = 7;
constexpr std::uint64_t kStampStep = 4000;  // 40 ms in SDK units: 25 frames per second
constexpr std::uint8_t kRecordFlag = 0x40;
constexpr std::uint8_t kClassKey = 1;
constexpr std::uint8_t kClassDependent = 2;

constexpr int kRepetitions = 25;
constexpr double kMinTime = 0.04;  // seconds per repetition
constexpr int kGstRepetitions = 7;
constexpr int kGstSmall = 10000;
constexpr int kGstLarge = 210000;

// size bytes of fill, made once and kept for the program's life: the
// reference stays valid across later calls (a deque does not move its
// elements when it grows).
const std::vector<std::uint8_t>& Bytes(std::uint32_t size, std::uint8_t fill) {
    static std::deque<std::vector<std::uint8_t>> kept;
    for (const auto& v : kept)
        if (v.size() == size && v[0] == fill) return v;
    kept.emplace_back(size, fill);
    return kept.back();
}

// Checks what a benchmark did against what its iterations must have done;
// marks the benchmark failed on the first mismatch.
class EffectCheck {
public:
    explicit EffectCheck(benchmark::State& state) : state_(state), tally_(Tally()) {}

    void Expect(bool ok, const std::string& what) {
        if (!ok && !failed_) {
            failed_ = true;
            state_.SkipWithError(what.c_str());
        }
    }
    // One frame posted per iteration, of bytes bytes starting with
    // firstByte, to address, with the record flag and the class.
    void ExpectFrames(std::uint64_t bytes, std::uint8_t firstByte, std::uint64_t address,
                      std::uint8_t frameClass) {
        const CoreTally& now = Tally();
        const auto n = static_cast<std::uint64_t>(state_.iterations());
        Expect(now.frames - tally_.frames == n, "frames posted != iterations");
        Expect(now.bytes - tally_.bytes == n * bytes, "bytes posted != iterations x frame size");
        Expect(now.deviceEvents == tally_.deviceEvents, "loss or motion events in steady state");
        Expect(now.address == address, "frame posted to the wrong address");
        Expect(now.firstByte == firstByte, "frame posted with the wrong first byte");
        Expect((now.frameFlags & kRecordFlag) != 0, "record flag missing");
        Expect(now.frameClass == frameClass, "wrong frame class");
    }
    std::uint64_t Iterations() const { return static_cast<std::uint64_t>(state_.iterations()); }

private:
    benchmark::State& state_;
    CoreTally tally_;
    bool failed_ = false;
};

// The prepared SDK for the lifetime of a benchmark run.
class PreparedSdk {
public:
    PreparedSdk() {
        bench::SetSdkMode(bench::SdkMode::Prepared);
        bench::ResetPreparedCounts();
    }
    ~PreparedSdk() { bench::SetSdkMode(bench::SdkMode::Simulated); }
    PreparedSdk(const PreparedSdk&) = delete;
    PreparedSdk& operator=(const PreparedSdk&) = delete;

    // One buffer of that type delivered through the stream callback.
    static void DeliverOnce(sdvr_chan_handle_t handle, std::uint8_t type, std::uint32_t size) {
        bench::PrepareBuffer(type, Bytes(size, type).data(), size, kStampStep);
        bench::WorldStreamCallback()(handle, type, kContext);
    }
};

// Every iteration took, read and gave back the prepared buffer once.
void ExpectBuffersBack(EffectCheck& check, const PreparedCounts& before) {
    const PreparedCounts& c = bench::PreparedCallCounts();
    const std::uint64_t n = check.Iterations();
    check.Expect(c.takes - before.takes == n, "buffers taken != iterations");
    check.Expect(c.releases - before.releases == n, "buffers given back != buffers taken");
    check.Expect(c.payloads - before.payloads == n, "payload reads != iterations");
    check.Expect(c.stamps - before.stamps == n, "timestamp reads != iterations");
    check.Expect(c.refusals == 0 && c.misuses == 0, "a take refused or a buffer misused");
    check.Expect(!bench::PreparedBufferHeld(), "buffer still held");
}

// ---- The floors ----------------------------------------------------------

bench::FrameFloor g_floor;

void BM_FloorClockRead(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(bench::FrameFloor::ClockRead());
}

void BM_FloorMutexPair(benchmark::State& state) {
    for (auto _ : state) g_floor.MutexPair();
}

void BM_FloorRecordAndCore(benchmark::State& state, bench::RecordFill fill) {
    const auto& frame = Bytes(kDependentSize, SDVR_FRAME_H264_P);
    const std::uint64_t address = bench::WorldVideoAddress(0, 0);
    for (auto _ : state)
        bench::FrameFloor::PostRecord(fill, frame.data(), kDependentSize, address, 0);
}

void BM_FloorDependent(benchmark::State& state, bench::RecordFill fill) {
    const auto& frame = Bytes(kDependentSize, SDVR_FRAME_H264_P);
    const std::uint64_t address = bench::WorldVideoAddress(0, 0);
    for (auto _ : state) g_floor.Dependent(fill, frame.data(), kDependentSize, address);
}

void BM_FloorKey(benchmark::State& state) {
    const auto& header = Bytes(kSpsSize + kPpsSize, 0x11);
    const auto& frame = Bytes(kKeySize, SDVR_FRAME_H264_IDR);
    const std::uint64_t address = bench::WorldVideoAddress(0, 0);
    for (auto _ : state)
        g_floor.Key(header.data(), kSpsSize + kPpsSize, frame.data(), kKeySize, address);
}

// ---- The prepared SDK alone ------------------------------------------------

// The six calls the module makes for a dependent frame, made through
// pointers as the module makes them (through its PLT): what of the module's
// figure is the prepared SDK's own.
void BM_PreparedSdkCalls(benchmark::State& state) {
    const sdvr_chan_handle_t handle = bench::WorldHandle(0, 0);
    PreparedSdk sdk;
    bench::PrepareBuffer(SDVR_FRAME_H264_P, Bytes(kDependentSize, SDVR_FRAME_H264_P).data(),
                         kDependentSize, kStampStep);
    auto* volatile boardIndex = &sdvr_get_board_index;
    auto* volatile chanNum = &sdvr_get_chan_num;
    auto* volatile take = &sdvr_get_stream_buffer;
    auto* volatile payload = &sdvr_av_buf_payload;
    auto* volatile stamp = &sdvr_get_buffer_timestamp;
    auto* volatile release = &sdvr_release_av_buffer;
    const PreparedCounts before = bench::PreparedCallCounts();
    EffectCheck check(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(boardIndex(handle));
        benchmark::DoNotOptimize(chanNum(handle));
        sdvr_av_buffer_t* buffer = nullptr;
        take(handle, SDVR_FRAME_H264_P, kContext, &buffer);
        std::uint8_t* data = nullptr;
        std::uint32_t size = 0;
        payload(buffer, &data, &size);
        std::uint64_t time = 0;
        stamp(buffer, &time);
        benchmark::DoNotOptimize(data);
        benchmark::DoNotOptimize(time);
        release(buffer);
    }
    ExpectBuffersBack(check, before);
}

// ---- The module on the prepared SDK ---------------------------------------

void BM_ModuleDependent(benchmark::State& state, int board, int camera) {
    const sdvr_chan_handle_t handle = bench::WorldHandle(board, camera);
    PreparedSdk sdk;
    // A key frame first, so that the dependent frames are timed from it.
    PreparedSdk::DeliverOnce(handle, SDVR_FRAME_H264_IDR, 1000);
    bench::PrepareBuffer(SDVR_FRAME_H264_P, Bytes(kDependentSize, SDVR_FRAME_H264_P).data(),
                         kDependentSize, kStampStep);
    const PreparedCounts before = bench::PreparedCallCounts();
    EffectCheck check(state);
    const sdvr_stream_callback_t callback = bench::WorldStreamCallback();
    for (auto _ : state) callback(handle, SDVR_FRAME_H264_P, kContext);
    ExpectBuffersBack(check, before);
    check.ExpectFrames(kDependentSize, SDVR_FRAME_H264_P, bench::WorldVideoAddress(board, camera),
                       kClassDependent);
}

void BM_ModuleKey(benchmark::State& state, int board, int camera) {
    const sdvr_chan_handle_t handle = bench::WorldHandle(board, camera);
    PreparedSdk sdk;
    PreparedSdk::DeliverOnce(handle, SDVR_FRAME_H264_SPS, kSpsSize);
    PreparedSdk::DeliverOnce(handle, SDVR_FRAME_H264_PPS, kPpsSize);
    bench::PrepareBuffer(SDVR_FRAME_H264_IDR, Bytes(kKeySize, SDVR_FRAME_H264_IDR).data(), kKeySize,
                         kStampStep);
    const PreparedCounts before = bench::PreparedCallCounts();
    EffectCheck check(state);
    const sdvr_stream_callback_t callback = bench::WorldStreamCallback();
    for (auto _ : state) callback(handle, SDVR_FRAME_H264_IDR, kContext);
    ExpectBuffersBack(check, before);
    // The joined frame starts with the SPS header.
    check.ExpectFrames(kSpsSize + kPpsSize + kKeySize, SDVR_FRAME_H264_SPS,
                       bench::WorldVideoAddress(board, camera), kClassKey);
    state.SetBytesProcessed(state.iterations() * kKeySize);
}

// ---- The module on the simulated SDK --------------------------------------

sdvr_err_t SimDeliver(sdvr_chan_handle_t handle, std::uint8_t type, std::uint32_t size,
                      std::uint64_t stamp) {
    sdvr_sim_stream_t s{};
    s.frame_type = type;
    s.context = kContext;
    s.payload = Bytes(size, type).data();
    s.payload_size = size;
    s.timestamp = stamp;
    return sdvr_sim_deliver_stream(handle, &s);
}

// The simulator's journal switched for the lifetime of a benchmark run.
class SimJournal {
public:
    explicit SimJournal(bool on) { sdvr_sim_journal_enable(on ? 1 : 0); }
    ~SimJournal() { sdvr_sim_journal_enable(1); }
    SimJournal(const SimJournal&) = delete;
    SimJournal& operator=(const SimJournal&) = delete;
};

void BM_SimulatedFrame(benchmark::State& state, std::uint8_t type, std::uint32_t size,
                       bool journal) {
    const sdvr_chan_handle_t handle = bench::WorldHandle(0, 1);
    SimJournal switched(journal);
    std::uint64_t stamp = 0;
    const bool key = type == SDVR_FRAME_H264_IDR;
    if (key) {
        SimDeliver(handle, SDVR_FRAME_H264_SPS, kSpsSize, stamp);
        SimDeliver(handle, SDVR_FRAME_H264_PPS, kPpsSize, stamp);
    } else {
        SimDeliver(handle, SDVR_FRAME_H264_IDR, 1000, stamp);
    }
    const std::uint32_t releases = sdvr_sim_call_count("sdvr_release_av_buffer");
    EffectCheck check(state);
    bool delivered = true;
    for (auto _ : state)
        delivered &= SimDeliver(handle, type, size, stamp += kStampStep) == SDVR_ERR_NONE;
    check.Expect(delivered, "a delivery failed");
    check.Expect(sdvr_sim_call_count("sdvr_release_av_buffer") - releases == check.Iterations(),
                 "buffers given back != iterations");
    check.Expect(sdvr_sim_held_buffers() == 0, "buffers still held");
    check.ExpectFrames(size + (key ? kSpsSize + kPpsSize : 0), key ? SDVR_FRAME_H264_SPS : type,
                       bench::WorldVideoAddress(0, 1), key ? kClassKey : kClassDependent);
}

// ---- GStreamer -------------------------------------------------------------

void BM_GstHop(benchmark::State& state, const std::string& gstLaunch) {
    for (auto _ : state) {
        std::string error;
        const auto seconds =
            bench::GstHopSecondsPerBuffer(gstLaunch, kDependentSize, kGstSmall, kGstLarge, &error);
        if (!seconds) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.SetIterationTime(*seconds);
    }
}

// ---- The run ---------------------------------------------------------------

std::string MachineText() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, model = "unknown CPU";
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("model name", 0) == 0) {
            model = line.substr(line.find(':') + 2);
            break;
        }
    }
    std::ifstream loadavg("/proc/loadavg");
    std::string load1;
    loadavg >> load1;
    return "machine: " + model + ", " + std::to_string(std::thread::hardware_concurrency()) +
           " CPUs, load average " + load1 + " at the start";
}

// Pins the process to cpu (-2: the CPU it runs on now; -1: none); the note.
std::string Pin(int cpu) {
    if (cpu == -1) return "not pinned";
    if (cpu == -2) cpu = sched_getcpu();
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0)
        return "pinning to CPU " + std::to_string(cpu) + " failed";
    return "pinned to CPU " + std::to_string(cpu);
}

benchmark::internal::Benchmark* Frames(benchmark::internal::Benchmark* b) {
    return b->Repetitions(kRepetitions)->MinTime(kMinTime)->Unit(benchmark::kNanosecond);
}

}  // namespace

int main(int argc, char** argv) {
    int pinCpu = -2;
    std::vector<char*> args;
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.push_back(argv[0]);
    args.push_back(interleave.data());
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--pin_cpu=", 10) == 0)
            pinCpu = std::atoi(argv[i] + 10);
        else
            args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

    std::vector<std::string> notes;
    notes.push_back(MachineText());
    notes.push_back(Pin(pinCpu));

    std::string error;
    if (!bench::BuildStreamWorld(&error)) {
        std::fprintf(stderr, "bench_stream: %s\n", error.c_str());
        return 1;
    }

    Frames(benchmark::RegisterBenchmark("floor/clock_read", BM_FloorClockRead));
    Frames(benchmark::RegisterBenchmark("floor/mutex_pair", BM_FloorMutexPair));
    Frames(benchmark::RegisterBenchmark("floor/record_and_core", BM_FloorRecordAndCore,
                                        bench::RecordFill::Zeroed));
    Frames(benchmark::RegisterBenchmark("floor/record_from_blank_and_core", BM_FloorRecordAndCore,
                                        bench::RecordFill::FromBlank));
    Frames(benchmark::RegisterBenchmark("floor/dependent_4k", BM_FloorDependent,
                                        bench::RecordFill::Zeroed));
    Frames(benchmark::RegisterBenchmark("floor/dependent_4k_tight", BM_FloorDependent,
                                        bench::RecordFill::FromBlank));
    Frames(benchmark::RegisterBenchmark("floor/key_64k_plus_copy", BM_FloorKey));
    Frames(benchmark::RegisterBenchmark("prepared_sdk/six_calls", BM_PreparedSdkCalls));
    Frames(benchmark::RegisterBenchmark("module/dependent_4k/board0_input0", BM_ModuleDependent, 0,
                                        0));
    Frames(benchmark::RegisterBenchmark("module/dependent_4k/board7_input15", BM_ModuleDependent, 7,
                                        15));
    Frames(
        benchmark::RegisterBenchmark("module/key_64k_headers/board0_input0", BM_ModuleKey, 0, 0));
    Frames(benchmark::RegisterBenchmark("simulated/dependent_4k", BM_SimulatedFrame,
                                        std::uint8_t{SDVR_FRAME_H264_P}, kDependentSize, false));
    Frames(benchmark::RegisterBenchmark("simulated/key_64k_headers", BM_SimulatedFrame,
                                        std::uint8_t{SDVR_FRAME_H264_IDR}, kKeySize, false));
    Frames(benchmark::RegisterBenchmark("simulated/dependent_4k_journal", BM_SimulatedFrame,
                                        std::uint8_t{SDVR_FRAME_H264_P}, kDependentSize, true));
    const std::string gst = bench::FindGstLaunch();
    if (!gst.empty()) {
        benchmark::RegisterBenchmark("gstreamer/fakesrc_fakesink_4k", BM_GstHop, gst)
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(kGstRepetitions)
            ->Unit(benchmark::kNanosecond);
    } else {
        notes.push_back(
            "GStreamer hop skipped: gst-launch-1.0 is not on PATH (Debian package "
            "gstreamer1.0-tools)");
    }

    bench::FrameTableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const std::vector<bench::TableRow> rows = {
        {"floor: clock read", "floor/clock_read"},
        {"floor: mutex lock and unlock", "floor/mutex_pair"},
        {"floor: record zeroed and filled, core called", "floor/record_and_core"},
        {"floor: dependent frame (the three above)", "floor/dependent_4k"},
        {"tight floor: record copied from a blank, core called",
         "floor/record_from_blank_and_core"},
        {"tight floor: dependent frame", "floor/dependent_4k_tight"},
        {"prepared SDK: the six calls of a frame", "prepared_sdk/six_calls"},
        {"module: dependent 4 KB frame, board 0 input 0", "module/dependent_4k/board0_input0"},
        {"module: dependent 4 KB frame, board 7 input 15", "module/dependent_4k/board7_input15"},
        {"floor: key frame, one 64 KB copy", "floor/key_64k_plus_copy"},
        {"module: 64 KB key frame, headers joined", "module/key_64k_headers/board0_input0"},
        {"simulated SDK: dependent 4 KB frame", "simulated/dependent_4k"},
        {"simulated SDK: 64 KB key frame, headers joined", "simulated/key_64k_headers"},
        {"simulated SDK, journal on: dependent 4 KB frame", "simulated/dependent_4k_journal"},
        {"GStreamer fakesrc ! fakesink, 4 KB buffer", "gstreamer/fakesrc_fakesink_4k"},
    };
    const std::vector<bench::TableRatio> ratios = {
        {"module less the SDK's six calls / floor",
         {"module/dependent_4k/board0_input0"},
         {"floor/dependent_4k"},
         1.2,
         true,
         {"prepared_sdk/six_calls"}},
        {"module with the SDK's six calls / floor",
         {"module/dependent_4k/board0_input0"},
         {"floor/dependent_4k"},
         0,
         true,
         {}},
        {"module with the SDK's six calls / tight floor",
         {"module/dependent_4k/board0_input0"},
         {"floor/dependent_4k_tight"},
         0,
         true,
         {}},
        {"module less the SDK's six calls / tight floor",
         {"module/dependent_4k/board0_input0"},
         {"floor/dependent_4k_tight"},
         0,
         true,
         {"prepared_sdk/six_calls"}},
        {"module / floor, key frame (floor + one copy)",
         {"module/key_64k_headers/board0_input0"},
         {"floor/key_64k_plus_copy"},
         1.1,
         true,
         {}},
        {"board 7 input 15 / board 0 input 0",
         {"module/dependent_4k/board7_input15"},
         {"module/dependent_4k/board0_input0"},
         1.05,
         true,
         {}},
        {"GStreamer hop / module, dependent frame",
         {"gstreamer/fakesrc_fakesink_4k"},
         {"module/dependent_4k/board0_input0"},
         8,
         false,
         {}},
    };
    const bool closed = bench::TearDownStreamWorld(&error);
    if (!closed) notes.push_back("SDK close: " + error);
    PrintFrameTable(reporter, rows, ratios, notes);
    benchmark::Shutdown();
    return closed ? 0 : 1;
}
