// Video input settings: picture values, privacy mask, stored elements and
// motion timing of one input on a 704 x 576 board.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <climits>
#include <string>
#include <vector>

#include "base/log_message.h"
#include "channel/video_input.h"
#include "channel_fixture.h"

namespace {

using corvane_test::ChannelTest;

// This is the picture size that Apply passes along with each configuration. Both sides divide by
// 16 without a remainder, so the 44 x 36 block grid covers the picture exactly and no test on it
// depends on how a partial block is treated.
constexpr std::uint32_t kWidth = 704;
constexpr std::uint32_t kHeight = 576;
constexpr std::uint32_t kCols = kWidth / 16;   // 44
constexpr std::uint32_t kRows = kHeight / 16;  // 36

// Stream printing leaves out indentation and line breaks, so two elements compare as one line of
// text. TinyXML puts a space before the closing slash of an empty element, which is why expected
// strings hold a space that the input XML lacks. A null element gives "(none)", so a missing
// element fails the comparison instead of crashing the run.
std::string Printed(const TiXmlElement* element) {
    if (element == nullptr) return "(none)";
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    element->Accept(&printer);
    return printer.CStr();
}

// The blocks text of a map as the simulator journals it: rows of '0'/'1'
// separated by '/'.
std::string BlocksText(const std::vector<std::uint8_t>& map, std::uint32_t cols,
                       std::uint32_t rows) {
    std::string text;
    for (std::uint32_t r = 0; r < rows; ++r) {
        // The separator goes before every row but the first, so the text has none at its end. A
        // map of 3 columns and 2 rows with only row 1, column 0 set gives "000/100".
        if (r != 0) text += '/';
        for (std::uint32_t c = 0; c < cols; ++c) text += map[r * cols + c] != 0 ? '1' : '0';
    }
    return text;
}

// The blocks text of a 44 x 36 map whose columns [c0, c1) of rows [r0, r1)
// are hidden.
std::string Rectangle(std::uint32_t c0, std::uint32_t c1, std::uint32_t r0, std::uint32_t r1) {
    // The ends are exclusive: Rectangle(6, 9, 0, 36) hides columns 6, 7 and 8 in every row, and
    // equal ends give a map of zeros. Nothing is clipped here, so callers must keep c1 within 44
    // and r1 within 36; a larger c1 would spill into the next row, and a larger r1 would write
    // past the vector.
    std::vector<std::uint8_t> map(kCols * kRows, 0);
    for (std::uint32_t r = r0; r < r1; ++r)
        for (std::uint32_t c = c0; c < c1; ++c) map[r * kCols + c] = 1;
    return BlocksText(map, kCols, kRows);
}

// A test makes an input, applies a piece of XML to it and then looks at up to four places: the
// input's own fields, the values read back from the SDK, the simulator's journal of calls and the
// recorder's messages. The journal and the recorder accumulate, so tests that count or compare
// their whole content clear them after the setup and before Apply.
class VideoInputTest : public ChannelTest {
protected:
    void Apply(CCorvaneInput& input, const std::string& xml) {
        ApplyVideoInput(input, Element(xml), kWidth, kHeight);
    }
    static VideoInParams Picture(const CCorvaneInput& input) {
        VideoInParams p{};
        // EXPECT is needed because the ASSERT macros return without a value and cannot stand in a
        // function that returns one. After a failed read the caller still gets the zeroed struct.
        EXPECT_EQ(sdvr_get_video_in_params(input.ChannelHandle, &p), SDVR_ERR_NONE);
        return p;
    }
    // The blocks of the last privacy map sent, or "" when none was.
    static std::string LastPrivacyBlocks() {
        const auto maps = JournalOf("sdvr_set_regions_map");
        // The search runs from the newest call backwards. The same SDK call carries maps of other
        // kinds too, so lines without kind=4 are passed over.
        for (auto it = maps.rbegin(); it != maps.rend(); ++it) {
            if (it->find("kind=4") == std::string::npos) continue;
            const auto at = it->find("blocks=\"");
            // The 8 skipped characters are the word blocks, the equals sign and the opening quote;
            // the text ends before the next quote.
            return it->substr(at + 8, it->find('"', at + 8) - at - 8);
        }
        // The empty string means that no map was sent. A map that hides nothing is a text of zeros
        // and slashes, so the two cases stay distinct.
        return "";
    }
    // The enable values of the privacy switch calls, in order.
    static std::vector<std::string> PrivacySwitches() {
        std::vector<std::string> values;
        for (const auto& line : JournalOf("sdvr_enable_privacy_regions")) {
            const auto at = line.find("enable=");
            // The value is one digit, 0 or 1, and starts 7 characters on, after the text
            // "enable=".
            values.push_back(line.substr(at + 7, 1));
        }
        return values;
    }
};

// ---- Picture settings -------------------------------------------------------

struct PictureCase {
    const char* attribute;
    int percent;
    // A pointer to member lets one test body check a different field in each case.
    std::uint8_t VideoInParams::*field;
    // The bit that tells the SDK which field of the struct to take over.
    std::uint32_t mask;
    std::uint8_t expected;
};

// googletest finds this function by argument lookup and uses it to show the parameter; without it
// a failure would print the raw bytes of the struct.
void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.attribute << "=" << c.percent; }

