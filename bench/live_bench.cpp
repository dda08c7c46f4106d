// The simulated SDK's own cost per delivered frame, so that the stream
// benchmarks (which run on the stand-in) can subtract it, and the live
// mode's cost per frame at full load.
//
//   BM_StandInFrame        one 20 kB frame through the stand-in with a
//                          callback that makes the SDK calls the module
//                          makes for a frame (take, payload, timestamp,
//                          give back), but does nothing else;
//   BM_CopyFloor           the floor: copying the same 20 kB twice (the
//                          stand-in copies the payload into its buffer,
//                          the core reads it), measured in the same run;
//   BM_LiveFrames/boards   a live scenario of that many boards of 16 CIF
//                          cameras at 25 fps, with the same callback, for
//                          one second of real time: frames per second
//                          delivered (of 400 per board), the cores the
//                          process used meanwhile, and late or dropped frames.
// Compare BM_StandInFrame with BM_CopyFloor as a ratio.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "sdvr_sdk.h"
#include "sdvr_sim.h"

namespace {

std::atomic<std::uint64_t> g_frames{0};

// What the module asks of the SDK for one frame, and nothing more.
void ModuleLikeCallback(sdvr_chan_handle_t handle, std::uint8_t type, std::uint32_t context) {
    (void)sdvr_get_board_index(handle);
    (void)sdvr_get_chan_num(handle);
    sdvr_av_buffer_t* buffer = nullptr;
    if (sdvr_get_stream_buffer(handle, type, context, &buffer) != SDVR_ERR_NONE) return;
    std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    std::uint64_t stamp = 0;
    sdvr_av_buf_payload(buffer, &data, &size);
    sdvr_get_buffer_timestamp(buffer, &stamp);
    benchmark::DoNotOptimize(data);
    sdvr_release_av_buffer(buffer);
    g_frames.fetch_add(1, std::memory_order_relaxed);
}

// CPU time of the whole process (every thread), in seconds.
double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The live counts of boards 0 to boards - 1, added up.
sdvr_sim_live_stats_t Totals(int boards) {
    sdvr_sim_live_stats_t total{};
    for (int b = 0; b < boards; ++b) {
        sdvr_sim_live_stats_t st{};
        sdvr_sim_live_stats(static_cast<std::uint32_t>(b), &st);
        total.frames += st.frames;
        total.key_frames += st.key_frames;
        total.dropped_frames += st.dropped_frames;
        total.late_frames += st.late_frames;
    }
    return total;
}

std::string LiveScenario(int boards) {
    std::string text = "<SdvrSimulator><Sdk live=\"1\"/>";
    for (int i = 0; i < boards; ++i)
        text += "<Board num_cameras=\"16\" num_encoders=\"16\" video_std=\"0x4\"/>";
    return text + "</SdvrSimulator>";
}

void BM_StandInFrame(benchmark::State& state) {
    sdvr_sim_reset();
    sdvr_sim_load_scenario_text("<SdvrSimulator><Board num_cameras=\"1\"/></SdvrSimulator>");
    sdvr_sdk_init();
    sdvr_set_stream_callback(&ModuleLikeCallback);
    BoardSettings settings{};
    sdvr_board_connect_ex(0, &settings);
    ChannelDefinition d{};
    d.video_format = SDVR_VIDEO_ENC_H264;
    sdvr_chan_handle_t handle = 0;
    sdvr_create_chan(&d, &handle);
    std::vector<std::uint8_t> payload(20000, 0x5A);
    sdvr_sim_stream_t s{};
    s.frame_type = SDVR_FRAME_H264_P;
    s.payload = payload.data();
    s.payload_size = static_cast<std::uint32_t>(payload.size());
    for (auto _ : state) {
        ++s.timestamp;
        sdvr_sim_deliver_stream(handle, &s);
        if ((s.timestamp & 1023) == 0) sdvr_sim_journal_clear();
    }
    state.SetItemsProcessed(state.iterations());
    sdvr_sdk_close();
    sdvr_sim_reset();
}
BENCHMARK(BM_StandInFrame);

void BM_CopyFloor(benchmark::State& state) {
    std::vector<std::uint8_t> from(20000, 0x5A), to(20000), again(20000);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        std::memcpy(again.data(), to.data(), to.size());
        benchmark::DoNotOptimize(again.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CopyFloor);

void BM_LiveFrames(benchmark::State& state) {
    const int boards = static_cast<int>(state.range(0));
    for (auto _ : state) {
        sdvr_sim_reset();
        sdvr_sim_load_scenario_text(LiveScenario(boards).c_str());
        sdvr_sdk_init();
        sdvr_set_stream_callback(&ModuleLikeCallback);
        for (int b = 0; b < boards; ++b) {
            BoardSettings settings{};
            sdvr_board_connect_ex(static_cast<std::uint32_t>(b), &settings);
            for (std::uint8_t c = 0; c < 16; ++c) {
                ChannelDefinition d{};
                d.board_index = static_cast<std::uint8_t>(b);
                d.chan_num = c;
                d.video_format = SDVR_VIDEO_ENC_H264;
                sdvr_chan_handle_t handle = 0;
                sdvr_create_chan(&d, &handle);
                sdvr_enable_encoder(handle, 0, 1);
            }
        }
        // Until every channel streams (the loops are encoded once), then
        // one second of steady streaming.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < limit &&
               Totals(boards).key_frames < static_cast<std::uint64_t>(boards) * 16 * 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const sdvr_sim_live_stats_t before = Totals(boards);
        const double cpu0 = ProcessCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double cpu = ProcessCpuSeconds() - cpu0;
        const sdvr_sim_live_stats_t after = Totals(boards);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        sdvr_sdk_close();
        state.counters["frames_per_s"] = (after.frames - before.frames) / seconds;
        state.counters["expected_per_s"] = boards * 16 * 25.0;
        state.counters["cpu_cores"] = cpu / seconds;
        state.counters["late_or_dropped"] = static_cast<double>(
            after.late_frames + after.dropped_frames - before.late_frames - before.dropped_frames);
    }
    sdvr_sim_reset();
}
BENCHMARK(BM_LiveFrames)->Arg(2)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
