// Tests of laying one Device element over another (the registry file's
// form of a degraded board's description, and deltas held for it).
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>

#include "module/device_overlay.h"

namespace {

TiXmlElement Parse(const char* text) {
    TiXmlDocument doc;
    doc.Parse(text);
    EXPECT_NE(doc.RootElement(), nullptr) << text;
    return doc.RootElement() != nullptr ? *doc.RootElement() : TiXmlElement("none");
}

std::string Print(const TiXmlElement& element) {
    std::string text;
    text << element;
    return text;
}

struct OverlayCase {
    const char* Name;
    OverlayMode Mode;
    const char* Lower;
    const char* Upper;
    const char* Expected;
};

class DeviceOverlay : public testing::TestWithParam<OverlayCase> {};

TEST_P(DeviceOverlay, GivesTheExpectedElement) {
    const OverlayCase& c = GetParam();
    TiXmlElement lower = Parse(c.Lower);
    OverlayDevice(lower, Parse(c.Upper), c.Mode);
    EXPECT_EQ(Print(lower), c.Expected);
}

const OverlayCase Cases[] = {
    // Items are matched by Number; the Device keeps its own Number.
    {"ItemsByNumber", OverlayMode::Override,
     R"(<Device Number="1"><Video><Input Number="0" Name="A"/><Input Number="1" Name="B"/></Video></Device>)",
     R"(<Device Number="9"><Video><Input Number="1" Name="Gate"/></Video></Device>)",
     R"(<Device Number="1"><Video><Input Number="0" Name="A" /><Input Number="1" Name="Gate" /></Video></Device>)"},
    // What the lower element lacks is added after its namesakes, in the
    // upper element's order.
    {"MissingItemsAddedInPlace", OverlayMode::Override,
     R"(<Device Number="1"><Video><Input Number="0"/><Output Number="0"/></Video></Device>)",
     R"(<Device><Video><Input Number="1" Name="B"/><Output Number="1" Name="P"/></Video></Device>)",
     R"(<Device Number="1"><Video><Input Number="0" /><Input Number="1" Name="B" /><Output Number="0" /><Output Number="1" Name="P" /></Video></Device>)"},
    // A setting that is a list replaces the lower one whole.
    {"ListSettingReplacedWhole", OverlayMode::Override,
     R"(<Device><Video><Output Number="0"><Tour Count="3"><Input Number="0"/><Input Number="1"/><Input Number="2"/></Tour></Output></Video></Device>)",
     R"(<Device><Video><Output Number="0"><Tour Count="1"><Input Number="2"/></Tour></Output></Video></Device>)",
     R"(<Device><Video><Output Number="0"><Tour Count="1"><Input Number="2" /></Tour></Output></Video></Device>)"},
    // A setting without elements is laid attribute by attribute.
    {"PlainSettingByAttribute", OverlayMode::Override,
     R"(<Device><Video><Input Number="0"><Mask Left="0" Top="0" Width="0" Height="0"/></Input></Video></Device>)",
     R"(<Device><Video><Input Number="0"><Mask Width="64"/></Input></Video></Device>)",
     R"(<Device><Video><Input Number="0"><Mask Left="0" Top="0" Width="64" Height="0" /></Input></Video></Device>)"},
    // An attribute the lower element lacks puts them in the upper order.
    {"AddedAttributeKeepsTheWrittenOrder", OverlayMode::Override,
     R"(<Device><Codec><Encoder Number="0"><Channel Number="0" Framerate="25" ID="7"/></Encoder></Codec></Device>)",
     R"(<Device><Codec><Encoder Number="0"><Channel Number="0" Framerate="12" Quality="6" ID="7"/></Encoder></Codec></Device>)",
     R"(<Device><Codec><Encoder Number="0"><Channel Number="0" Framerate="12" Quality="6" ID="7" /></Encoder></Codec></Device>)"},
    // Filling in: only what the lower element lacks, on elements both have.
    {"FillTakesOnlyMissingAttributes", OverlayMode::FillMissing,
     R"(<Device Number="1"><Video><Input Name="Now" Number="0"><Mask Left="0"/></Input></Video></Device>)",
     R"(<Device Number="1"><Video><Input Name="Then" Number="0" Hue="40"><Mask Left="16"/></Input><Input Number="5" Name="Gone"/><Output Number="0"/></Video></Device>)",
     R"(<Device Number="1"><Video><Input Name="Now" Number="0" Hue="40"><Mask Left="0" /></Input></Video></Device>)"},
    {"FillOfACompleteElementChangesNothing", OverlayMode::FillMissing,
     R"(<Device Number="1" Temperature="85"><Trigger><Input Name="A" Number="0"/></Trigger></Device>)",
     R"(<Device Number="1" Temperature="90"><Trigger><Input Name="B" Number="0"/></Trigger></Device>)",
     R"(<Device Number="1" Temperature="85"><Trigger><Input Name="A" Number="0" /></Trigger></Device>)"},
};

// Deltas with ever new names, laid one after the other over one held
// element (what a faulty core would send for a whole run): the element
// stops growing at the bounds, so that an overlay never costs more than a
// bounded element's, and what it already holds is still overlaid.
TEST(DeviceOverlayBounds, AnElementStopsGrowingAtTheBounds) {
    TiXmlElement held =
        Parse(R"(<Device Number="1"><Video><Input Number="0" Name="A"/></Video></Device>)");
    for (std::size_t i = 0; i < MaxOverlayAttributes + 50; ++i) {
        const std::string n = std::to_string(i);
        const std::string delta = "<Device Number=\"1\" a" + n + "=\"" + n +
                                  "\"><Video><Input Number=\"" + std::to_string(i + 1) +
                                  "\"/><Input Number=\"0\" Name=\"B" + n + "\"/></Video></Device>";
        OverlayDevice(held, Parse(delta.c_str()), OverlayMode::Override);
    }
    std::size_t attributes = 0;
    for (const TiXmlAttribute* a = held.FirstAttribute(); a != nullptr; a = a->Next()) ++attributes;
    EXPECT_EQ(attributes, MaxOverlayAttributes);
    const TiXmlElement* video = held.FirstChildElement("Video");
    ASSERT_NE(video, nullptr);
    std::size_t inputs = 0;
    const TiXmlElement* first = nullptr;
    for (const TiXmlElement* e = video->FirstChildElement("Input"); e != nullptr;
         e = e->NextSiblingElement("Input")) {
        if (first == nullptr) first = e;
        ++inputs;
    }
    EXPECT_EQ(inputs, MaxOverlayChildren);
    // The setting it held from the start still takes every delta.
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->Attribute("Name"),
                 ("B" + std::to_string(MaxOverlayAttributes + 49)).c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, DeviceOverlay, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<OverlayCase>& param) {
                             return std::string(param.param.Name);
                         });

}  // namespace
