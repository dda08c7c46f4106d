// The board's pure rules: standard choice, the fallback mask, the firmware
// level and the configuration entry reader.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include "base/config_entry.h"
#include "board/board_standard.h"
#include "board/firmware_level.h"

namespace {

// Runs table checks on functions that take plain values and need no simulator. ChooseVideoStandard
// picks one bit, a PAL flag and a resolution name out of a mask of standards; FallbackStandardMask
// derives such a mask from a firmware file name, so the second suite passes its result through the
// same choice. FirmwareLevelOf turns a version and an attribute level into a level from 0 to 3,
// and ReadConfigUnsigned reads a number from an XML attribute or reports none.
struct StandardCase {
    const char* Label;
    std::uint32_t Mask;
    bool D1;
    VideoStandard Family;
    std::uint32_t Value;
    bool IsPal;
    const char* Resolution;
};

class StandardChoiceTest : public ::testing::TestWithParam<StandardCase> {};

// A pair is the PAL and the NTSC bit of one resolution, and the family is only a preference inside
// it: mask 0x0800 holds PAL 720P alone, so it is chosen even when NTSC is asked for. D1 bits count
// only with the D1 option, so 0x0042 without it gives 0x0040.
TEST_P(StandardChoiceTest, TakesTheFirstPairTheMaskHolds) {
    const StandardCase& c = GetParam();
    VideoStandardChoice choice = ChooseVideoStandard(c.Mask, c.D1, c.Family);
    EXPECT_EQ(choice.Value, c.Value);
    // IsPal is also false when nothing was chosen, so it means NTSC only together with a nonzero
    // Value.
    EXPECT_EQ(choice.IsPal, c.IsPal);
    EXPECT_EQ(choice.Resolution, c.Resolution);
}

constexpr VideoStandard PAL = VideoStandard::PAL;
constexpr VideoStandard NTSC = VideoStandard::NTSC;

// The labels become test names, which gtest requires to be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Masks, StandardChoiceTest,
    ::testing::Values(StandardCase{"D1BothPal", 0x0003, true, PAL, 0x0001, true, "D1"},
                      StandardCase{"D1BothNtsc", 0x0003, true, NTSC, 0x0002, false, "D1"},
                      StandardCase{"D1OnlyWithoutOption", 0x0003, false, PAL, 0, false, ""},
                      StandardCase{"FourCifPalBeforeD1Ntsc", 0x0042, false, PAL, 0x0040, true,
                                   "4CIF"},
                      StandardCase{"FourCifPalWithD1", 0x0042, true, NTSC, 0x0002, false, "D1"},
                      StandardCase{"OnlyNtsc1080P", 0x0100, false, PAL, 0x0100, false, "1080P"},
                      StandardCase{"Both1080PPal", 0x0300, false, PAL, 0x0200, true, "1080P"},
                      StandardCase{"Both1080PNtsc", 0x0300, false, NTSC, 0x0100, false, "1080P"},
                      StandardCase{"OnlyPal720P", 0x0800, false, NTSC, 0x0800, true, "720P"},
                      StandardCase{"Interlaced", 0x3000, false, PAL, 0x2000, true, "1080I"},
                      StandardCase{"Fast1080P", 0x4000, false, PAL, 0x4000, false, "1080P"},
                      StandardCase{"TwoCif", 0x0030, false, NTSC, 0x0020, false, "2CIF"},
                      StandardCase{"Nothing", 0, true, PAL, 0, false, ""}),
    [](const auto& p) { return std::string(p.param.Label); });

struct FallbackCase {
    const char* Label;
    const char* File;
    bool D1;
    VideoStandard Family;
    std::uint32_t Value;
    const char* Resolution;
};

class FallbackTest : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(FallbackTest, FirmwareFileNameGivesTheMask) {
    const FallbackCase& c = GetParam();
    // The mask itself is not compared, only the choice it leads to.
    VideoStandardChoice choice = ChooseVideoStandard(FallbackStandardMask(c.File), c.D1, c.Family);
    EXPECT_EQ(choice.Value, c.Value);
    EXPECT_EQ(choice.Resolution, c.Resolution);
}

