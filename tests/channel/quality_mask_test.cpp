// Quality scales, and the motion mask: decoding, the motion map and the
// length rule.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "channel/corvane_input.h"
#include "channel/encoder_channel.h"
#include "channel/motion_mask.h"
#include "channel_fixture.h"

namespace corvane_test {
namespace {

class QualityTest : public ChannelTest {};

TEST_F(QualityTest, ToSdkByFirmwareLevel) {
    const struct {
        std::uint32_t firmware;
        int level;
        std::uint32_t value;
    } cases
        [] =
            {
                {0, 0, 0},   {0, 7, 70},  {0, 10, 100}, {1, 3, 15}, {1, 10, 50},
                {2, 8, 20},  {2, 10, 28}, {3, 0, 30},   {3, 8, 41}, {3, 10, 46},
                {3, 12, 46}, {3, -3, 30}, {7, 4, 40},  // any other level uses the first row
            };
    for (const auto& c : cases) {
        auto input = MakeInput(c.firmware);
        EXPECT_EQ(QualityToSdk(*input, c.level), c.value) << c.firmware << " " << c.level;
    }
}

TEST_F(QualityTest, FromSdkGivesTheLevelAtOrBelow) {
    const struct {
        std::uint32_t firmware;
        std::uint8_t value;
        int level;
    } cases[] = {
        {2, 13, 6},   {2, 40, 10}, {2, 0, 0},    {2, 15, 6}, {3, 20, 0},   {3, 36, 5},
        {3, 255, 10}, {0, 79, 7},  {0, 250, 10}, {1, 14, 2}, {1, 200, 10}, {9, 55, 5},
    };
    for (const auto& c : cases) {
        auto input = MakeInput(c.firmware);
        EXPECT_EQ(QualityFromSdk(*input, c.value), c.level) << c.firmware << " " << int{c.value};
    }
}

TEST_F(QualityTest, EveryLevelSurvivesTheRoundTrip) {
    for (std::uint32_t firmware = 0; firmware <= 3; ++firmware) {
        auto input = MakeInput(firmware);
        for (int level = 0; level <= 10; ++level) {
            const auto value = static_cast<std::uint8_t>(QualityToSdk(*input, level));
            EXPECT_EQ(QualityFromSdk(*input, value), level) << firmware << " " << level;
        }
    }
}

// The text as an exact-size heap block without a terminating NUL, so that
// AddressSanitizer sees any read beyond it.
struct ExactText {
    explicit ExactText(const std::string& s)
        : data(new char[s.size() == 0 ? 1 : s.size()]), size(s.size()) {
        std::memcpy(data.get(), s.data(), s.size());
    }
    std::string_view view() const { return {data.get(), size}; }
    std::unique_ptr<char[]> data;
    std::size_t size;
};

TEST(MotionMaskDecode, GroupsAndPartialGroups) {
    const struct {
        std::string text;
        std::size_t bytes;
        std::vector<std::uint8_t> mask;
    } cases[] = {
        {"____", 3, {0xFF, 0xFF, 0xFF}},
        {"    ", 3, {0, 0, 0}},
        {"!\"#$", 3, {0x04, 0x20, 0xC4}},         // 1, 2, 3, 4
        {"______", 4, {0xFF, 0xFF, 0xFF, 0xFF}},  // two characters complete one byte
        {"_____", 3, {0xFF, 0xFF, 0xFF}},         // one character completes none
        {"____", 2, {0xFF, 0xFF}},                // bytes beyond the mask are dropped
        {"___", 2, {0xFF, 0xFF}},                 // three characters complete two
        {"__", 5, {0xFF, 0, 0, 0, 0}},            // bytes the text does not reach stay 0
        {"", 0, {}},
    };
    for (const auto& c : cases) {
        ExactText text(c.text);
        EXPECT_EQ(DecodeMotionMask(text.view(), c.bytes), c.mask) << '"' << c.text << '"';
    }
}

TEST(MotionMaskDecode, CharactersOutsideTheMappingStayWithinEightBits) {
    ExactText text(std::string("\x01\x7f\xff`", 4));
    EXPECT_EQ(DecodeMotionMask(text.view(), 3).size(), 3u);
}

TEST(MotionMaskMap, LeftmostBlockIsBitSeven) {
    // 40 x 32 picture: cols 2 (one byte per row), rows 2.
    const MaskGeometry g = MaskGeometry::Of(40, 32);
    ASSERT_EQ(g.cols, 2u);
    ASSERT_EQ(g.pitch, 1u);
    ASSERT_EQ(g.rows, 2u);
    EXPECT_EQ(BuildMotionMap({0x80, 0x40}, g), (std::vector<std::uint8_t>{1, 0, 0, 1}));
    // Bits past the last column are ignored.
    EXPECT_EQ(BuildMotionMap({0x3F, 0xFF}, g), (std::vector<std::uint8_t>{0, 0, 1, 1}));
}

class MotionMaskTest : public ChannelTest {
protected:
    // A Channel element with the mask text (any character, escaped by TinyXML).
    static bool ApplyMask(CCorvaneInput& input, const std::string& text) {
        TiXmlElement channel("Channel");
        channel.SetAttribute("Mask", text);
        return ApplyChannel(input, channel, 704, 576);
    }
    // The blocks text of the last motion map the SDK accepted.
    static std::string LastMapBlocks() {
        const auto maps = JournalOf("sdvr_set_regions_map");
        if (maps.empty()) return "";
        const std::string& line = maps.back();
        const auto at = line.find("blocks=\"");
        return line.substr(at + 8, line.find('"', at + 8) - at - 8);
    }
};

TEST_F(MotionMaskTest, FullMaskOn704x576) {
    auto input = MakeInput();
    // Row r: block r of the row set (6 bytes a row, 36 rows, 216 bytes).
    std::vector<std::uint8_t> bytes(216, 0);
    for (int r = 0; r < 36; ++r) bytes[r * 6 + r / 8] = static_cast<std::uint8_t>(0x80 >> (r % 8));
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const unsigned v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        for (int s = 18; s >= 0; s -= 6) text += static_cast<char>(32 + ((v >> s) & 63));
    }
    ASSERT_EQ(text.size(), 288u);
    ApplyMask(*input, std::string(text));
    EXPECT_EQ(input->MotionMask, text);
    std::string expected;
    for (int r = 0; r < 36; ++r) {
        if (r != 0) expected += '/';
        std::string row(44, '0');
        row[r] = '1';
        expected += row;
    }
    EXPECT_EQ(LastMapBlocks(), expected);
    EXPECT_NE(JournalOf("sdvr_set_regions_map").back().find("kind=1"), std::string::npos);
}

TEST_F(MotionMaskTest, WrongLengthIsRefusedWithTheInputName) {
    auto input = MakeInput();
    ApplyMask(*input, std::string(284, '_'));
    const auto logs = recorder.Logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].level, 50);
    EXPECT_EQ(logs[0].text, "Input 1 invalid mask length 213 expected 216");
    EXPECT_TRUE(input->MotionMask.empty());
    EXPECT_TRUE(JournalOf("sdvr_set_regions_map").empty());
}

