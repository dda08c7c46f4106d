// corvane_sensor.h - CCorvaneSensor, one alarm input of a board.
//
// Owned by the board's Sensors list; its index there is the alarm input's
// Number in every XML element. The alarm state of the input is its raw bit
// of the SDK's sensor map exclusive-or NormallyClosed.
#pragma once

#include <string>

class CCorvaneSensor {
public:
    // "Input " followed by the module-wide alarm input number (1-based);
    // the configuration may replace it.
    std::string Name;
    // Set by the configuration; false at creation.
    bool NormallyClosed = false;
};
