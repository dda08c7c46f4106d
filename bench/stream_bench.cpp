// One encoded frame through the module's stream callback on the simulated
// SDK: board and input found, buffer taken, loss and motion checked, time
// and flags computed, PES event posted, buffer given back. The simulator's
// own cost (its lock, its journal line per call) is part of what is
// measured; a dependent frame shows the plain path, a key frame the join
// with the stored stream headers.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "base/host_records.h"
#include "board/corvane_board.h"
#include "module/board_access.h"
#include "module/module_state.h"
#include "module/stream_callback.h"
#include "sdvr_sdk.h"
#include "sdvr_sim.h"

namespace {

std::uint64_t g_bytes = 0;

std::int32_t CountingCore(const HostEvent* event, std::uint64_t) {
    g_bytes += event->Length;
    return 0;
}

// The SDK with one board of four cameras in slot 0, the stream callback
// registered; torn down with the state.
class StreamBench {
public:
    StreamBench() {
        sdvr_sim_reset();
        sdvr_sim_load_scenario_text(
            "<SdvrSimulator><Board num_cameras=\"4\" num_microphones=\"4\"/></SdvrSimulator>");
        sdvr_sdk_init();
        // No file and a cleared in-process journal: the journal still
        // formats each call, as it does in every run.
        sdvr_set_stream_callback(&StreamCallback);
        EventCallback = &CountingCore;
        PciAttributes pci{};
        sdvr_get_pci_attrib(0, &pci);
        auto board = std::make_unique<CCorvaneBoard>(0, false, false, false, "", "", pci, nullptr);
        board->DeviceNumber = 1;
        handle_ = board->Inputs[0]->ChannelHandle.load();
        ResizeBoardList(1);
        StoreBoard(0, std::move(board));
    }
    ~StreamBench() {
        CloseBoardLists();
        sdvr_sdk_close();
        sdvr_sim_reset();
    }
    StreamBench(const StreamBench&) = delete;
    StreamBench& operator=(const StreamBench&) = delete;

    void Deliver(std::uint8_t type, const std::vector<std::uint8_t>& payload, std::uint64_t stamp) {
        sdvr_sim_stream_t s{};
        s.frame_type = type;
        s.payload = payload.data();
        s.payload_size = static_cast<std::uint32_t>(payload.size());
        s.timestamp = stamp;
        sdvr_sim_deliver_stream(handle_, &s);
    }

private:
    sdvr_chan_handle_t handle_ = 0;
};

void BM_DependentFrame(benchmark::State& state) {
    StreamBench bench;
    const std::vector<std::uint8_t> frame(static_cast<std::size_t>(state.range(0)), 0x55);
    bench.Deliver(SDVR_FRAME_H264_IDR, frame, 0);
    std::uint64_t stamp = 0;
    for (auto _ : state) {
        bench.Deliver(SDVR_FRAME_H264_P, frame, stamp += 4000);
        if ((stamp & 0xFFFFF) == 0) sdvr_sim_journal_clear();
    }
    benchmark::DoNotOptimize(g_bytes);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DependentFrame)->Arg(4096)->Arg(65536);

void BM_KeyFrameWithHeaders(benchmark::State& state) {
    StreamBench bench;
    const std::vector<std::uint8_t> sps(20, 1), pps(8, 2);
    const std::vector<std::uint8_t> frame(static_cast<std::size_t>(state.range(0)), 0x66);
    bench.Deliver(SDVR_FRAME_H264_SPS, sps, 0);
    bench.Deliver(SDVR_FRAME_H264_PPS, pps, 0);
    std::uint64_t stamp = 0;
    for (auto _ : state) {
        bench.Deliver(SDVR_FRAME_H264_IDR, frame, stamp += 4000);
        if ((stamp & 0xFFFFF) == 0) sdvr_sim_journal_clear();
    }
    benchmark::DoNotOptimize(g_bytes);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_KeyFrameWithHeaders)->Arg(65536);

}  // namespace
