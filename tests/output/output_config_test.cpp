// An output's defaults, its description and the configuration it takes.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include "output/corvane_output.h"

namespace {

// Builds outputs, applies parsed configuration to them and compares either their fields or their
// printed description. Parse turns a literal into an element that the test owns and
// ConfigureOutput reads; Print goes the other way, from the element that DescribeOutput gives to
// text. The tests set up neither the module nor the SDK, so the constructor and both functions
// have to work without them.
std::unique_ptr<TiXmlElement> Parse(const char* xml) {
    TiXmlDocument doc;
    doc.Parse(xml);
    EXPECT_NE(doc.RootElement(), nullptr) << xml;
    // The document deletes its nodes when it goes out of scope here, so the caller gets a clone of
    // the root.
    return std::unique_ptr<TiXmlElement>(doc.RootElement()->Clone()->ToElement());
}

std::string Print(const TiXmlElement& element) {
    TiXmlPrinter printer;
    // Leaves out line breaks and indentation, so the result can be compared as one string.
    printer.SetStreamPrinting();
    element.Accept(&printer);
    return printer.CStr();
}

TEST(OutputDefaultsTest, NameSizeAndTourByNumber) {
    // 705 by 590 is stored as 704 by 576. Output 1 with a maximum of 4 starts with inputs 0 to 3
    // in its tour.
    CCorvaneOutput first(1, 4, 705, 590, 7, 1);
    EXPECT_EQ(first.Name, "Video Output 1");
    EXPECT_EQ(first.Width, 704);
    EXPECT_EQ(first.Height, 576);
    EXPECT_EQ(first.TourInputs, (std::vector<std::int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(first.TourCount, 4);
    EXPECT_EQ(first.Dwell, 5000);
    EXPECT_EQ(first.OverlayHandle, 7u);
    EXPECT_EQ(first.TourStepTime, 0);
    EXPECT_EQ(first.TourIndex, 0u);

    CCorvaneOutput single(1, 1, 704, 576, 0, 1);
    EXPECT_TRUE(single.TourInputs.empty());
    EXPECT_EQ(single.TourCount, 1);

    // Number 2 starts without tour inputs although its maximum is 16.
    CCorvaneOutput second(2, 16, 704, 576, 0, 2);
    EXPECT_EQ(second.Name, "Video Output 2");
    EXPECT_TRUE(second.TourInputs.empty());
    EXPECT_EQ(second.TourCount, 1);
}

TEST(OutputConfigTest, CountAndDwellAreClamped) {
    struct Case {
        const char* Tour;
        std::int32_t Count;
        std::int32_t Dwell;
    } cases[] = {
        {R"(<Tour Count="0" Dwell="999"/>)", 1, 1000},
        {R"(<Tour Count="20" Dwell="60001"/>)", 9, 60000},
        {R"(<Tour Count="-3" Dwell="-1"/>)", 1, 1000},
        {R"(<Tour Count="9" Dwell="60000"/>)", 9, 60000},
        {R"(<Tour Count="4" Dwell="1000"/>)", 4, 1000},
        {R"(<Tour Count="x" Dwell=""/>)", 1, 5000},  // not integers: unchanged
        {R"(<Tour/>)", 1, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Tour);
        // A new output for each case, so values left unchanged show the defaults 1 and 5000. A
        // count of 20 falls to 9, the maximum given here.
        CCorvaneOutput output(2, 9, 704, 576, 0, 1);
        ConfigureOutput(output, *Parse((std::string("<Output>") + c.Tour + "</Output>").c_str()));
        EXPECT_EQ(output.TourCount, c.Count);
        EXPECT_EQ(output.Dwell, c.Dwell);
    }
}

TEST(OutputConfigTest, TourReplacesInputsAndRestartsThePageButKeepsTheIndex) {
    CCorvaneOutput output(1, 4, 704, 576, 0, 1);
    output.TourStepTime = 12345;
    // Lies past the three inputs that the new tour ends up with and is still kept, so code that
    // uses it on TourInputs has to allow for an index beyond the end.
    output.TourIndex = 4;
    ConfigureOutput(output, *Parse(R"(<Output Name="Lobby"><Tour Count="2">
        <Input Number="5"/><Input Number="x"/><Input/><Input Number="-1"/><Input Number="5"/>
        <Other Number="9"/></Tour><Tour Count="4"/></Output>)"));
    EXPECT_EQ(output.Name, "Lobby");
    // Inputs without an integer Number and the Other tag are dropped, while -1 and the repeated 5
    // stay, in document order. The count of 2 below comes from the first Tour; the second one is
    // ignored.
    EXPECT_EQ(output.TourInputs, (std::vector<std::int32_t>{5, -1, 5}));
    EXPECT_EQ(output.TourCount, 2);
    EXPECT_EQ(output.TourStepTime, 0);
    EXPECT_EQ(output.TourIndex, 4u);

    // No Tour child: the tour stands; an empty Name empties the name.
    output.TourStepTime = 777;
    ConfigureOutput(output, *Parse(R"(<Output Name=""/>)"));
    EXPECT_EQ(output.Name, "");
    EXPECT_EQ(output.TourInputs, (std::vector<std::int32_t>{5, -1, 5}));
    EXPECT_EQ(output.TourStepTime, 777);
}

TEST(OutputDescribeTest, ListsNameMaxCountAndTheTour) {
    CCorvaneOutput output(1, 4, 704, 576, 0, 1);
    EXPECT_EQ(Print(*DescribeOutput(output)),
              R"(<Output Name="Video Output 1" MaxCount="4"><Tour Count="4" Dwell="5000">)"
              R"(<Input Number="0" /><Input Number="1" /><Input Number="2" /><Input Number="3" />)"
              R"(</Tour></Output>)");
    // Without inputs the Tour element is still printed, with its count and dwell.
    CCorvaneOutput empty(3, 1, 704, 576, 0, 1);
    EXPECT_EQ(
        Print(*DescribeOutput(empty)),
        R"(<Output Name="Video Output 3" MaxCount="1"><Tour Count="1" Dwell="5000" /></Output>)");
}

}  // namespace
