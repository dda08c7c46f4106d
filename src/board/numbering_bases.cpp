/*
 * Defines the module-wide counters that number each kind of item across boards, with a reset to
 * zero.
 */
#include "board/numbering_bases.h"

std::uint32_t MicrophoneBase = 0;
std::uint32_t CameraBase = 0;
std::uint32_t SensorBase = 0;
std::uint32_t RelayBase = 0;
std::uint32_t OutputBase = 0;

void ResetNumberingBasesForTest() {
    MicrophoneBase = 0;
    CameraBase = 0;
    SensorBase = 0;
    RelayBase = 0;
    OutputBase = 0;
}
