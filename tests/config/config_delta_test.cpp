// Configuration through the module's entry points: a delta from the core
// (IOCTL code 2) and the stored registry re-applied at Open, as read back in
// the module description the module publishes afterwards.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/host_records.h"
#include "module/exports.h"
#include "restart_fixture.h"

namespace {

using corvane_test::Attr;
using corvane_test::Child;
using corvane_test::Children;
using corvane_test::RestartTest;

void SendDelta(const std::string& delta) {
    IoctlRequest request;
    std::memset(&request, 0, sizeof request);
    request.RequestCode = IoctlConfigurationDelta;
    request.Data = delta.data();
    request.Length = static_cast<std::uint32_t>(delta.size());
    EXPECT_EQ(IOCTL(&request), 0);
}

std::string Delta(const std::string& device) {
    return "<Qvor Delta=\"1\"><Devices ID=\"2555904\">" + device + "</Devices></Qvor>";
}

// The Device element of number in a module description (or a registry
// file), or null.
const TiXmlElement* DeviceOf(const TiXmlDocument& doc, const std::string& number) {
    const TiXmlElement* root = doc.RootElement();
    const TiXmlElement* devices = root != nullptr ? root->FirstChildElement("Devices") : nullptr;
    if (devices == nullptr) return nullptr;
    for (const TiXmlElement* device : Children(*devices, "Device"))
        if (Attr(*device, "Number") == number) return device;
    return nullptr;
}

class ConfigDeltaTest : public RestartTest {
protected:
    // The alarm-input reports of the last cycle.
    std::size_t TriggerReports() const {
        std::size_t n = 0;
        for (const auto& e : events()) {
            if (e.record.Kind != KindDeviceEvent) continue;
            if (e.text.find("<Trigger") != std::string::npos) ++n;
        }
        return n;
    }
};

const char* const kFullDelta =
    R"(<Device Number="1" Temperature="70">)"
    R"(<Trigger><Input Number="0" Name="Door" NormallyClosed="1"/>)"
    R"(<Output Number="0" Name="Siren" NormallyLow="1"/></Trigger>)"
    R"(<Audio><Input Number="0" Name="Mic"/></Audio>)"
    R"(<Video><Input Number="0" Name="Gate" Hue="100">)"
    R"(<Mask Left="0" Top="0" Width="64" Height="64"/><OSD Position="1"/>)"
    R"(<Motion EndThreshold="2000"/></Input>)"
    R"(<Output Number="0" Name="Wall"/></Video>)"
    R"(<Codec><Encoder Number="0"><Channel Number="0" Framerate="10"/></Encoder></Codec>)"
    R"(</Device>)";

// Every setting of the delta shows in the description published after it.
void ExpectFullDeltaApplied(const TiXmlElement& device) {
    EXPECT_EQ(Attr(device, "Temperature"), "70");
    const TiXmlElement& trigger = Child(device, "Trigger");
    EXPECT_EQ(Attr(Child(trigger, "Input"), "Name"), "Door");
    EXPECT_EQ(Attr(Child(trigger, "Input"), "NormallyClosed"), "1");
    EXPECT_EQ(Attr(Child(trigger, "Output"), "Name"), "Siren");
    EXPECT_EQ(Attr(Child(trigger, "Output"), "NormallyLow"), "1");
    EXPECT_EQ(Attr(Child(Child(device, "Audio"), "Input"), "Name"), "Mic");
    const TiXmlElement& video = Child(device, "Video");
    const TiXmlElement& input = Child(video, "Input");
    EXPECT_EQ(Attr(input, "Name"), "Gate");
    EXPECT_EQ(Attr(input, "Hue"), "100");
    EXPECT_EQ(Attr(Child(input, "Mask"), "Width"), "64");
    EXPECT_EQ(Attr(Child(input, "OSD"), "Position"), "1");
    EXPECT_EQ(Attr(Child(input, "Motion"), "EndThreshold"), "2000");
    EXPECT_EQ(Attr(Child(video, "Output"), "Name"), "Wall");
    const TiXmlElement& channel = Child(Child(Child(device, "Codec"), "Encoder"), "Channel");
    EXPECT_EQ(Attr(channel, "Framerate"), "10");
}

TEST_F(ConfigDeltaTest, DeltaChangesWhatTheRepublishedDescriptionReports) {
    Boards({"SER-A"});
    Cycle([] { SendDelta(Delta(kFullDelta)); });
    const auto docs = Descriptions();
    ASSERT_EQ(docs.size(), 2u);
    const TiXmlElement* before = DeviceOf(*docs[0], "1");
    const TiXmlElement* after = DeviceOf(*docs[1], "1");
    ASSERT_NE(before, nullptr);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(Attr(Child(Child(*before, "Video"), "Input"), "Name"), "Input 1");
    ExpectFullDeltaApplied(*after);

    // The new polarity is reported to the core at once.
    EXPECT_EQ(TriggerReports(), 1u);
    const auto info = Logged(25);
    ASSERT_FALSE(info.empty());
    EXPECT_EQ(info.back(), "board 0 temperature threshold is 70 degrees C");
    EXPECT_TRUE(Logged(75).empty());

    // And the registry file holds it for the next start.
    TiXmlDocument file;
    ASSERT_TRUE(file.LoadFile((dir() / "CorvanePI.xml").string()));
    const TiXmlElement* saved = DeviceOf(file, "1");
    ASSERT_NE(saved, nullptr);
    ExpectFullDeltaApplied(*saved);
}

TEST_F(ConfigDeltaTest, ConfigurationOfADeltaSurvivesARestart) {
    Boards({"SER-A"});
    Cycle([] { SendDelta(Delta(kFullDelta)); });
    Boards({"SER-A"});
    Cycle();
    const auto docs = Descriptions();
    ASSERT_EQ(docs.size(), 1u);
    const TiXmlElement* device = DeviceOf(*docs[0], "1");
    ASSERT_NE(device, nullptr);
    ExpectFullDeltaApplied(*device);
    // At start-up the alarm states are not sent by the configuration.
    EXPECT_EQ(TriggerReports(), 0u);
    // The whole saved description goes back to the board without a refusal.
    EXPECT_TRUE(Logged(75).empty()) << Logged(75).front();
    EXPECT_TRUE(Logged(50).empty()) << Logged(50).front();
}

TEST_F(ConfigDeltaTest, StoredDeviceIsAppliedToItsBoardAtOpen) {
    Boards({"SER-A"});
    std::ofstream(dir() / "CorvanePI.xml")
        << R"(<?xml version="1.0" ?><Qvor Delta="0"><Devices ID="2555904">)"
           R"(<Device Number="3" Serial="SER-A" Temperature="66">)"
           R"(<Video><Input Number="0" Name="Stored gate"><Motion BeginThreshold="100"/></Input>)"
           R"(</Video></Device></Devices></Qvor>)";
    Cycle();
    const auto docs = Descriptions();
    ASSERT_EQ(docs.size(), 1u);
    const TiXmlElement* device = DeviceOf(*docs[0], "3");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(Attr(*device, "Serial"), "SER-A");
    EXPECT_EQ(Attr(*device, "Temperature"), "66");
    const TiXmlElement& input = Child(Child(*device, "Video"), "Input");
    EXPECT_EQ(Attr(input, "Name"), "Stored gate");
    EXPECT_EQ(Attr(Child(input, "Motion"), "BeginThreshold"), "100");
    EXPECT_EQ(TriggerReports(), 0u);
}

TEST_F(ConfigDeltaTest, ChangedChannelStopsTheEncodersUntilTheNextPublication) {
    Boards({"SER-A"});
    Cycle([] {
        SendDelta(Delta(R"(<Device Number="1"><Codec><Encoder Number="0">)"
                        R"(<Channel Number="0" Enabled="0"/></Encoder></Codec></Device>)"));
        SendDelta(Delta(R"(<Device Number="1" Temperature="80"/>)"));
    });
    const auto docs = Descriptions();
    ASSERT_EQ(docs.size(), 3u);
    const auto running = [&](std::size_t i) {
        const TiXmlElement* device = DeviceOf(*docs[i], "1");
        return device == nullptr ? std::string("<none>")
                                 : Attr(Child(Child(*device, "Codec"), "Encoder"), "Running");
    };
    // Open's description is built before the boards start.
    EXPECT_EQ(running(0), "0");
    // The changed channel stopped the board; the description after it says so.
    EXPECT_EQ(running(1), "0");
    const TiXmlElement* changed = DeviceOf(*docs[1], "1");
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(Attr(Child(Child(Child(*changed, "Codec"), "Encoder"), "Channel"), "Enabled"), "0");
    // That publication started it again; a delta without a channel change
    // leaves it running.
    EXPECT_EQ(running(2), "1");
}

}  // namespace