// WithParamInterface adds GetParam to a fixture that already is a googletest fixture.
// TestWithParam would bring in a second Test base class and make the class ambiguous.
class PictureSettingTest : public VideoInputTest,
                           public ::testing::WithParamInterface<PictureCase> {};

TEST_P(PictureSettingTest, SetsTheOneFieldWithItsMaskBit) {
    const PictureCase& c = GetParam();
    auto input = MakeInput();
    // The clear comes after MakeInput, so that the count of exactly one call below covers Apply
    // alone.
    sdvr_sim_journal_clear();
    Apply(*input,
          "<Input " + std::string(c.attribute) + "=\"" + std::to_string(c.percent) + "\"/>");
    EXPECT_EQ(Picture(*input).*c.field, c.expected);
    const auto sets = JournalOf("sdvr_set_video_in_params");
    // This has to be an ASSERT, since sets[0] is read below and an empty list has no such element.
    ASSERT_EQ(sets.size(), 1u);
    char mask[16];
    std::snprintf(mask, sizeof mask, "mask=0x%x", c.mask);
    EXPECT_NE(sets[0].find(mask), std::string::npos) << sets[0];
}

// The first four attributes follow percent * 256 / 100 - 1 in integer steps: 25 gives 64 - 1 = 63,
// and 10 gives 25 - 1 = 24. At 0 the result is -1, which becomes 255 in a byte, the same as for
// 100. Sharpness follows percent * 14 / 100 + 1, so 0 to 100 spans 1 to 15, and 50 gives 7 + 1 =
// 8.
INSTANTIATE_TEST_SUITE_P(
    Conversions, PictureSettingTest,
    ::testing::Values(
        PictureCase{"Hue", 50, &VideoInParams::hue, SDVR_VIN_HUE, 127},
        PictureCase{"Hue", 100, &VideoInParams::hue, SDVR_VIN_HUE, 255},
        PictureCase{"Hue", 1, &VideoInParams::hue, SDVR_VIN_HUE, 1},
        PictureCase{"Hue", 0, &VideoInParams::hue, SDVR_VIN_HUE, 255},
        PictureCase{"Saturation", 25, &VideoInParams::saturation, SDVR_VIN_SATURATION, 63},
        PictureCase{"Brightness", 75, &VideoInParams::brightness, SDVR_VIN_BRIGHTNESS, 191},
        PictureCase{"Contrast", 10, &VideoInParams::contrast, SDVR_VIN_CONTRAST, 24},
        PictureCase{"Sharpness", 100, &VideoInParams::sharpness, SDVR_VIN_SHARPNESS, 15},
        PictureCase{"Sharpness", 50, &VideoInParams::sharpness, SDVR_VIN_SHARPNESS, 8},
        PictureCase{"Sharpness", 0, &VideoInParams::sharpness, SDVR_VIN_SHARPNESS, 1}),
    [](const auto& param_info) {
        // Test names must be unique and made of letters, digits and underscores. The attribute
        // with its percent gives names such as Hue50, so a pair may appear only once, and a
        // negative percent would need another way to form the name.
        return std::string(param_info.param.attribute) + std::to_string(param_info.param.percent);
    });

