// board_standard.h - choosing the video standard a board is connected with.
#ifndef CORVANE_BOARD_BOARD_STANDARD_H
#define CORVANE_BOARD_BOARD_STANDARD_H

#include <cstdint>
#include <string>

#include "base/module_flags.h"

struct VideoStandardChoice {
    std::uint32_t Value = 0;  // one SDVR_VSTD_* bit; 0 when no pair matched
    bool IsPal = false;       // the PAL member of the pair was taken
    std::string Resolution;   // "D1", "4CIF", ...; empty when no pair matched
};

// The mask assumed when the board cannot report its standards: CIF for a
// firmware file named with "modeB_", the high-definition standards for one
// named with "hd_", else D1, 4CIF and their CIF-size relatives.
std::uint32_t FallbackStandardMask(const std::string& firmwareFile);

// Walks the standard pairs in their order of preference (D1 only when
// d1Enabled, then 4CIF, 2CIF, CIF, 1080P, 720P, 1080I, 1080P at 50/60) and
// takes the first pair of which mask holds a bit. When both members are in
// the mask the module-wide family decides.
VideoStandardChoice ChooseVideoStandard(std::uint32_t mask, bool d1Enabled,
                                        VideoStandard defaultFamily);

#endif  // CORVANE_BOARD_BOARD_STANDARD_H
