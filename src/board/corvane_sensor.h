// corvane_sensor.h - CCorvaneSensor, one alarm input of a board.
//
// Owned by the board's Sensors list; its index there is the alarm input's
// Number in every XML element. The alarm state of the input is its raw bit
// of the SDK's sensor map exclusive-or NormallyClosed.
#ifndef CORVANE_BOARD_CORVANE_SENSOR_H
#define CORVANE_BOARD_CORVANE_SENSOR_H

#include <atomic>
#include <string>

class CCorvaneSensor {
public:
    // "Input " followed by the module-wide alarm input number (1-based);
    // the configuration may replace it.
    std::string Name;
    // Set by the configuration (a core thread with the board's lock held);
    // false at creation. Atomic because the SDK's sensor thread reads it
    // for every alarm report without the board's lock.
    std::atomic<bool> NormallyClosed{false};
};

#endif  // CORVANE_BOARD_CORVANE_SENSOR_H