TEST(PictureValueConversion, KeepsTheLowEightBitsOfLargeAndNegativeValues) {
    EXPECT_EQ(PictureValueToSdk(200), 255);      // 511
    EXPECT_EQ(PictureValueToSdk(-50), 127);      // -129
    // INT_MAX * 256 does not fit in 32 bits, so the product needs a wider type. The full result is
    // 5497558135, whose low byte is 119.
    EXPECT_EQ(PictureValueToSdk(INT_MAX), 119);  // no overflow on the way
    // 1000 * 14 / 100 + 1 is 141, which still fits in the byte. INT_MIN gives -300647709, and its
    // low byte is 227.
    EXPECT_EQ(SharpnessToSdk(1000), 141);
    EXPECT_EQ(SharpnessToSdk(INT_MIN), 227);
}

// The XML names the attributes from Sharpness to Hue, yet Hue is sent first and Sharpness last.
// The order of the calls is therefore fixed by the module and does not follow the document.
TEST_F(VideoInputTest, EachPictureAttributeIsItsOwnCallInOrder) {
    auto input = MakeInput();
    sdvr_sim_journal_clear();
    Apply(*input,
          "<Input Sharpness=\"100\" Contrast=\"100\" Brightness=\"100\" "
          "Saturation=\"100\" Hue=\"100\"/>");
    const auto sets = JournalOf("sdvr_set_video_in_params");
    ASSERT_EQ(sets.size(), 5u);
    // Each call carries a single bit, and the bits rise from call to call; one combined call with
    // 0x1f would fail the count above.
    const char* masks[] = {"mask=0x1", "mask=0x2", "mask=0x4", "mask=0x8", "mask=0x10"};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_NE(sets[i].find(masks[i]), std::string::npos) << sets[i];
    const VideoInParams p = Picture(*input);
    EXPECT_EQ(p.hue, 255);
    EXPECT_EQ(p.saturation, 255);
    EXPECT_EQ(p.brightness, 255);
    EXPECT_EQ(p.contrast, 255);
    EXPECT_EQ(p.sharpness, 15);
}

// A word and an empty value both count as not being an integer: the attribute is skipped without a
// call, and the rest of the element, here the name, is still applied.
TEST_F(VideoInputTest, NonIntegerPictureAttributesMakeNoCall) {
    auto input = MakeInput();
    sdvr_sim_journal_clear();
    Apply(*input, "<Input Hue=\"warm\" Saturation=\"\" Name=\"Door\"/>");
    EXPECT_TRUE(JournalOf("sdvr_set_video_in_params").empty());
    EXPECT_EQ(input->Name, "Door");
}

TEST_F(VideoInputTest, RefusedPictureSettingIsLoggedAndTheNextOneIsSent) {
    auto input = MakeInput();
    // The fault hits the first matching call only. That call is the one for Hue, so Saturation
    // goes through.
    ASSERT_EQ(sdvr_sim_fail_call("sdvr_set_video_in_params", 0, SDVR_ERR_TIMEOUT, 1),
              SDVR_ERR_NONE);
    recorder.Clear();
    Apply(*input, "<Input Hue=\"100\" Saturation=\"100\"/>");
    // The journal also records the refused call, which makes two. It was not cleared in this test,
    // so the count holds only as long as MakeInput sends no picture settings itself.
    EXPECT_EQ(JournalOf("sdvr_set_video_in_params").size(), 2u);
    const VideoInParams p = Picture(*input);
    EXPECT_EQ(p.hue, 128);  // refused: the SDK's value stays
    EXPECT_EQ(p.saturation, 255);
    // A refused value is no success: it is logged with the SDK's text.
    EXPECT_EQ(recorder.LogTexts(),
              std::vector<std::string>{"board 0 set channel 0 Hue error " +
                                       std::string(sdvr_get_error_text(SDVR_ERR_TIMEOUT))});
}

// ---- Privacy mask -----------------------------------------------------------

