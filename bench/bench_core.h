// bench_core.h - the core's part in the stream benchmarks: an event
// callback that takes every event as a core does (reads the record's
// fields at their offsets, keeps nothing of the payload) and tallies what it
// was given, so that a benchmark can check what the module posted.
//
// The floors and the module call the same function through the same kind of
// pointer, so the core's own cost is the same on both sides of a ratio.
#ifndef CORVANE_BENCH_BENCH_CORE_H
#define CORVANE_BENCH_BENCH_CORE_H

#include <cstdint>

namespace bench {

struct CoreTally {
    std::uint64_t frames = 0;        // PES events (video and audio)
    std::uint64_t deviceEvents = 0;  // XML events of kind 4
    std::uint64_t otherEvents = 0;   // everything else (log lines, ...)
    std::uint64_t bytes = 0;         // payload bytes of the PES events
    // The last PES event.
    std::uint64_t address = 0;
    std::uint64_t code = 0;
    std::uint64_t seconds = 0;
    std::uint8_t frameClass = 0;
    std::uint8_t frameFlags = 0;
    std::uint8_t firstByte = 0;  // of its payload (0 when empty)
};

// The callback to hand to Load (and to call from the floors).
std::int32_t BenchCore(const void* event, std::uint64_t reserved);

CoreTally& Tally();

}  // namespace bench

#endif  // CORVANE_BENCH_BENCH_CORE_H
