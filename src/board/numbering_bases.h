// numbering_bases.h - module-wide numbering of cameras, microphones, alarm
// inputs, alarm outputs and spot-monitor outputs over all boards.
//
// Each base holds the count of the boards constructed before; a board adds
// its own counts at the end of its construction. Zero when the module is
// loaded. Touched only by board construction, which runs on Open's thread
// for one board at a time, hence plain integers.
#ifndef CORVANE_BOARD_NUMBERING_BASES_H
#define CORVANE_BOARD_NUMBERING_BASES_H

#include <cstdint>

extern std::uint32_t MicrophoneBase;
extern std::uint32_t CameraBase;
extern std::uint32_t SensorBase;
extern std::uint32_t RelayBase;
extern std::uint32_t OutputBase;

// For tests and fuzz targets only: puts every base back to 0, as a fresh load of the module has
// them. The module itself never calls it (Open runs once per load).
void ResetNumberingBasesForTest();

#endif  // CORVANE_BOARD_NUMBERING_BASES_H