struct MaskCase {
    const char* name;
    const char* mask;
    std::string blocks;                 // expected map
    // An empty list means that the switch must not be called at all, while one "0" means that it
    // must be called to switch the mask off.
    std::vector<std::string> switches;  // expected enable values
};

void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }

class PrivacyMaskTest : public VideoInputTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(PrivacyMaskTest, SendsTheMapAndStoresTheMask) {
    const MaskCase& c = GetParam();
    auto input = MakeInput();
    sdvr_sim_journal_clear();
    recorder.Clear();
    Apply(*input, std::string("<Input>") + c.mask + "</Input>");
    EXPECT_EQ(LastPrivacyBlocks(), c.blocks);
    EXPECT_EQ(PrivacySwitches(), c.switches);
    // Both sides go through the same printer, so differences in spacing between the source text
    // and the stored copy do not matter. The mask is stored as written, even where its values were
    // cut or ignored for the map.
    EXPECT_EQ(Printed(input->MaskElement.get()), Printed(&Element(c.mask)));
    EXPECT_TRUE(recorder.LogTexts().empty());
    // The switch comes before the map.
    const auto names = CallNames();
    // Two calls in total also rules out that Apply sends anything else for a mask. The cases
    // without a switch are left out here, because their names list has no second entry.
    if (!c.switches.empty()) {
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names[0], "sdvr_enable_privacy_regions");
        EXPECT_EQ(names[1], "sdvr_set_regions_map");
    }
}

