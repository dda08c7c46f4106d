// UpdateDeviceRegistry: numbers by serial at start-up, stored elements of
// absent devices, and deltas that reach boards by number only.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>

#include "module/registry.h"
#include "module_fixture.h"

namespace corvane_test {
namespace {

// Feeds registry documents to UpdateDeviceRegistry and checks the board numbers, the stored
// elements and the log. Update parses into doc_, a member, so the tree outlives the call, and
// passes on the start-up flag, which decides whether a serial may assign a number and whether an
// element may be stored. Open is not called here, so SetUp sizes DeviceConfigList itself. The
// element of device n is kept in slot n - 1.
class RegistryTest : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        EventCallback = &EventRecorder::Callback;
        ResizeDeviceConfigList(255);
    }
    bool Update(const char* text, bool startup) {
        doc_.Clear();
        doc_.Parse(text);
        EXPECT_NE(doc_.RootElement(), nullptr) << text;
        return UpdateDeviceRegistry(*doc_.RootElement(), startup);
    }
    std::uint32_t NumberOf(int slot) { return BoardList[slot]->DeviceNumber.load(); }

    TiXmlDocument doc_;
};

TEST_F(RegistryTest, StartupGivesBoardsTheirNumbersBackBySerialWhateverTheirSlot) {
    // Both boards start with number 0, which counts as not numbered yet. Their serials stand in
    // the opposite order to the document, so matching by position would give 1 and 2 instead of 2
    // and 1.
    AddBoards({{0, "SER-B"}, {0, "SER-A"}});
    EXPECT_TRUE(
        Update("<Qvor><Devices ID=\"2555904\">"
               "<Device Number=\"1\" Serial=\"SER-A\"/>"
               "<Device Number=\"2\" Serial=\"SER-B\"/>"
               "</Devices></Qvor>",
               true));
    EXPECT_EQ(NumberOf(0), 2u);
    EXPECT_EQ(NumberOf(1), 1u);
    EXPECT_TRUE(recorder.LogTexts().empty());
    for (int i = 0; i < 255; ++i) EXPECT_EQ(DeviceConfigList[i], nullptr);
}

TEST_F(RegistryTest, StartupStoresTheElementOfAnAbsentBoardAndReportsItNotFound) {
    AddBoards({{0, "SER-A"}});
    EXPECT_TRUE(
        Update("<Qvor><Devices ID=\"2555904\">"
               "<Device Number=\"2\" Serial=\"SER-GONE\"><Video Number=\"0\"/></Device>"
               "<Device Number=\"3\" Serial=\"SER-A \"/>"  // not the same bytes
               "</Devices></Qvor>",
               true));
    // The serial with the trailing blank is no match, so the board keeps 0 and device 3 is stored
    // as absent, in slot 2.
    EXPECT_EQ(NumberOf(0), 0u);
    ASSERT_NE(DeviceConfigList[1], nullptr);
    ASSERT_NE(DeviceConfigList[2], nullptr);
    const TiXmlElement* stored = DeviceConfigList[1]->ToElement();
    ASSERT_NE(stored, nullptr);
    EXPECT_STREQ(stored->Attribute("Serial"), "SER-GONE");
    EXPECT_NE(stored->FirstChildElement("Video"), nullptr);  // a deep copy
    EXPECT_EQ(recorder.LogTexts(), (std::vector<std::string>{"update device 2 not found!!!",
                                                             "update device 3 not found!!!"}));
}

TEST_F(RegistryTest, AnAlreadyNumberedBoardIsNotClaimedTwice) {
    AddBoards({{0, "SER-A"}});
    EXPECT_TRUE(
        Update("<Qvor><Devices ID=\"2555904\">"
               "<Device Number=\"4\" Serial=\"SER-A\"/>"
               "<Device Number=\"5\" Serial=\"SER-A\"/>"
               "</Devices></Qvor>",
               true));
    // The first element claims the board while its number is 0. After that the same serial no
    // longer reaches it, so device 5 counts as absent and its element lands in slot 4.
    EXPECT_EQ(NumberOf(0), 4u);
    EXPECT_NE(DeviceConfigList[4], nullptr);
    EXPECT_EQ(recorder.LogTexts(), std::vector<std::string>{"update device 5 not found!!!"});
}

TEST_F(RegistryTest, DeviceWithoutSerialOnlyReachesABoardCarryingItsNumber) {
    AddBoards({{6, "SER-A"}});
    EXPECT_TRUE(
        Update("<Qvor><Devices ID=\"2555904\"><Device Number=\"6\"/><Device Number=\"7\"/>"
               "</Devices></Qvor>",
               true));
    // Device 6 is found by its number and logs nothing. Device 7 is absent, but its element has no
    // serial and is not stored, even at start-up.
    EXPECT_EQ(recorder.LogTexts(), std::vector<std::string>{"update device 7 not found!!!"});
    for (int i = 0; i < 255; ++i) EXPECT_EQ(DeviceConfigList[i], nullptr);
}

TEST_F(RegistryTest, DeltaNeverChangesNumbersOrStoredElements) {
    AddBoards({{0, "SER-A"}});
    EXPECT_TRUE(
        Update("<Qvor Delta=\"1\"><Devices ID=\"2555904\">"
               "<Device Number=\"2\" Serial=\"SER-A\"/></Devices></Qvor>",
               false));
    // The serial would match, but outside start-up the number decides, and no board carries 2.
    EXPECT_EQ(NumberOf(0), 0u);
    for (int i = 0; i < 255; ++i) EXPECT_EQ(DeviceConfigList[i], nullptr);
    EXPECT_EQ(recorder.LogTexts(), std::vector<std::string>{"update device 2 not found!!!"});
}

TEST_F(RegistryTest, WithoutTheModuleDevicesElementNothingHappens) {
    AddBoards({{0, "SER-A"}});
    // Three near misses: the right tag with another ID, the right tag with an ID that is not a
    // number, and the right ID on another tag. The result is false and not even a log line is
    // sent, although start-up is on.
    EXPECT_FALSE(
        Update("<Qvor><Devices ID=\"77\"><Device Number=\"1\" Serial=\"SER-A\"/></Devices>"
               "<Devices ID=\"x\"/><Other ID=\"2555904\"/></Qvor>",
               true));
    EXPECT_EQ(NumberOf(0), 0u);
    EXPECT_EQ(recorder.Count(), 0u);
}

}  // namespace
}  // namespace corvane_test