// modeB wins over hd when a name holds both, and its CIF result ignores the D1 option. With
// neither word the option decides: plain.bin under NTSC gives 0x0002 with D1 and 0x0080 without.
INSTANTIATE_TEST_SUITE_P(
    Files, FallbackTest,
    ::testing::Values(FallbackCase{"ModeBPal", "fw_modeB_7.bin", false, PAL, 0x0004, "CIF"},
                      FallbackCase{"ModeBNtsc", "fw_modeB_7.bin", true, NTSC, 0x0008, "CIF"},
                      FallbackCase{"ModeBBeforeHd", "hd_modeB_.bin", false, PAL, 0x0004, "CIF"},
                      FallbackCase{"HdPal", "s7_hd_fw.bin", false, PAL, 0x0200, "1080P"},
                      FallbackCase{"HdNtsc", "s7_hd_fw.bin", false, NTSC, 0x0100, "1080P"},
                      FallbackCase{"NeitherD1", "", true, PAL, 0x0001, "D1"},
                      FallbackCase{"NeitherD1Ntsc", "plain.bin", true, NTSC, 0x0002, "D1"},
                      FallbackCase{"NeitherNoD1", "plain.bin", false, PAL, 0x0040, "4CIF"},
                      FallbackCase{"NeitherNoD1Ntsc", "plain.bin", false, NTSC, 0x0080, "4CIF"}),
    [](const auto& p) { return std::string(p.param.Label); });

TEST(FirmwareLevelTest, ComparesFourBytesThenTheAttributeLevel) {
    struct Case {
        std::uint8_t Major, Minor, Revision;
        std::uint32_t Build;
        std::int32_t AttributeLevel;
        std::uint32_t Level;
    } cases[] = {
        {7, 12, 0, 0, 0, 3},      {7, 12, 0, 0, 64, 3}, {8, 0, 0, 0, 0, 3},
        {7, 11, 255, 255, 64, 2}, {7, 5, 0, 65, 0, 2},  {7, 5, 0, 64, 64, 1},
        {7, 5, 0, 64, 63, 0},     {0, 0, 0, 0, 63, 0},  {0, 0, 0, 0, 64, 1},
        {7, 5, 0, 0x141, 0, 2},  // only the low byte of the build counts: 0x41 = 65
        {7, 12, 0, 0, -5, 3},     {7, 4, 9, 9, -1, 0},
    };
    for (const Case& c : cases) {
        FirmwareVersionEx v{};
        v.major = c.Major;
        v.minor = c.Minor;
        v.revision = c.Revision;
        v.build = c.Build;
        // The casts to int make the byte fields print as numbers; a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(FirmwareLevelOf(v, c.AttributeLevel), c.Level)
            << int(c.Major) << "." << int(c.Minor) << "." << int(c.Revision) << "." << c.Build
            << " level " << c.AttributeLevel;
    }
}

TEST(ConfigEntryTest, ReadsLeadingDigitsAndTreatsTheRestAsAbsent) {
    TiXmlElement entry("Device");
    entry.SetAttribute("plain", "16");
    entry.SetAttribute("spaced", "  7");
    entry.SetAttribute("trailing", "12abc");
    entry.SetAttribute("letters", "abc");
    entry.SetAttribute("empty", "");
    EXPECT_EQ(ReadConfigUnsigned(&entry, "plain"), 16u);
    EXPECT_EQ(ReadConfigUnsigned(&entry, "spaced"), 7u);
    EXPECT_EQ(ReadConfigUnsigned(&entry, "trailing"), 12u);
    // No leading digit gives nullopt rather than 0, so a caller can tell an absent number from a
    // written zero.
    EXPECT_EQ(ReadConfigUnsigned(&entry, "letters"), std::nullopt);
    EXPECT_EQ(ReadConfigUnsigned(&entry, "empty"), std::nullopt);
    EXPECT_EQ(ReadConfigUnsigned(&entry, "missing"), std::nullopt);
    // A null element reads like a missing attribute.
    EXPECT_EQ(ReadConfigUnsigned(nullptr, "plain"), std::nullopt);
}

}  // namespace
