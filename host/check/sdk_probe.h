// sdk_probe.h - the SDK calls corvane-check makes itself.
//
// The few read-only calls of the board SDK that corvane-check makes itself,
// beside the module: which board index carries which serial number, what a
// board says it has, and what its clock reads. They are looked up in the
// SDK library the module loaded (libsdvr_sdk.so); without it every answer
// is "not available".
#ifndef CORVANE_HOST_CHECK_SDK_PROBE_H
#define CORVANE_HOST_CHECK_SDK_PROBE_H

#include <cstdint>
#include <optional>
#include <string>

namespace corvane::host::check {

struct BoardFacts {
    std::string Serial;
    std::uint32_t Cameras = 0;
    std::uint32_t Microphones = 0;
    std::uint32_t Sensors = 0;
    std::uint32_t Relays = 0;
    std::uint32_t SpotMonitors = 0;
    bool HaveConfig = false;  // the counts above were read
};

class SdkProbe {
public:
    // Looks the calls up; call after the module was loaded.
    static SdkProbe Find();

    bool Available() const { return BoardCountFn != nullptr; }
    std::uint32_t BoardCount() const;
    // None when the board's attributes cannot be read.
    std::optional<BoardFacts> Board(std::uint32_t index) const;
    // The board clock in Unix seconds; on failure none and error is the
    // SDK's text.
    std::optional<std::int64_t> BoardClock(std::uint32_t index, std::string& error) const;

private:
    std::uint32_t (*BoardCountFn)() = nullptr;
    std::int32_t (*PciFn)(std::uint32_t, void*) = nullptr;
    std::int32_t (*ConfigFn)(std::uint32_t, void*) = nullptr;
    std::int32_t (*DateTimeFn)(std::uint32_t, std::int64_t*) = nullptr;
    const char* (*ErrorTextFn)(std::int32_t) = nullptr;
};

}  // namespace corvane::host::check

#endif  // CORVANE_HOST_CHECK_SDK_PROBE_H