// 289 characters pass the length rule ((289 x 3) / 4 = 216) and end in a
// one-character group, which completes no byte.
TEST_F(MotionMaskTest, TrailingPartialGroupIsDecodedIntoWhatFits) {
    auto input = MakeInput();
    const std::string text = std::string(288, '_') + "_";
    ApplyMask(*input, text);
    EXPECT_EQ(input->MotionMask, text);
    EXPECT_EQ(LastMapBlocks(), [] {
        std::string all;
        for (int r = 0; r < 36; ++r) all += (r != 0 ? "/" : "") + std::string(44, '1');
        return all;
    }());
}

TEST_F(MotionMaskTest, RefusedMapKeepsTheOldMask) {
    auto input = MakeInput();
    const std::string first(288, ' ');
    ApplyMask(*input, first);
    ASSERT_EQ(input->MotionMask, first);
    ASSERT_EQ(sdvr_sim_fail_call("sdvr_set_regions_map", 0, SDVR_ERR_FAILURE, 1), SDVR_ERR_NONE);
    ApplyMask(*input, std::string(288, '_'));
    EXPECT_TRUE(Logged("board 0 set channel 0 motion error " + Text(SDVR_ERR_FAILURE)));
    EXPECT_EQ(input->MotionMask, first);
}

}  // namespace
}  // namespace corvane_test
