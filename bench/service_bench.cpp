// One periodic service pass of a board with 16 inputs and four grid outputs
// (16 panes each, no captions), beside its floor: the same pass with every
// SDK call answering at once (instant_sdk.h), measured in the same run.
//
// Two passes: "steady", in which nothing changed since the last pass (the
// clock read, the freeze around each output, every cached pane compared,
// nothing sent), and "turning", in which everything changes on every pass
// (each output turns its tour page of 8 inputs, so all 16 of its panes
// change and are sent with their pause; one relay is driven and reported;
// the board clock is set). Against the simulated SDK each call also takes
// the simulator's lock and writes its journal line.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "base/host_records.h"
#include "base/module_flags.h"
#include "board/corvane_board.h"
#include "instant_sdk.h"
#include "port/mutex.h"
#include "ptypes.h"
#include "sdvr_sdk.h"
#include "sdvr_sim.h"

namespace {

constexpr std::int64_t kSeconds = 1766400000;

std::uint64_t g_events = 0;

std::int32_t CountingCore(const HostEvent* event, std::uint64_t) {
    g_events += event->Length;
    return 0;
}

class ServiceBench {
public:
    ServiceBench() : clock_(pt::utodatetime(kSeconds)) {
        sdvr_sim_reset();
        std::string scenario =
            "<SdvrSimulator><Board num_cameras=\"16\" num_microphones=\"0\" num_sensors=\"0\" "
            "num_relays=\"4\" num_smos=\"4\">";
        for (int port = 0; port < 4; ++port) scenario += "<Smo capabilities=\"0x8\"/>";
        scenario += "</Board></SdvrSimulator>";
        sdvr_sim_load_scenario_text(scenario.c_str());
        sdvr_sim_set_host_time(kSeconds);
        sdvr_sdk_init();
        EventCallback = &CountingCore;
        PciAttributes pci{};
        sdvr_get_pci_attrib(0, &pci);
        board_ = std::make_unique<CCorvaneBoard>(0, false, false, false, "", "", pci, nullptr);
        board_->DeviceNumber = 1;
        sdvr_sim_set_field(0, "clock_offset", "0");
        SetInstantBoardClock(kSeconds);
        MutexLock guard(board_->BoardLock);
        for (int o = 0; o < board_->Outputs.get_count(); ++o) {
            CCorvaneOutput& output = *board_->Outputs[o];
            output.TourInputs.clear();
            for (std::int32_t i = 0; i < 16; ++i) output.TourInputs.push_back((i + 4 * o) % 16);
            output.TourCount = 8;
            output.Dwell = 1000;
        }
        board_->BoardService(pt::now(true));  // the first page, laid out
    }
    ~ServiceBench() {
        InstantSdk = false;
        board_.reset();
        sdvr_sdk_close();
        sdvr_sim_reset();
    }
    ServiceBench(const ServiceBench&) = delete;
    ServiceBench& operator=(const ServiceBench&) = delete;

    void Steady() { Pass(); }

    // The next second: every tour page turns, relay 0 changes (held on
    // every other pass, released on the others), and the board clock is a
    // second behind.
    void Turning() {
        clock_.clock().advance(1000);
        MutexLock guard(board_->BoardLock);
        if (on_) board_->Relays[0]->Holds[1] = pt::now(true) + 500;
        on_ = !on_;
        board_->BoardService(pt::now(true));
    }

    static void Clear() { sdvr_sim_journal_clear(); }

private:
    void Pass() {
        MutexLock guard(board_->BoardLock);
        board_->BoardService(pt::now(true));
    }

    pt::scoped_test_clock clock_;
    std::unique_ptr<CCorvaneBoard> board_;
    bool on_ = true;
};

void Run(benchmark::State& state, bool instant) {
    ServiceBench bench;
    InstantSdk = instant;
    const bool turning = state.range(0) != 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        if (turning) {
            bench.Turning();
        } else {
            bench.Steady();
        }
        // The journal keeps its last lines in a ring; clearing it now and
        // then keeps its memory flat, at the same cost for every pass.
        if ((++n & 0x3FF) == 0) ServiceBench::Clear();
    }
    benchmark::DoNotOptimize(g_events);
    state.SetItemsProcessed(state.iterations());
}

void BM_ServicePass(benchmark::State& state) { Run(state, false); }
void BM_ServicePassFloor(benchmark::State& state) { Run(state, true); }

BENCHMARK(BM_ServicePass)->ArgName("turning")->Arg(0)->Arg(1);
BENCHMARK(BM_ServicePassFloor)->ArgName("turning")->Arg(0)->Arg(1);

}  // namespace
