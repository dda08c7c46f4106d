// The memory and time a core text costs: the parse of allowed texts (peak
// bytes held per megabyte of text, from a count of every allocation), the
// refusal of a text above the size bound, against a floor of copying the
// same text once in the same run.
//
// Counters: peak_per_MB is the peak of bytes held during one parse, text
// included, divided by the text's size in MB; ratio_to_floor the time
// against BM_Floor_CopyText of the same size.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "module/core_xml.h"
#include "xml/xml_document.h"

namespace {

// ---- Every allocation counted while Counting is on ----

std::atomic<bool> Counting{false};
std::atomic<long long> Held{0};
std::atomic<long long> Peak{0};

void* Allocate(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    if (Counting.load(std::memory_order_relaxed)) {
        const long long now = Held.fetch_add(static_cast<long long>(malloc_usable_size(p))) +
                              static_cast<long long>(malloc_usable_size(p));
        long long peak = Peak.load();
        while (now > peak && !Peak.compare_exchange_weak(peak, now)) {
        }
    }
    return p;
}

void Free(void* p) {
    if (p == nullptr) return;
    if (Counting.load(std::memory_order_relaxed))
        Held.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
    std::free(p);
}

// Peak bytes held while work ran, counted from zero at its start.
template <class Work>
long long PeakOf(Work work) {
    Held = 0;
    Peak = 0;
    Counting = true;
    work();
    Counting = false;
    return Peak.load();
}

// ---- The texts ----

// A delta of about size bytes: one real change, then Device elements the
// module skips (500,000 of them make 10 MB).
std::string SkippedDevicesDelta(std::size_t size) {
    std::string text = R"(<Qvor Delta="1"><Devices ID="2555904"><Device Number="1"><Video>)"
                       R"(<Input Number="0" Name="Gate"/></Video></Device>)";
    while (text.size() < size) text += R"(<Device Number="300"/>)";
    return text + "</Devices></Qvor>";
}

// A delta shaped like the module's own description: devices of sixteen
// cameras with their settings (about 18 bytes per node).
std::string DescriptionLikeDelta(std::size_t size) {
    std::string text = R"(<Qvor Delta="1"><Devices ID="2555904">)";
    for (int device = 1; text.size() < size; ++device) {
        text += "<Device Number=\"" + std::to_string(device % 255 + 1) + "\"><Video>";
        for (int input = 0; input < 16; ++input)
            text += "<Input Number=\"" + std::to_string(input) + "\" Name=\"Camera " +
                    std::to_string(input + 1) +
                    "\" Hue=\"50\" Saturation=\"50\" Brightness=\"50\" Contrast=\"50\" "
                    "Sharpness=\"50\" Threshold=\"4\" BeginThreshold=\"250\" "
                    "EndThreshold=\"500\"><Mask Left=\"0\" Top=\"0\" Width=\"0\" "
                    "Height=\"0\"/></Input>";
        text += "</Video></Device>";
    }
    return text + "</Devices></Qvor>";
}

// Near the densest text the node bound lets through (one node per
// BytesPerNode bytes): elements with one text each, 9 bytes per node.
std::string DensestAllowed(std::size_t size) {
    std::string text = R"(<Qvor Delta="1"><Devices ID="2555904">)";
    while (text.size() < size) text += "<a>xxxxxxxxxxx</a>";
    return text + "</Devices></Qvor>";
}

// ---- Benchmarks ----

template <class Make>
void ParseText(benchmark::State& state, Make make) {
    const std::string text = make(static_cast<std::size_t>(state.range(0)));
    bool parsed = false;
    for (auto _ : state) {
        XmlDocument doc;
        parsed = doc.ParseText(text.data(), text.size()) && doc.RootElement() != nullptr;
        benchmark::DoNotOptimize(parsed);
    }
    const long long peak = PeakOf([&] {
        XmlDocument doc;
        (void)doc.ParseText(text.data(), text.size());
    });
    if (!parsed) state.SkipWithError("the text did not parse");
    state.counters["text_MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["peak_per_MB"] =
        static_cast<double>(peak) / (static_cast<double>(text.size()) / 1e6) / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Parse_SkippedDevices(benchmark::State& state) { ParseText(state, SkippedDevicesDelta); }
void BM_Parse_DescriptionLike(benchmark::State& state) { ParseText(state, DescriptionLikeDelta); }
void BM_Parse_DensestAllowed(benchmark::State& state) { ParseText(state, DensestAllowed); }

// The floor: the text copied once, as the parse must at least do.
void BM_Floor_CopyText(benchmark::State& state) {
    const std::string text = SkippedDevicesDelta(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::string copy(text);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// A text above the bound, through the module's own entry for core texts:
// refused before it is copied. (Its log line goes to standard output.)
void BM_Refuse_TenMegabytes(benchmark::State& state) {
    const std::string text = SkippedDevicesDelta(10'000'000);
    const long long peak = PeakOf([&] {
        CoreXmlDocument doc;
        benchmark::DoNotOptimize(ParseCoreXml(doc, text.data(), text.size(), "bench text"));
    });
    for (auto _ : state) {
        CoreXmlDocument doc;
        benchmark::DoNotOptimize(ParseCoreXml(doc, text.data(), text.size(), "bench text"));
    }
    state.counters["peak_bytes"] = static_cast<double>(peak);
}

BENCHMARK(BM_Floor_CopyText)->Arg(1'000'000)->Arg(4'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_SkippedDevices)->Arg(1'000'000)->Arg(4'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_DescriptionLike)->Arg(1'000'000)->Arg(4'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_DensestAllowed)->Arg(1'000'000)->Arg(4'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Refuse_TenMegabytes)->Iterations(20)->Unit(benchmark::kMicrosecond);

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