// An edge becomes a block index by division by 16, at both ends. Left 100 with width 50 runs from
// 100 / 16 = 6 to 150 / 16 = 9, so columns 6 to 8 are hidden. Left 15 with width 40 starts at 0
// and ends before 55 / 16 = 3. The switch follows the size and not the resulting map: 15 x 15
// hides no block but switches on, and a width of 0 switches off. When an attribute is missing or
// not an integer, a clear map is sent and the switch is left alone.
INSTANTIATE_TEST_SUITE_P(
    Rectangles, PrivacyMaskTest,
    ::testing::Values(
        MaskCase{"DefaultClearsAndSwitchesOff",
                 R"(<Mask Left="0" Top="0" Width="0" Height="0"/>)",
                 Rectangle(0, 0, 0, 0),
                 {"0"}},
        MaskCase{"ThreeColumnsOfAllRows",
                 R"(<Mask Left="100" Top="0" Width="50" Height="576"/>)",
                 Rectangle(6, 9, 0, kRows),
                 {"1"}},
        MaskCase{"WholePicture",
                 R"(<Mask Left="0" Top="0" Width="704" Height="576"/>)",
                 Rectangle(0, kCols, 0, kRows),
                 {"1"}},
        MaskCase{"FarEdgesRoundDown",
                 R"(<Mask Left="15" Top="17" Width="40" Height="30"/>)",
                 Rectangle(0, 3, 1, 2),
                 {"1"}},
        MaskCase{"NarrowerThanABlockHidesNothingButSwitchesOn",
                 R"(<Mask Left="0" Top="0" Width="15" Height="15"/>)",
                 Rectangle(0, 0, 0, 0),
                 {"1"}},
        MaskCase{"ZeroWidthSwitchesOff",
                 R"(<Mask Left="0" Top="0" Width="0" Height="576"/>)",
                 Rectangle(0, 0, 0, 0),
                 {"0"}},
        MaskCase{"WithoutHeightClearsWithoutSwitching",
                 R"(<Mask Left="100" Top="0" Width="50"/>)",
                 Rectangle(0, 0, 0, 0),
                 {}},
        MaskCase{"NonIntegerLeftClearsWithoutSwitching",
                 R"(<Mask Left="x" Top="0" Width="50" Height="50"/>)",
                 Rectangle(0, 0, 0, 0),
                 {}},
        MaskCase{"BeyondThePictureIsCut",
                 R"(<Mask Left="640" Top="544" Width="100000" Height="100000"/>)",
                 Rectangle(40, kCols, 34, kRows),
                 {"1"}},
        MaskCase{"AboveAndLeftOfThePictureIsCut",
                 R"(<Mask Left="-64" Top="-32" Width="96" Height="64"/>)",
                 Rectangle(0, 2, 0, 2),
                 {"1"}},
        MaskCase{
            "HugeValuesDoNotOverflow",
            R"(<Mask Left="2147483647" Top="2147483647" Width="2147483647" Height="2147483647"/>)",
            Rectangle(0, 0, 0, 0),
            {"1"}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Block (row, col) is hidden exactly when top / 16 <= row < (top + height) / 16
// and the same for the columns, for edges on and far off the picture; the
// map has its cols x rows bytes and no more (under the address sanitizer a
// write outside them fails the run).
TEST(PrivacyMapGeometry, HidesExactlyTheBlocksOfTheRectangle) {
    // The values sit on both sides of the block edges at 0, 16 and 48, and at the ends of int.
    // Division rounds toward zero, so -1 / 16 is 0 while -16 / 16 and -17 / 16 are both -1.
    const int values[] = {INT_MIN, -1000, -17, -16, -1, 0, 1, 15, 16, 17, 47, 48, 1000, INT_MAX};
    const auto inside = [](long long index, int start, int length) {
        // The sum is formed in long long because start + length can leave the range of int, for
        // instance with INT_MAX for both.
        return index >= static_cast<long long>(start) / 16 &&
               index < (static_cast<long long>(start) + length) / 16;
    };
    constexpr std::uint32_t cols = 3, rows = 2;
    for (int start : values)
        for (int length : values) {
            // The top edge is half the left one, so that swapped rows and columns would show. With
            // start 16 and length 17 the columns run from 1 to before 33 / 16 = 2 and the rows
            // from 8 / 16 = 0 to before 25 / 16 = 1, which hides only row 0, column 1.
            const auto map = PrivacyMap(cols, rows, start, start / 2, length, length);
            ASSERT_EQ(map.size(), cols * rows);
            for (std::uint32_t r = 0; r < rows; ++r)
                for (std::uint32_t c = 0; c < cols; ++c)
                    ASSERT_EQ(map[r * cols + c],
                              inside(r, start / 2, length) && inside(c, start, length) ? 1 : 0)
                        << "start " << start << " length " << length << " block " << r << "," << c;
        }
}

// The switch and the map are independent steps: when the switch is refused, exactly one error is
// logged, the map still goes out, and the mask is stored because the map was accepted.
TEST_F(VideoInputTest, RefusedPrivacySwitchIsLoggedAndTheMapStillSent) {
    auto input = MakeInput();
    ASSERT_EQ(sdvr_sim_fail_call("sdvr_enable_privacy_regions", 0, SDVR_ERR_TIMEOUT, 1),
              SDVR_ERR_NONE);
    recorder.Clear();
    sdvr_sim_journal_clear();
    const char* mask = R"(<Mask Left="0" Top="0" Width="32" Height="16"/>)";
    Apply(*input, std::string("<Input>") + mask + "</Input>");
    const auto logs = recorder.Logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].level, static_cast<int>(LogError));
    EXPECT_EQ(logs[0].text, "board 0 channel 0 enable privacy error " + Text(SDVR_ERR_TIMEOUT));
    EXPECT_EQ(LastPrivacyBlocks(), Rectangle(0, 2, 0, 1));
    EXPECT_EQ(Printed(input->MaskElement.get()), Printed(&Element(mask)));
}

// The stored mask follows the map call. When the SDK refuses the map, the input keeps the element
// it had, so that what it reports does not run ahead of what the SDK accepted.
TEST_F(VideoInputTest, RefusedPrivacyMapIsLoggedAndKeepsTheOldMask) {
    auto input = MakeInput();
    const std::string before = Printed(input->MaskElement.get());
    ASSERT_EQ(sdvr_sim_fail_call("sdvr_set_regions_map", 0, SDVR_ERR_TIMEOUT, 1), SDVR_ERR_NONE);
    recorder.Clear();
    Apply(*input,
          R"(<Input><Mask Left="0" Top="0" Width="32" Height="16"/><OSD Position="1"/></Input>)");
    const auto logs = recorder.Logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].level, static_cast<int>(LogError));
    EXPECT_EQ(logs[0].text, "board 0 set channel 0 privacy error " + Text(SDVR_ERR_TIMEOUT));
    EXPECT_EQ(Printed(input->MaskElement.get()), before);
    // The steps after the mask still run.
    EXPECT_EQ(Printed(input->OsdElement.get()), R"(<OSD Position="1" />)");
}

