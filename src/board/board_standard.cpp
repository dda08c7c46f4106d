/*
 * Reduces a bit mask of video standards to the one standard a board connects with. An ordered
 * table of PAL/NTSC pairs drives the choice, so moving a row changes the preference.
 * FallbackStandardMask supplies a mask for that same walk when the real one could not be read.
 */
#include "board/board_standard.h"

#include <iterator>

#include "sdvr_sdk.h"

namespace {

struct StandardPair {
    std::uint32_t Pal;
    std::uint32_t Ntsc;
    const char* Resolution;
    bool NeedsD1;
};

// The order is the order of preference. In the first four pairs the PAL
// bit is the lower one, in the last four the higher one.
constexpr StandardPair kPairs[] = {
    {SDVR_VSTD_D1_PAL, SDVR_VSTD_D1_NTSC, "D1", true},
    {SDVR_VSTD_4CIF_PAL, SDVR_VSTD_4CIF_NTSC, "4CIF", false},
    {SDVR_VSTD_2CIF_PAL, SDVR_VSTD_2CIF_NTSC, "2CIF", false},
    {SDVR_VSTD_CIF_PAL, SDVR_VSTD_CIF_NTSC, "CIF", false},
    {SDVR_VSTD_1080P25, SDVR_VSTD_1080P30, "1080P", false},
    {SDVR_VSTD_720P50, SDVR_VSTD_720P60, "720P", false},
    {SDVR_VSTD_1080I50, SDVR_VSTD_1080I60, "1080I", false},
    {SDVR_VSTD_1080P50, SDVR_VSTD_1080P60, "1080P", false},
};

}  // namespace

std::uint32_t FallbackStandardMask(const std::string& firmwareFile) {
    // Tested first, so a file name holding both "modeB_" and "hd_" gets this mask.
    if (firmwareFile.find("modeB_") != std::string::npos) return 0x000C;
    if (firmwareFile.find("hd_") != std::string::npos) return 0xFF00;
    return 0x00C3;
}

VideoStandardChoice ChooseVideoStandard(std::uint32_t mask, bool d1Enabled,
                                        VideoStandard defaultFamily) {
    VideoStandardChoice choice;
    for (const StandardPair& pair : kPairs) {
        // A mask holding nothing but D1 bits therefore matches no pair while D1 is off, and the
        // defaults (Value 0, empty Resolution) are returned.
        if (pair.NeedsD1 && !d1Enabled) continue;
        const bool pal = (mask & pair.Pal) != 0;
        const bool ntsc = (mask & pair.Ntsc) != 0;
        if (!pal && !ntsc) continue;
        // The default family breaks ties only: a mask with just the NTSC bit of a pair gives NTSC
        // even when the default is PAL.
        if (pal && ntsc) {
            choice.IsPal = defaultFamily == VideoStandard::PAL;
        } else {
            choice.IsPal = pal;
        }
        choice.Value = choice.IsPal ? pair.Pal : pair.Ntsc;
        choice.Resolution = pair.Resolution;
        break;
    }
    return choice;
}
