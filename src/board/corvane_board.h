// corvane_board.h - CCorvaneBoard, one capture board of the SDK.
//
// This is the part of the board the module frame needs (device number,
// serial text, SDK board index, the operations the entry points and the
// SDK callbacks call); the board's bring-up, children and health
// operations are added to this class by the board work.
//
// Thread rules: a board is reached only through board_access.h, which keeps
// it alive while it is used. DeviceNumber is written at start-up while SDK
// callbacks may already read it, hence atomic.
#ifndef CORVANE_BOARD_CORVANE_BOARD_H
#define CORVANE_BOARD_CORVANE_BOARD_H

#include <atomic>
#include <cstdint>
#include <string>

#include "sdvr_sdk.h"

class CCorvaneBoard {
public:
    // Stand-in constructor until the full bring-up constructor exists.
    CCorvaneBoard(std::uint8_t boardIndex, std::string serial);
    ~CCorvaneBoard();

    CCorvaneBoard(const CCorvaneBoard&) = delete;
    CCorvaneBoard& operator=(const CCorvaneBoard&) = delete;

    // Sets the board's SDK watchdog (when enabled) and runs the periodic
    // board service. Called by Write for every board on the core's
    // watchdog message, with on = true.
    void KickWatchdog(bool on);

    // The SDK's sensor bit map for this board (SensorCallback).
    void OnSensors(std::uint32_t sensorMap);

    // One SDK signal record for this board (SignalsCallback).
    void OnSignal(sdvr_signal_info_t* signalInfo);

    // 1..255 once the registry gave the board a number, 0 before.
    std::atomic<std::uint32_t> DeviceNumber{0};
    // The SDK board index: first argument of every board-level SDK call.
    std::uint8_t BoardIndex;
    // The serial text of the PCI attribute record; identifies the board
    // across restarts.
    std::string Serial;
};

#endif  // CORVANE_BOARD_CORVANE_BOARD_H
