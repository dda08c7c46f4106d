// frame_floor.h - the floor of one frame's delivery: what no module can do
// without, measured in the same run as the module so that the module's cost
// is read as a ratio against it.
//
// A dependent frame needs at least: one read of the real-time clock (the
// arrival time), one mutex locked and unlocked (the input's state is shared
// with the core's threads), the 224-byte HostEvent filled and the core's
// callback called with it. The record is filled the way plain C++ fills it
// (value-initialised, that is zeroed, then the fields set): the floor; or
// copied from a constant blank record and then the fields set, which
// compilers make a few vector copies: the tight floor, which already
// carries one of the optimisations a module makes. A key frame joined to its stream headers needs the same and one
// copy of headers and payload into an assembly buffer kept from frame to
// frame, the payload at its source's offset in a 64-byte line (the copy's
// best case).
//
// Thread rules: one FrameFloor per benchmark thread.
#ifndef CORVANE_BENCH_FRAME_FLOOR_H
#define CORVANE_BENCH_FRAME_FLOOR_H

#include <cstdint>
#include <mutex>
#include <vector>

namespace bench {

// How the floor fills the record.
enum class RecordFill {
    Zeroed,     // value-initialised, then the fields
    FromBlank,  // copied from a constant blank record, then the fields
};

class FrameFloor {
public:
    // The floor of a dependent frame of size bytes at payload, posted to
    // address through BenchCore.
    void Dependent(RecordFill fill, const std::uint8_t* payload, std::uint32_t size,
                   std::uint64_t address);
    // The floor of a key frame: headerSize bytes of header, then size bytes
    // of payload, copied into the assembly buffer and posted from there.
    void Key(const std::uint8_t* header, std::uint32_t headerSize, const std::uint8_t* payload,
             std::uint32_t size, std::uint64_t address);

    // The parts of the floor alone.
    static std::int64_t ClockRead();  // milliseconds of the real-time clock
    void MutexPair();                 // one lock and unlock around a counter update
    // The record filled and the core called, with the given time.
    static void PostRecord(RecordFill fill, const std::uint8_t* payload, std::uint32_t size,
                           std::uint64_t address, std::int64_t ms);

private:
    std::mutex lock_;
    std::uint64_t updates_ = 0;  // guarded by lock_
    std::vector<std::uint8_t> assembly_;
};

}  // namespace bench

#endif  // CORVANE_BENCH_FRAME_FLOOR_H
