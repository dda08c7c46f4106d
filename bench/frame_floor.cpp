#include "frame_floor.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "bench_core.h"
#include "core/module_records.h"

namespace bench {
namespace {

namespace he = corvane::host::host_event;

// The 224-byte record as the floor fills it: the fields at the offsets the
// core reads them at.
struct FloorRecord {
    std::uint32_t RecordSize;
    std::uint32_t RecordVersion;
    std::uint32_t Length;
    std::uint32_t Reserved12;
    const void* Data;
    std::uint64_t Address;
    std::uint64_t Reserved32;
    std::uint64_t Kind;
    std::uint64_t Code;
    std::uint32_t PesRecordSize;
    std::uint32_t PesRecordVersion;
    std::uint64_t Reserved64;
    std::uint64_t TimeSeconds;
    std::uint16_t TimeMillis;
    std::uint8_t FrameClass;
    std::uint8_t FrameFlags;
    std::uint8_t Reserved84[140];
};
static_assert(sizeof(FloorRecord) == he::Size);
static_assert(offsetof(FloorRecord, Length) == he::Length);
static_assert(offsetof(FloorRecord, Data) == he::Data);
static_assert(offsetof(FloorRecord, Address) == he::Address);
static_assert(offsetof(FloorRecord, Kind) == he::Kind);
static_assert(offsetof(FloorRecord, Code) == he::Code);
static_assert(offsetof(FloorRecord, PesRecordSize) == he::PesRecordSize);
static_assert(offsetof(FloorRecord, TimeSeconds) == he::PesTimeSeconds);
static_assert(offsetof(FloorRecord, TimeMillis) == he::PesTimeMillis);
static_assert(offsetof(FloorRecord, FrameClass) == he::PesFrameClass);
static_assert(offsetof(FloorRecord, FrameFlags) == he::PesFrameFlags);

// Every byte zero but the two record headers: the tight floor copies this
// (a few vector loads and stores), where value-initialisation becomes a
// string instruction that costs more than the rest of the record.
constexpr FloorRecord kBlankRecord = {he::Size,         1, 0, 0, nullptr, 0, 0, 0, 0,
                                      he::PesBlockSize, 1, 0, 0, 0,       0, 0, {}};

// The core, called through a pointer as the module calls it.
std::int32_t (*g_core)(const void*, std::uint64_t) = &BenchCore;

}  // namespace

std::int64_t FrameFloor::ClockRead() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void FrameFloor::MutexPair() {
    std::lock_guard guard(lock_);
    ++updates_;
}

namespace {

void SetFields(FloorRecord& event, const std::uint8_t* payload, std::uint32_t size,
               std::uint64_t address, std::int64_t ms) {
    event.Length = size;
    event.Data = payload;
    event.Address = address;
    event.Kind = corvane::host::KindVideo;
    event.Code = corvane::host::CodePesBase + corvane::host::FrameCodeH264;
    event.TimeSeconds = static_cast<std::uint64_t>(ms / 1000);
    event.TimeMillis = static_cast<std::uint16_t>(ms % 1000);
    event.FrameClass = 2;
}

}  // namespace

void FrameFloor::PostRecord(RecordFill fill, const std::uint8_t* payload, std::uint32_t size,
                            std::uint64_t address, std::int64_t ms) {
    // On a line of its own: where the stack happens to put the record
    // otherwise changes its cost by half (stores split across lines).
    if (fill == RecordFill::Zeroed) {
        alignas(64) FloorRecord event{};
        event.RecordSize = he::Size;
        event.RecordVersion = 1;
        event.PesRecordSize = he::PesBlockSize;
        event.PesRecordVersion = 1;
        SetFields(event, payload, size, address, ms);
        (void)g_core(&event, 0);
    } else {
        alignas(64) FloorRecord event = kBlankRecord;
        SetFields(event, payload, size, address, ms);
        (void)g_core(&event, 0);
    }
}

void FrameFloor::Dependent(RecordFill fill, const std::uint8_t* payload, std::uint32_t size,
                           std::uint64_t address) {
    const std::int64_t ms = ClockRead();
    MutexPair();
    PostRecord(fill, payload, size, address, ms);
}

void FrameFloor::Key(const std::uint8_t* header, std::uint32_t headerSize,
                     const std::uint8_t* payload, std::uint32_t size, std::uint64_t address) {
    const std::int64_t ms = ClockRead();
    MutexPair();
    // The copy at its best: the payload lands at its source's offset in a
    // 64-byte line (a destination a few bytes past the source in page offset
    // makes the C library's copy many times slower on some processors).
    assembly_.resize(std::size_t{headerSize} + size + 63);
    const auto base = reinterpret_cast<std::uintptr_t>(assembly_.data());
    const std::size_t shift =
        (reinterpret_cast<std::uintptr_t>(payload) - (base + headerSize)) & 63;
    std::uint8_t* frame = assembly_.data() + shift;
    std::memcpy(frame, header, headerSize);
    std::memcpy(frame + headerSize, payload, size);
    PostRecord(RecordFill::Zeroed, frame, headerSize + size, address, ms);
}

}  // namespace bench
