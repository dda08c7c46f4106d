// The alarm-input report: the SDK's sensor bit map as one Trigger element.
#include <tinyxml.h>

#include "base/posting.h"
#include "base/unix_time.h"
#include "board/corvane_board.h"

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
