// video_standard.h - picture size and frame rate of a video standard.
//
// Full picture size and frame rate of a video standard, for the calls whose
// records depend on the board's picture (region maps, encoder defaults).
#ifndef SDVR_SIM_MODEL_VIDEO_STANDARD_H
#define SDVR_SIM_MODEL_VIDEO_STANDARD_H

#include <cstdint>

namespace sdvr_sim {

// False for a value that is not one SDVR_VSTD_* bit; the outputs are then
// untouched.
bool StandardPicture(uint32_t video_std, uint32_t* width, uint32_t* height, uint32_t* frame_rate);

}  // namespace sdvr_sim

#endif  // SDVR_SIM_MODEL_VIDEO_STANDARD_H
