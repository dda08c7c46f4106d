/*
 * Passes SDK signal and sensor reports to the board at their index.
 */
#include "module/board_callbacks.h"

#include "board/corvane_board.h"
#include "module/board_access.h"

void SignalsCallback(std::uint32_t boardIndex, sdvr_signal_info_t* signalInfo) {
    // A false result is ignored here: that report is dropped, not retried.
    WithBoardFromCallback(boardIndex, [&](CCorvaneBoard& board) { board.OnSignal(signalInfo); });
}

void SensorCallback(std::uint32_t boardIndex, std::uint32_t sensorMap) {
    WithBoardFromCallback(boardIndex, [&](CCorvaneBoard& board) { board.OnSensors(sensorMap); });
}
