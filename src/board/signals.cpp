// What a board reports on its own. The SDK's board signals: run-time and
// fatal errors, an expired board watchdog, PCI congestion and temperature,
// turned into log lines and, for temperature, into device events for the
// core. The alarm-input report: the SDK's sensor bit map as one Trigger
// element.
//
// OnSignal runs on the SDK's signal thread (SignalsCallback), with the
// BoardList lock held shared. It reads only fields fixed at construction
// (BoardIndex, HasFan) and the atomics DeviceNumber and
// TemperatureThreshold; takes no board or input lock.
#include <tinyxml.h>

#include <cstdint>
#include <ctime>

#include "base/log_message.h"
#include "base/posting.h"
#include "base/unix_time.h"
#include "board/corvane_board.h"
#include "ptypes.h"

namespace {

// A run-time error other than a watchdog expiry (kind "run time", level
// LogError), and a fatal error ("fatal", LogFatal): every field of the
// record on fan-cooled boards, the code and data only on the others.
void LogBoardError(const CCorvaneBoard& board, const sdvr_signal_info_t& signal,
                   std::uint32_t level, const char* kind) {
    const int index = static_cast<int>(board.BoardIndex);
    if (board.HasFan) {
        LogMessage(level,
                   "board %d %s error %u data %u chan type 0x%x num 0x%x reserved1 0x%x "
                   "reserved3 0x%x",
                   index, kind, static_cast<unsigned>(signal.err_code),
                   static_cast<unsigned>(signal.err_data), static_cast<unsigned>(signal.chan_type),
                   static_cast<unsigned>(signal.chan_num), static_cast<unsigned>(signal.reserved1),
                   static_cast<unsigned>(signal.reserved3));
    } else {
        LogMessage(level, "board %d %s error %u data %u", index, kind,
                   static_cast<unsigned>(signal.err_code), static_cast<unsigned>(signal.err_data));
    }
}

// err_data of an expired watchdog is the Unix time of the expiry.
void LogWatchdogExpiry(const CCorvaneBoard& board, std::uint32_t unixSeconds) {
    const pt::datetime when = pt::utodatetime(static_cast<std::time_t>(unixSeconds));
    const pt::string date = pt::dttostring(when, "%x");
    const pt::string clock = pt::dttostring(when, "%X");
    LogMessage(LogAttention, "board %d watchdog expired on %s at %s",
               static_cast<int>(board.BoardIndex), date.c_str(), clock.c_str());
}

void ReportTemperature(const CCorvaneBoard& board, const sdvr_signal_info_t& signal) {
    const unsigned index = board.BoardIndex;
    const std::uint32_t degrees = signal.err_code;

    TiXmlElement device("Device");
    device.SetAttribute("Number", static_cast<int>(board.DeviceNumber.load()));
    device.SetAttribute("Time", static_cast<int>(static_cast<std::int32_t>(UnixSecondsNow())));

    if (!board.HasFan) {
        // Boards without fans report every temperature signal.
        LogMessage(LogAttention, "board %u temperature is %u.%u degrees C", index,
                   static_cast<unsigned>(degrees), static_cast<unsigned>(signal.err_data));
        device.SetAttribute("Temperature", static_cast<int>(degrees));
        PostDeviceEvent(device);
        return;
    }

    if (degrees >= board.TemperatureThreshold.load()) {
        LogMessage(LogAttention, "board %u temperatures are %u.%u and %u degrees C", index,
                   static_cast<unsigned>(degrees), static_cast<unsigned>(signal.err_data),
                   static_cast<unsigned>(signal.reserved1));
        device.SetAttribute("Temperature", static_cast<int>(degrees));
        PostDeviceEvent(device);
    }
    // A stopped fan reads 0. The fan event reuses the element, so after a
    // temperature report it carries the temperature as well.
    const unsigned firstFan = (signal.reserved3 >> 16) & 0xFFFFu;
    const unsigned secondFan = signal.reserved3 & 0xFFFFu;
    if (firstFan == 0 || secondFan == 0) {
        LogMessage(LogAttention, "board %u fan values %u and %u", index, firstFan, secondFan);
        device.SetAttribute("Fan", 1);
        PostDeviceEvent(device);
    }
}

}  // namespace

void CCorvaneBoard::OnSignal(sdvr_signal_info_t* signalInfo) {
    if (signalInfo == nullptr) return;
    const sdvr_signal_info_t& signal = *signalInfo;
    switch (signal.sig_type) {
    case SDVR_SIGNAL_RUNTIME_ERROR:
        if (signal.err_code == SDVR_RUNTIME_ERR_WATCHDOG_EXPIRED)
            LogWatchdogExpiry(*this, signal.err_data);
        else
            LogBoardError(*this, signal, LogError, "run time");
        break;
    case SDVR_SIGNAL_FATAL_ERROR:
        LogBoardError(*this, signal, LogFatal, "fatal");
        break;
    case SDVR_SIGNAL_WATCHDOG_EXPIRED:
        LogMessage(LogAttention, "board %d watchdog expired", static_cast<int>(BoardIndex));
        break;
    case SDVR_SIGNAL_PCI_CONGESTION:
        LogMessage(LogAttention, "board %d PCI congestion", static_cast<int>(BoardIndex));
        break;
    case SDVR_SIGNAL_TEMPERATURE:
        ReportTemperature(*this, signal);
        break;
    default:
        // SDVR_SIGNAL_NONE, and types the module does not know.
        break;
    }
}

void CCorvaneBoard::OnSensors(std::uint32_t sensorMap) {
    const UnixTime now = ToUnix(pt::now(true));
    const auto seconds = static_cast<std::int32_t>(now.seconds);
    const auto milliseconds = static_cast<std::int32_t>(now.milliseconds);

    const std::uint32_t working = InvertSensors ? ~sensorMap : sensorMap;
    // Every alarm input is reported on every call, changed or not; a board
    // without alarm inputs sends an empty Trigger. The Sensors list is fixed
    // after construction, so the SDK thread may walk it without BoardLock;
    // NormallyClosed is atomic for the configuration thread that sets it.
    TiXmlElement trigger("Trigger");
    const int count = Sensors.get_count();
    for (int i = 0; i < count && i < 32; ++i) {
        const CCorvaneSensor* sensor = Sensors[i];
        const bool raw = ((working >> i) & 1u) != 0;
        const bool closed = sensor != nullptr && sensor->NormallyClosed.load();
        TiXmlElement input("Input");
        input.SetAttribute("Number", i);
        input.SetAttribute("Alarm", (raw != closed) ? 1 : 0);
        input.SetAttribute("Time", seconds);
        input.SetAttribute("Milliseconds", milliseconds);
        trigger.InsertEndChild(input);
    }
    PostDeviceElement(DeviceNumber.load(), trigger);
    SensorBits = sensorMap;
}
