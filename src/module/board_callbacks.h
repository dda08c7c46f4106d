// board_callbacks.h - the SDK's board-level callbacks.
//
// Registered by Open; called on the SDK's own threads, concurrently with
// the core's threads. Each finds its board by index through
// WithBoardFromCallback (index checked against the count, empty slot and
// closing module skipped) and does nothing otherwise.
#ifndef CORVANE_MODULE_BOARD_CALLBACKS_H
#define CORVANE_MODULE_BOARD_CALLBACKS_H

#include <cstdint>

#include "sdvr_sdk.h"

void SignalsCallback(std::uint32_t boardIndex, sdvr_signal_info_t* signalInfo);
void SensorCallback(std::uint32_t boardIndex, std::uint32_t sensorMap);

#endif  // CORVANE_MODULE_BOARD_CALLBACKS_H
