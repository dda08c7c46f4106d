#include "module/bring_up.h"

#include "board/board_callbacks.h"
#include "channel/stream_callback.h"
#include "sdvr_sdk.h"

void RegisterSdkCallbacks() {
    (void)sdvr_set_signals_callback(&SignalsCallback);
    (void)sdvr_set_stream_callback(&StreamCallback);
    (void)sdvr_set_sensor_callback(&SensorCallback);
}

void BringUpBoards() {
    // Hand-off (bring-up): the configuration file "/etc/corvane.conf" (with
    // its documented override for tests), SDK parameters, SDK version,
    // ResizeBoardList(sdvr_get_board_count()), then per board index the PCI
    // attributes, driver and firmware checks, firmware upgrade, and
    // StoreBoard(index, std::make_unique<CCorvaneBoard>(...)).
}

void RestoreDeviceRegistry() {
    // Hand-off (bring-up): load "CorvanePI.xml" through the file store; when
    // it has a root element, UpdateDeviceRegistry(*root, true); then
    // AssignDeviceNumbers().
}

void ReportStartupDevices() {
    // Hand-off (bring-up): the start-up device report.
}
