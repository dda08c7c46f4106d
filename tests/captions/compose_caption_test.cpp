// The caption an input's OSD element asks for.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <memory>

#include "channel/corvane_input.h"
#include "output/caption.h"
#include "sim_board_fixture.h"

namespace corvane_test {
namespace {

// Composes captions for the single input of a simulated board at a fixed time, so the expected
// text does not depend on when the test runs.
class ComposeCaptionTest : public SimBoardTest {
protected:
    void SetUp() override {
        SimBoardTest::SetUp();
        Start(R"(<Board num_cameras="1" num_encoders="1"/>)");
        // The fixture holds the board until TearDown, so the input is reached through a plain
        // pointer and is not owned here.
        input = Make(0).Inputs[0];
        ASSERT_NE(input, nullptr);
    }

    // Replaces the input's OSD element before composing, so no case inherits attributes from the
    // one before. Null stands for an input without the element.
    Caption Compose(const char* osd) {
        if (osd == nullptr) {
            input->OsdElement.reset();
        } else {
            TiXmlDocument doc;
            doc.Parse(osd);
            EXPECT_NE(doc.RootElement(), nullptr) << osd;
            // The document owns its nodes and is destroyed at the end of this block, so the input
            // is given its own copy.
            input->OsdElement.reset(static_cast<TiXmlElement*>(doc.RootElement()->Clone()));
        }
        return ComposeCaption(*input, now);
    }

    CCorvaneInput* input = nullptr;
    // 2026-03-04 05:06:07 local.
    const pt::datetime now = pt::encodedate(2026, 3, 4) + pt::encodetime(5, 6, 7);
};

TEST_F(ComposeCaptionTest, PartsInOrderNameTimeDateWithOneSpaceBetween) {
    // The expected time and date come from the same formatter with %X and %x, which keeps the test
    // independent of how the locale writes them.
    const std::string time = pt::dttostring(now, "%X");
    const std::string date = pt::dttostring(now, "%x");
    ASSERT_FALSE(time.empty());
    // Date="7" shows that a flag need not be 1 to be on.
    const struct {
        const char* Osd;
        std::string Text;
    } cases[] = {
        {R"(<OSD Position="1" Name="1" Time="1" Date="1"/>)",
         input->Name + " " + time + " " + date},
        {R"(<OSD Position="1" Time="1"/>)", time},  // no leading space
        {R"(<OSD Position="1" Date="7"/>)", date},
        {R"(<OSD Position="1" Time="1" Date="1"/>)", time + " " + date},
        {R"(<OSD Position="1" Name="1" Date="1"/>)", input->Name + " " + date},
        {R"(<OSD Position="1" Name="0" Time="0" Date="0"/>)", ""},
        {R"(<OSD Position="1" Name="yes"/>)", ""},  // not an integer: off
    };
    for (const auto& c : cases) {
        const Caption caption = Compose(c.Osd);
        EXPECT_EQ(caption.Text, c.Text) << c.Osd;
        // Position is 1 in every case, so whether the caption is shown depends on its text alone.
        EXPECT_EQ(Shown(caption), !c.Text.empty()) << c.Osd;
    }
}

TEST_F(ComposeCaptionTest, PositionFontSizeAndColourWithTheirDefaults) {
    Caption caption = Compose(R"(<OSD Position="9" FontSize="14" Color="YELLOW" Name="1"/>)");
    EXPECT_EQ(caption.Position, 9);
    EXPECT_EQ(caption.FontSize, 14u);
    EXPECT_EQ(caption.Colour, "YELLOW");
    EXPECT_TRUE(Shown(caption));

    caption = Compose(R"(<OSD Name="1"/>)");
    EXPECT_EQ(caption.Position, 0);
    EXPECT_EQ(caption.FontSize, 0u);
    EXPECT_EQ(caption.Colour, "");
    EXPECT_FALSE(Shown(caption));  // position 0: no caption

    // A negative position hides the caption just as 0 does, even though the name is switched on.
    EXPECT_FALSE(Shown(Compose(R"(<OSD Position="-2" Name="1"/>)")));
    EXPECT_FALSE(Shown(Compose(nullptr)));  // no OSD element
    EXPECT_EQ(Compose(nullptr).Position, 0);
}

}  // namespace
}  // namespace corvane_test
