// The further picture sizes of the capability description.
#include "channel/resolutions.h"

std::vector<ResolutionEntry> ExtraResolutions(std::uint32_t width, std::uint32_t height) {
    // 704 x 576 gives 704 x 288, 352 x 288 and 176 x 144.
    if (width == 704 && height > 288)
        return {{"2CIF", width, height / 2},
                {"CIF", width / 2, height / 2},
                {"QCIF", width / 4, height / 4}};
    // 1920 x 1080 gives 960 x 540 and 480 x 270; a height of exactly 540 gives none.
    if (width != 704 && width >= 1280 && height > 540)
        return {{"Quarter", width / 2, height / 2}, {"Sixteenth", width / 4, height / 4}};
    return {};
}
