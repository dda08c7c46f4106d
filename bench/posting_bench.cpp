// The cost of handing events to the core: a PES event is posted for every
// encoded frame, so its path must stay a few stores and one call; XML
// events (log lines, device events) print a document first.
#include <benchmark/benchmark.h>
#include <tinyxml.h>

#include <array>
#include <cstdint>

#include "base/host_records.h"
#include "base/posting.h"
#include "module/module_state.h"

namespace {

std::uint64_t seen = 0;

std::int32_t CountingCore(const HostEvent* event, std::uint64_t) {
    seen += event->Length;
    return 0;
}

void BM_PostPesEvent(benchmark::State& state) {
    EventCallback = &CountingCore;
    std::array<std::uint8_t, 4096> frame{};
    std::uint64_t seconds = 1766400000;
    for (auto _ : state) {
        PostPesEvent(static_cast<std::uint32_t>(frame.size()), frame.data(),
                     ModuleId + 0x100 + 0x10, 8, 1, 0, seconds++, 500);
    }
    benchmark::DoNotOptimize(seen);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostPesEvent);

void BM_PostDeviceElement(benchmark::State& state) {
    EventCallback = &CountingCore;
    TiXmlElement loss("VideoLoss");
    loss.SetAttribute("Number", 3);
    loss.SetAttribute("Time", 1766400000);
    loss.SetAttribute("Milliseconds", 250);
    loss.SetAttribute("Loss", 1);
    for (auto _ : state) PostDeviceElement(1, loss);
    benchmark::DoNotOptimize(seen);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostDeviceElement);

}  // namespace
