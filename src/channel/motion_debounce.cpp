#include "channel/motion_debounce.h"

namespace {

// Frames further apart than this do not carry the motion state over.
constexpr pt::datetime kMotionGapMs = 1000;

}  // namespace

std::uint32_t UpdateMotion(CCorvaneInput& input, std::uint8_t m, pt::datetime now)
    REQUIRES(input.Lock) {
    const bool above = m > input.MotionThreshold;
    const pt::datetime previous = input.MotionLastFrame;
    input.MotionLastFrame = now;
    // A frame after a gap (or the first one) decides by itself. The gap is
    // measured from the input's previous frame, so that thresholds of more
    // than a second are honoured.
    if (!pt::isvalid(input.MotionSince) || !pt::isvalid(previous) ||
        now - previous > kMotionGapMs || previous - now > kMotionGapMs) {
        input.MotionSince = now;
        input.MotionActive = above ? 1 : 0;
        return input.MotionActive;
    }
    const pt::datetime e = now - input.MotionSince;
    if (above) {
        if (input.MotionActive == 1) {
            input.MotionSince = now;
            return 1;
        }
        if (e >= input.BeginThreshold) {
            input.MotionActive = 1;
            return 1;
        }
        return 0;
    }
    if (input.MotionActive == 0) {
        input.MotionSince = now;
        return 0;
    }
    if (e >= input.EndThreshold) {
        input.MotionActive = 0;
        return 0;
    }
    return 1;
}
