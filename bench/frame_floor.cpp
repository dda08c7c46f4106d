#include "frame_floor.h"

#include <cstring>
#include <ctime>

#include "bench_core.h"
#include "module/host_records.h"

namespace bench {

std::int64_t FrameFloor::ClockRead() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void FrameFloor::MutexPair() {
    std::lock_guard guard(lock_);
    ++updates_;
}

void FrameFloor::PostRecord(const std::uint8_t* payload, std::uint32_t size,
                            std::uint64_t address, std::int64_t ms) {
    HostEvent event;
    std::memset(&event, 0, sizeof event);
    event.RecordSize = HostEventRecordSize;
    event.RecordVersion = RecordVersion1;
    event.Length = size;
    event.Data = payload;
    event.Address = address;
    event.Kind = KindVideoFrame;
    event.Code = CodePesBase + 64;
    event.Pes.RecordSize = PesBlockRecordSize;
    event.Pes.RecordVersion = RecordVersion1;
    event.Pes.TimeSeconds = static_cast<std::uint64_t>(ms / 1000);
    event.Pes.TimeMillis = static_cast<std::uint16_t>(ms % 1000);
    event.Pes.FrameClass = 2;
    (void)BenchCore(&event, 0);
}

void FrameFloor::Dependent(const std::uint8_t* payload, std::uint32_t size,
                           std::uint64_t address) {
    const std::int64_t ms = ClockRead();
    MutexPair();
    PostRecord(payload, size, address, ms);
}

void FrameFloor::Key(const std::uint8_t* header, std::uint32_t headerSize,
                     const std::uint8_t* payload, std::uint32_t size, std::uint64_t address) {
    const std::int64_t ms = ClockRead();
    MutexPair();
    assembly_.resize(std::size_t{headerSize} + size);
    std::memcpy(assembly_.data(), header, headerSize);
    std::memcpy(assembly_.data() + headerSize, payload, size);
    PostRecord(assembly_.data(), headerSize + size, address, ms);
}

}  // namespace bench