TEST_F(VideoInputTest, MessagesNameTheChannelsBoardAndNumber) {
    // Camera 2 of board 0: the channel number comes from the SDK's handle.
    auto input = MakeInput(3, false, nullptr, 2);
    // The two calls get different error codes, so each message must carry the text of its own
    // failure. The wording differs as well: the channel number comes after "channel" in one and
    // after "set channel" in the other.
    ASSERT_EQ(sdvr_sim_fail_call("sdvr_enable_privacy_regions", 0, SDVR_ERR_TIMEOUT, 1),
              SDVR_ERR_NONE);
    ASSERT_EQ(sdvr_sim_fail_call("sdvr_set_regions_map", 0, SDVR_ERR_INVALID_ARG, 1),
              SDVR_ERR_NONE);
    recorder.Clear();
    Apply(*input, R"(<Input><Mask Left="0" Top="0" Width="32" Height="16"/></Input>)");
    EXPECT_EQ(recorder.LogTexts(),
              (std::vector<std::string>{
                  "board 0 channel 2 enable privacy error " + Text(SDVR_ERR_TIMEOUT),
                  "board 0 set channel 2 privacy error " + Text(SDVR_ERR_INVALID_ARG)}));
}

// The second mask covers the whole picture, so using it, or merging both, would change the blocks
// as well as the number of map calls.
TEST_F(VideoInputTest, OnlyTheFirstMaskChildCounts) {
    auto input = MakeInput();
    sdvr_sim_journal_clear();
    Apply(*input, R"(<Input><Mask Left="0" Top="0" Width="16" Height="16"/>)"
                  R"(<Mask Left="0" Top="0" Width="704" Height="576"/></Input>)");
    EXPECT_EQ(JournalOf("sdvr_set_regions_map").size(), 1u);
    EXPECT_EQ(LastPrivacyBlocks(), Rectangle(0, 1, 0, 1));
}

TEST_F(VideoInputTest, WithoutAPictureSizeNoMapIsSent) {
    auto input = MakeInput();
    const std::string before = Printed(input->MaskElement.get());
    sdvr_sim_journal_clear();
    // This calls ApplyVideoInput directly, since Apply passes the full board size. With a size of
    // 0 x 0 there is no block grid: the mask is skipped as a whole, with neither the switch nor
    // the map sent and the stored element left as it was.
    ApplyVideoInput(*input,
                    Element(R"(<Input><Mask Left="0" Top="0" Width="16" Height="16"/></Input>)"), 0,
                    0);
    EXPECT_TRUE(Journal().empty());
    EXPECT_EQ(Printed(input->MaskElement.get()), before);
}

// ---- Stored elements, name and motion timing --------------------------------

TEST_F(VideoInputTest, StoredElementsAreReplacedOnlyByAChild) {
    auto input = MakeInput();
    // The elements an input starts with are kept as text, to show later that applying an OSD alone
    // does not touch them.
    const std::string ptz = Printed(input->DigPtzElement.get());
    const std::string schedule = Printed(input->ScheduleElement.get());
    Apply(*input, R"(<Input><OSD Position="2" Name="1"><Extra/></OSD></Input>)");
    EXPECT_EQ(Printed(input->OsdElement.get()), R"(<OSD Position="2" Name="1"><Extra /></OSD>)");
    EXPECT_EQ(Printed(input->DigPtzElement.get()), ptz);
    EXPECT_EQ(Printed(input->ScheduleElement.get()), schedule);

    // Of the two OSD children the first one wins. A new element replaces the old one completely:
    // the Name attribute and the Extra child from the step above are gone.
    Apply(*input, R"(<Input><DigPTZ><Presets MaxPresets="4"/></DigPTZ>)"
                  R"(<Schedule><Entry FirstHour="1" LastHour="2" Record="0"/></Schedule>)"
                  R"(<OSD Position="3"/><OSD Position="4"/></Input>)");
    EXPECT_EQ(Printed(input->OsdElement.get()), R"(<OSD Position="3" />)");
    EXPECT_EQ(Printed(input->DigPtzElement.get()),
              R"(<DigPTZ><Presets MaxPresets="4" /></DigPTZ>)");
    EXPECT_EQ(Printed(input->ScheduleElement.get()),
              R"(<Schedule><Entry FirstHour="1" LastHour="2" Record="0" /></Schedule>)");

    // Without the children everything stays as stored.
    Apply(*input, R"(<Input Name="Yard"/>)");
    EXPECT_EQ(Printed(input->OsdElement.get()), R"(<OSD Position="3" />)");
    EXPECT_EQ(Printed(input->DigPtzElement.get()),
              R"(<DigPTZ><Presets MaxPresets="4" /></DigPTZ>)");
    EXPECT_EQ(input->Name, "Yard");
}

