// Running state and temperature threshold of a board.
#include "board/corvane_board.h"
#include "module/log_message.h"
#include "module/sdk_error.h"

void CCorvaneBoard::SetRunning(bool on) {
    // Hand-off (board health): when on and the board has alarm inputs, arm
    // them through sdvr_get_sensors / sdvr_config_sensors when none is
    // switched on; then EnableEncoder(on) on every input in list order.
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
