#include "bench_core.h"

namespace bench {
namespace {

CoreTally g_tally;

}  // namespace

CoreTally& Tally() { return g_tally; }

std::int32_t BenchCore(const HostEvent* event, std::uint64_t) {
    if (event->Kind == KindVideoFrame || event->Kind == KindAudioFrame) {
        ++g_tally.frames;
        g_tally.bytes += event->Length;
        g_tally.firstByte = event->Length != 0 ? *static_cast<const std::uint8_t*>(event->Data) : 0;
        g_tally.address = event->Address;
        g_tally.code = event->Code;
        g_tally.seconds = event->Pes.TimeSeconds;
        g_tally.frameClass = event->Pes.FrameClass;
        g_tally.frameFlags = event->Pes.FrameFlags;
    } else if (event->Kind == KindDeviceEvent) {
        ++g_tally.deviceEvents;
    } else {
        ++g_tally.otherEvents;
    }
    return 0;
}

}  // namespace bench