TEST_F(VideoInputTest, StoredCopiesOutliveTheConfigurationDocument) {
    auto input = MakeInput();
    {
        // The document deletes its nodes at the end of this block, so the input must hold a clone;
        // a stored pointer into the document would dangle when it is printed below.
        TiXmlDocument doc;
        doc.Parse(R"(<Input><OSD Position="5"/></Input>)");
        ApplyVideoInput(*input, *doc.RootElement(), kWidth, kHeight);
    }
    EXPECT_EQ(Printed(input->OsdElement.get()), R"(<OSD Position="5" />)");
}

// An attribute that is present but empty overwrites the name with an empty one; only an absent
// attribute leaves it alone.
TEST_F(VideoInputTest, EmptyNameIsANameAndAMissingOneKeepsIt) {
    auto input = MakeInput();
    Apply(*input, R"(<Input Name=""/>)");
    EXPECT_EQ(input->Name, "");
    input->Name = "Lobby";
    Apply(*input, R"(<Input/>)");
    EXPECT_EQ(input->Name, "Lobby");
}

struct MotionCase {
    const char* name;
    const char* motion;
    // The expected values after Apply. Fields that the XML does not set must show what MakeInput
    // left there: 250, 500, 1000 and 1000.
    std::int32_t begin, end, pre, post;
};

void PrintTo(const MotionCase& c, std::ostream* os) { *os << c.name; }

class MotionTimingTest : public VideoInputTest, public ::testing::WithParamInterface<MotionCase> {};

TEST_P(MotionTimingTest, IntegerAttributesReplaceTheirFieldAlone) {
    const MotionCase& c = GetParam();
    auto input = MakeInput();
    sdvr_sim_journal_clear();
    // The motion text may hold several elements, which all become children of Input.
    Apply(*input, std::string("<Input>") + c.motion + "</Input>");
    EXPECT_EQ(input->BeginThreshold, c.begin);
    EXPECT_EQ(input->EndThreshold, c.end);
    EXPECT_EQ(input->PreMotion, c.pre);
    EXPECT_EQ(input->PostMotion, c.post);
    EXPECT_TRUE(Journal().empty());  // motion timing is the module's own
}

// Each attribute is judged alone: "soon" leaves BeginThreshold at 250 while PreMotion beside it
// becomes 7. Negative numbers are taken as they are, without a range check. In the last case
// BeginThreshold stands on a sibling of an empty Motion element, so all four values stay.
INSTANTIATE_TEST_SUITE_P(
    Values, MotionTimingTest,
    ::testing::Values(
        MotionCase{"EndThresholdAlone", R"(<Motion EndThreshold="2000"/>)", 250, 2000, 1000, 1000},
        MotionCase{"All",
                   R"(<Motion BeginThreshold="1" EndThreshold="2" PreMotion="3" PostMotion="-4"/>)",
                   1, 2, 3, -4},
        MotionCase{"NonIntegerIgnored", R"(<Motion BeginThreshold="soon" PreMotion="7"/>)", 250,
                   500, 7, 1000},
        MotionCase{"AttributesOfInputNotRead", R"(<Motion/><Other BeginThreshold="9"/>)", 250, 500,
                   1000, 1000}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
