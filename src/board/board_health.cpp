// Running state and temperature threshold of a board.
#include "base/log_message.h"
#include "base/sdk_error.h"
#include "board/corvane_board.h"
#include "channel/input_encoder.h"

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
