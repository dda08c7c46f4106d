// device_signals.h - DeviceState, device signals read from device events.
//
// What a device event says about the state of a device, read from its XML:
//
//   Qvor > Devices ID="2555904" > Device Number="D" >
//       Trigger > Input  Number="i" Alarm="0|1"     alarm input i
//       Trigger > Output Number="r" Alarm="0|1"     relay r
//       Video   > Input  Number="k" Loss="0|1"      video loss on camera k
//       Video   > Input  Number="k" Motion="0|1"    motion on camera k
//   Device Number="D" Temperature="t" / Fan="1"     temperature, fan fault
//   Device Number="D" Time="..." Fail="0|1"         start-up report (0: came up)
//
// and the live picture the reference core keeps from them for its status
// line: which alarm inputs, relays and motion states are on now.
#ifndef CORVANE_HOST_CORE_DEVICE_SIGNALS_H
#define CORVANE_HOST_CORE_DEVICE_SIGNALS_H

#include "core/event_consumer.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string_view>
#include <tuple>
#include <vector>

namespace corvane::host {

struct DeviceSignal {
    enum class Type { AlarmInput, Relay, VideoLoss, Motion, Temperature, Fan, StartUp };
    Type What = Type::AlarmInput;
    int Device = 0;
    int Number = -1;  // input, relay or camera; -1 for Temperature and Fan
    int Value = 0;    // 0 or 1 (StartUp: Fail); degrees for Temperature
    bool operator==(const DeviceSignal&) const = default;
};

// The signals of one device event's text, in document order; empty when it
// does not parse or says none of the above.
std::vector<DeviceSignal> ReadDeviceSignals(std::string_view text);

// Thread-safe: device events arrive on the module's threads, the status
// line reads on the core's main thread.
class DeviceState : public EventConsumer {
public:
    void Apply(const std::vector<DeviceSignal>& signals);
    // Applies the signals of a device event's text; ignores other events.
    void Consume(const CheckedEvent& event) override;

    struct Counts {
        int AlarmInputsOn = 0;
        int RelaysOn = 0;
        int MotionOn = 0;
        int VideoLost = 0;
        std::uint64_t AlarmEvents = 0;  // alarm inputs seen turning on
        int BoardsUp = 0;               // devices whose start-up report said Fail 0
    };
    Counts Now() const;

    // Every state last reported, by type, device and number: 0 or 1, and
    // degrees for Temperature (Number -1).
    std::vector<DeviceSignal> Snapshot() const;

private:
    using Key = std::tuple<int, int, int>;  // type, device, number
    mutable std::mutex Mutex;
    std::map<Key, int> Values;
    std::uint64_t AlarmEvents = 0;
    std::map<int, int> StartUps;  // device -> Fail of its last start-up report
};

}  // namespace corvane::host

#endif  // CORVANE_HOST_CORE_DEVICE_SIGNALS_H
