/*
 * Reads each posted event by byte offset and adds it to one process-wide tally, which Tally hands
 * out by reference. The counters run on until a caller resets them through that reference, while
 * the last-event fields are overwritten by each video or audio event.
 */
#include "bench_core.h"

#include <cstring>

#include "core/module_records.h"

namespace bench {
namespace {

namespace he = corvane::host::host_event;

CoreTally g_tally;

template <class T>
T Field(const void* event, std::size_t offset) {
    T value;
    // The record arrives as untyped bytes; memcpy reads a T at any offset without alignment or
    // aliasing rules getting in the way.
    std::memcpy(&value, static_cast<const unsigned char*>(event) + offset, sizeof value);
    return value;
}

}  // namespace

CoreTally& Tally() { return g_tally; }

std::int32_t BenchCore(const void* event, std::uint64_t) {
    const auto kind = Field<std::uint64_t>(event, he::Kind);
    if (kind == corvane::host::KindVideo || kind == corvane::host::KindAudio) {
        const auto length = Field<std::uint32_t>(event, he::Length);
        const auto* data = Field<const std::uint8_t*>(event, he::Data);
        ++g_tally.frames;
        g_tally.bytes += length;
        // The data pointer is followed only for a non-zero length, so an empty event may carry a
        // null one.
        g_tally.firstByte = length != 0 ? data[0] : 0;
        g_tally.address = Field<std::uint64_t>(event, he::Address);
        g_tally.code = Field<std::uint64_t>(event, he::Code);
        g_tally.seconds = Field<std::uint64_t>(event, he::PesTimeSeconds);
        g_tally.frameClass = Field<std::uint8_t>(event, he::PesFrameClass);
        g_tally.frameFlags = Field<std::uint8_t>(event, he::PesFrameFlags);
    } else if (kind == corvane::host::KindDevice) {
        ++g_tally.deviceEvents;
    } else {
        ++g_tally.otherEvents;
    }
    return 0;
}

}  // namespace bench
