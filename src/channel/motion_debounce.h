// motion_debounce.h - the debounced motion state of an input, frame by frame.
//
// Each video buffer carries the motion value the board measured in it. A
// frame counts as motion when its value is above the input's
// MotionThreshold; the state turns on once frames above the threshold have
// lasted BeginThreshold ms since the last frame below it, and off once
// frames at or below it have lasted EndThreshold ms since the last frame
// above it. MotionSince is the time of the last frame that agreed with the
// current state. After a gap of more than a second between two frames of
// the input (frames missing, or the clock stepped) the state is taken from
// the current frame alone.
#ifndef CORVANE_CHANNEL_MOTION_DEBOUNCE_H
#define CORVANE_CHANNEL_MOTION_DEBOUNCE_H

#include <cstdint>

#include "channel/corvane_input.h"
#include "ptypes.h"

// The motion state (0 or 1) after a frame with motion value m arriving at
// now; updates MotionSince, MotionActive and MotionLastFrame.
std::uint32_t UpdateMotion(CCorvaneInput& input, std::uint8_t m, pt::datetime now)
    REQUIRES(input.Lock);

#endif  // CORVANE_CHANNEL_MOTION_DEBOUNCE_H
