#include "board/corvane_board.h"

void CCorvaneBoard::OnSensors(std::uint32_t sensorMap) {
    // Hand-off (alarm inputs): store SensorBits and report changed inputs.
    (void)sensorMap;
}
