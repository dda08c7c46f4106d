// check_driver.h - what corvane-check does to the module during a run.
//
// What corvane-check does to the module while it runs, beside what every
// core does (the session's watchdog messages): after chosen watchdog
// messages it switches every relay on and later off again (device commands
// with holds), sends a configuration delta with test values and then one
// that puts the original values back, and reads every board's clock after
// each watchdog message. It records what it sent and when, for the checks
// that are judged after the run (board_checks.h).
//
// Every step runs on the session's thread, between watchdog messages.
#ifndef CORVANE_HOST_CHECK_CHECK_DRIVER_H
#define CORVANE_HOST_CHECK_CHECK_DRIVER_H

#include "app/core_session.h"
#include "check/check_options.h"
#include "check/description_model.h"
#include "check/run_observer.h"
#include "check/sdk_probe.h"
#include "core/event_tally.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::host::check {

// The watchdog messages after which each step is taken (counted from 0):
// at least KickMs apart, and far enough apart in time for the board
// service and an alarm input wired to a relay to follow.
struct RunPlan {
    std::uint64_t RelayOn = 1;
    std::uint64_t RelayOff = 3;
    std::uint64_t ConfigTest = 5;
    std::uint64_t ConfigRestore = 7;
    std::uint64_t Needed = 9;  // watchdog messages for every step to be seen
    static RunPlan For(std::uint32_t kickMs);
    // Seconds of run the plan needs at this kick period.
    double NeededSeconds(std::uint32_t kickMs) const;
};

// Which board index carries a device (found by serial number).
struct BoardLink {
    int Device = 0;
    std::optional<std::uint32_t> BoardIndex;
    std::optional<BoardFacts> Facts;
};

struct ClockReading {
    std::uint32_t Board = 0;
    std::uint64_t Kick = 0;
    double At = 0;                 // observer seconds
    std::int64_t HostSeconds = 0;  // host Unix seconds at the reading
    std::optional<std::int64_t> BoardSeconds;
    std::string Error;
};

// A message sent to the module.
struct SentStep {
    bool Sent = false;
    std::uint64_t Kick = 0;   // sent after this watchdog message
    std::size_t XmlMark = 0;  // XML records before it
    std::int32_t Result = 0;  // the entry point's result
    std::string Text;
};

// The test and original values of one device's configuration step.
struct ConfigValues {
    int Device = 0;
    std::optional<int> Temperature;        // threshold
    std::optional<std::string> InputName;  // alarm input 0
};

// One setting --all tries on a device's first enabled channel.
struct ChannelVariant {
    int Device = 0;
    int Channel = 0;
    std::uint64_t Id = 0;
    int Standard = 0;  // 0 JPEG, 4 MPEG-4, 5 H.264
    std::string Resolution;
    int Width = 0;
    int Height = 0;
    int Rate = 0;
    std::string Name() const;  // "all video0 h264 4CIF 25fps"
};

// The variants of one --all step, sent together (one per device).
struct VariantStep {
    std::vector<ChannelVariant> Variants;
    double SentAt = 0;
    std::int32_t Result = 0;
};

inline constexpr const char* TestInputName = "corvane-check";
inline constexpr int RelayAction = 24001;

class CheckDriver final : public SessionHooks {
public:
    CheckDriver(const CheckOptions& options, RunObserver& observer, EventTally& tally)
        : Options(options), Observer(observer), Tally(tally), Plan(RunPlan::For(options.KickMs)) {}

    void AfterOpen(const ModuleExports& module) override;
    void AfterKick(const ModuleExports& module, std::uint64_t kick, double elapsed) override;
    void BeforeClose(const ModuleExports& module) override;

    // With --all the run goes on after --seconds until every variant was
    // tried; the driver then sets stop.
    void StopWith(std::atomic<bool>& stop) { StopFlag = &stop; }

    const RunPlan& ThePlan() const { return Plan; }
    // The end of the part of the run the stream checks cover: --seconds
    // after Open (the --all variants come after it), or the run's end.
    double StreamEnd() const { return StreamWindowEnd > 0 ? StreamWindowEnd : EndedAt; }
    const std::vector<VariantStep>& Variants() const { return Steps; }
    // When the channels were set back after the variants (0: not yet).
    double VariantsEndedAt() const { return ChannelsRestoredAt; }
    const std::optional<ModuleDescription>& Initial() const { return InitialDescription; }
    const std::vector<BoardLink>& Links() const { return BoardLinks; }
    bool ProbeAvailable() const { return Probe.Available(); }
    const std::vector<ClockReading>& Clocks() const { return ClockReadings; }
    const SentStep& RelayOnStep() const { return RelayOnSent; }
    const SentStep& RelayOffStep() const { return RelayOffSent; }
    const SentStep& ConfigTestStep() const { return ConfigTestSent; }
    const SentStep& ConfigRestoreStep() const { return ConfigRestoreSent; }
    const std::vector<ConfigValues>& TestValues() const { return Tests; }
    const std::vector<ConfigValues>& OriginalValues() const { return Originals; }
    std::uint64_t Kicks() const { return KickCount; }
    double RunEnd() const { return EndedAt; }
    double OpenedAt() const { return OpenAt; }
    // The board index of a device, when known.
    std::optional<std::uint32_t> BoardOf(int device) const;
    // Whether the device is one the run checks (-d).
    bool Checked(int device) const { return Options.Device == 0 || Options.Device == device; }

private:
    void SendRelays(const ModuleExports& module, bool on, SentStep& step, std::uint64_t kick);
    void SendConfig(const ModuleExports& module, const std::vector<ConfigValues>& values,
                    SentStep& step, std::uint64_t kick);
    void ReadClocks(std::uint64_t kick);
    void BuildVariants();
    void SendChannels(const ModuleExports& module, const std::vector<ChannelVariant>& variants,
                      std::int32_t& result);
    void StepVariants(const ModuleExports& module, std::uint64_t kick);

    const CheckOptions& Options;
    RunObserver& Observer;
    EventTally& Tally;
    RunPlan Plan;
    SdkProbe Probe;
    std::optional<ModuleDescription> InitialDescription;
    std::vector<BoardLink> BoardLinks;
    std::vector<ClockReading> ClockReadings;
    SentStep RelayOnSent, RelayOffSent, ConfigTestSent, ConfigRestoreSent;
    std::vector<ConfigValues> Tests, Originals;
    std::uint64_t KickCount = 0;
    std::atomic<bool>* StopFlag = nullptr;
    double StreamWindowEnd = 0;
    std::vector<std::vector<ChannelVariant>> PerDevice;  // the variants of each device
    std::vector<ChannelVariant> OriginalChannels;
    std::vector<VariantStep> Steps;
    std::size_t NextVariant = 0;
    std::uint64_t NextVariantKick = 0;
    bool ChannelsRestored = false;
    double ChannelsRestoredAt = 0;
    double OpenAt = 0;
    double EndedAt = 0;
};

}  // namespace corvane::host::check

#endif  // CORVANE_HOST_CHECK_CHECK_DRIVER_H
