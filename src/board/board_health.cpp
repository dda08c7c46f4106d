// A board's health: its running state, the SDK watchdog (kicked at every
// watchdog message of the core, and as the module description advertises
// it) and the temperature threshold.
#include <memory>

#include <tinyxml.h>
#include "base/log_message.h"
#include "base/sdk_error.h"
#include "board/corvane_board.h"
#include "channel/input_encoder.h"
#include "port/mutex.h"

namespace {

// Bits 0 to count - 1 of a sensor enable map (count at most 32).
std::uint32_t AllInputs(std::size_t count) {
    return count >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << count) - 1u;
}

}  // namespace

void CCorvaneBoard::SetRunning(bool on) {
    const int sensorCount = Sensors.get_count();
    if (on && sensorCount > 0) {
        std::uint32_t enabled = 0;
        std::uint32_t edge = 0;
        if (sdvr_err_t code = sdvr_get_sensors(BoardIndex, &enabled, &edge)) {
            LogMessage(LogError, "board %u get sensors error %s", static_cast<unsigned>(BoardIndex),
                       SdkErrorText(code));
        } else if (enabled == 0) {
            // None switched on: switch every alarm input on, keeping the
            // trigger word the SDK reported. Inputs someone already switched
            // on are left exactly as they are.
            const std::uint32_t mask = AllInputs(static_cast<std::size_t>(sensorCount));
            if (sdvr_err_t err = sdvr_config_sensors(BoardIndex, mask, edge)) {
                LogMessage(LogError, "board %u config sensors 0x%x error %s",
                           static_cast<unsigned>(BoardIndex), static_cast<unsigned>(mask),
                           SdkErrorText(err));
            } else {
                (void)sdvr_get_sensors(BoardIndex, &enabled, &edge);
            }
        }
    }
    for (int i = 0; i < Inputs.get_count(); ++i)
        if (CCorvaneInput* input = Inputs[i]) EnableEncoder(*input, on);
    Running = on;
}

void CCorvaneBoard::SetTemperatureThreshold(std::uint8_t degrees) {
    // 60: the SDK's check interval in seconds.
    if (sdvr_err_t code = sdvr_enable_temperature_signal(BoardIndex, 60, degrees)) {
        LogMessage(LogError, "board %u enable temperature threshold %u error %s",
                   static_cast<unsigned>(BoardIndex), static_cast<unsigned>(degrees),
                   SdkErrorText(code));
        return;
    }
    if (degrees != TemperatureThreshold.load()) {
        LogMessage(LogInfo, "board %u temperature threshold is %u degrees C",
                   static_cast<unsigned>(BoardIndex), static_cast<unsigned>(degrees));
        TemperatureThreshold = degrees;
    }
}

void CCorvaneBoard::KickWatchdog(bool on) {
    MutexLock guard(BoardLock);
    if (WatchdogEnabled) {
        // Arm while the SDK has not yet accepted an arming, refresh after.
        // A failed kick leaves WatchdogArmed as it was, so the next kick
        // arms again.
        const std::uint32_t state =
            !on ? SDVR_WATCHDOG_OFF
                : (WatchdogArmed.load() == 0 ? SDVR_WATCHDOG_ARM : SDVR_WATCHDOG_REFRESH);
        // Time-out 0: the board keeps its own expiry time.
        if (sdvr_err_t code = sdvr_set_watchdog_state_ex(BoardIndex, state, 0)) {
            LogMessage(LogError, "board %u set watch dog %u error %s",
                       static_cast<unsigned>(BoardIndex), on ? 1u : 0u, SdkErrorText(code));
        } else if ((on ? 1u : 0u) != WatchdogArmed.load()) {
            LogMessage(LogInfo, "board %u watch dog %s", static_cast<unsigned>(BoardIndex),
                       on ? "enabled" : "disabled");
            WatchdogArmed = on ? 1u : 0u;
        }
    }
    // The service runs at every kick, whatever the watchdog did: the core's
    // kick period is its only period.
    BoardService(pt::now(true));
}

std::unique_ptr<TiXmlElement> CCorvaneBoard::DescribeWatchdog() const {
    auto element = std::make_unique<TiXmlElement>("Watchdog");
    element->SetAttribute("Source", Name);
    element->SetAttribute("Enabled", WatchdogEnabled ? 1 : 0);
    // The core's kick period is what the board watchdog is refreshed at;
    // 10 is the time-out the module advertises for it.
    element->SetAttribute("Timeout", 10);
    return element;
}
