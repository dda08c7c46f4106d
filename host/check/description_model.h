// description_model.h - the module description as corvane-check reads it.
//
// What corvane-check reads out of a module description: per device its
// identity, its alarm inputs and relays, its encoder channels with their
// settings, its spot monitors and its health attributes, together with the
// module's and the SDK's versions and the watchdog of each board.
#ifndef CORVANE_HOST_CHECK_DESCRIPTION_MODEL_H
#define CORVANE_HOST_CHECK_DESCRIPTION_MODEL_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::host::check {

struct VideoChannel {
    int Number = 0;  // channel number on the board (Encoder e, Channel k: e * 16 + k)
    bool Enabled = false;
    int Standard = -1;  // 0 JPEG, 4 MPEG-4, 5 H.264
    // From the board's encoder parameters; absent when the module could not
    // read them.
    std::optional<int> Framerate;
    int Width = 0;
    int Height = 0;
    std::optional<std::uint64_t> Id;  // the Address of the channel's frames
};

struct AudioChannel {
    int Number = 0;
    bool Enabled = false;
    int SampleRate = 0;
    std::optional<std::uint64_t> Id;
};

struct Resolution {
    std::string Name;
    int Width = 0;
    int Height = 0;
};

struct DeviceDescription {
    int Number = 0;
    std::string Serial;
    std::string Name;
    std::string Firmware;
    std::string Standard;
    std::optional<int> TemperatureThreshold;
    bool HasFan = false;
    bool Stored = false;  // no Codec: the stored element of an absent board
    // Counts as the attributes state them, and the elements present.
    int AlarmInputs = 0, AlarmInputElements = 0;
    int Relays = 0, RelayElements = 0;
    int VideoInputs = 0, VideoInputElements = 0;
    int SpotMonitors = 0, SpotMonitorElements = 0;
    int AudioInputs = 0, AudioInputElements = 0;
    std::vector<std::string> AlarmInputNames;  // by Number
    std::vector<VideoChannel> Channels;
    std::vector<AudioChannel> Audio;
    int MinRate = 0, MaxRate = 0;
    int MaxStandard = 0;
    std::vector<Resolution> Resolutions;
    bool Running = false;
    // The board's Watchdog element (same position among Watchdogs).
    bool WatchdogEnabled = false;
};

struct ModuleDescription {
    std::string ModuleVersion;
    std::string LibraryVersion;
    std::vector<DeviceDescription> Devices;
    const DeviceDescription* Find(int number) const;
};

// The description in text; none when it does not parse or has no Devices
// element of the module.
std::optional<ModuleDescription> ReadModuleDescription(const std::string& text);

// The device event of a start-up report: Device Number="n" Time=".." Fail="f".
struct StartupReport {
    int Device = 0;
    bool Fail = false;
};
// The reports in a device event's text (none when it is not one).
std::vector<StartupReport> ReadStartupReports(const std::string& text);

// A temperature or fan report: Device Number="n" Time=".." [Temperature="t"] [Fan="1"].
struct HealthReport {
    int Device = 0;
    std::optional<int> Temperature;
    bool FanFault = false;
};
std::vector<HealthReport> ReadHealthReports(const std::string& text);

}  // namespace corvane::host::check

#endif  // CORVANE_HOST_CHECK_DESCRIPTION_MODEL_H
