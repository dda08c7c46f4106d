// The further resolutions a board lists, by its picture size.
#include <gtest/gtest.h>

#include <vector>

#include "channel/resolutions.h"

namespace {

struct SizeCase {
    std::uint32_t width;
    std::uint32_t height;
    std::vector<ResolutionEntry> expected;
};

TEST(Resolutions, FollowThePictureSize) {
    const SizeCase cases[] = {
        {704, 576, {{"2CIF", 704, 288}, {"CIF", 352, 288}, {"QCIF", 176, 144}}},
        {704, 480, {{"2CIF", 704, 240}, {"CIF", 352, 240}, {"QCIF", 176, 120}}},
        {704, 288, {}},  // not more than 288 high
        {1920, 1080, {{"Quarter", 960, 540}, {"Sixteenth", 480, 270}}},
        {1280, 720, {{"Quarter", 640, 360}, {"Sixteenth", 320, 180}}},
        {1280, 540, {}},  // not more than 540 high
        {1279, 1080, {}},
        {720, 576, {}},
        {0, 0, {}},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        EXPECT_EQ(ExtraResolutions(c.width, c.height), c.expected);
    }
}

}  // namespace
