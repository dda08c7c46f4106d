// Write's routing: watchdog kicks and XML device commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module_fixture.h"

namespace corvane_test {
namespace {

// Sends messages to Write and judges the routing by the log: a device command for a number that no
// board carries logs one line. Commands are sent with kind 4, an address other than the module's
// 0x270000 and bit 0x10 in the low byte of the code; watchdog kicks use kind 32 and the module's
// address. The text below mixes usable and unusable elements, so that a routed message gives
// exactly two lines and an ignored one gives none.
const std::string kTwoDevicesElements =
    "<Qvor>"
    "<Devices ID=\"2555904\"><Device Number=\"7\"/><Device Number=\"1\"/></Devices>"
    "<Devices ID=\"123\"><Device Number=\"50\"/></Devices>"
    "<Devices><Device Number=\"51\"/></Devices>"
    "<Devices ID=\"2555904\"><Device Number=\"8\"/>"
    "<Device Number=\"0\"/><Device Number=\"256\"/><Device Number=\"abc\"/><Device/>"
    "<Other Number=\"9\"/></Devices>"
    "</Qvor>";

class WriteTest : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        AddBoards({{1, "S1"}, {0, "S0"}});
        EventCallback = &EventRecorder::Callback;
    }
    // Returns the log collected so far, not just the lines from this message, so repeated calls
    // add up unless the recorder is cleared.
    std::vector<std::string> Send(std::uint64_t address, std::uint64_t kind, std::uint64_t code,
                                  const std::string& text) {
        const HostMessage m = Message(address, kind, code, text);
        EXPECT_EQ(Write(&m), 0);
        return recorder.LogTexts();
    }
};

TEST_F(WriteTest, BothModuleDevicesElementsAreHandledInDocumentOrder) {
    // Device 1 has a board and stays silent. The numbers 0, 256 and abc and the missing one are
    // skipped without a line, as are the Devices elements with ID 123 or no ID and the Other tag,
    // which leaves 7 and 8.
    EXPECT_EQ(Send(0x1234, 4, 0x10, kTwoDevicesElements),
              (std::vector<std::string>{"alarm device 7 not found!!!",
                                        "alarm device 8 not found!!!"}));
    const auto logs = recorder.Logs();
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0].level, 50);
}

// One message that must be ignored. The name becomes part of the gtest test name, so it has to be
// unique and made of letters, digits or underscores.
struct IgnoredCase {
    const char* name;
    std::uint64_t address;
    std::uint64_t kind;
    std::uint64_t code;
};

class WriteIgnoredTest : public WriteTest, public ::testing::WithParamInterface<IgnoredCase> {};

TEST_P(WriteIgnoredTest, IsNeverParsed) {
    EXPECT_TRUE(
        Send(GetParam().address, GetParam().kind, GetParam().code, kTwoDevicesElements).empty());
}

// Each case changes one field of the working message 0x1234, 4, 0x10. 0xEF sets the whole low byte
// except 0x10, and 0x1000 leaves the low byte empty.
INSTANTIATE_TEST_SUITE_P(
    Routing, WriteIgnoredTest,
    ::testing::Values(IgnoredCase{"KindFourToModuleId", 0x270000, 4, 0x10},
                      IgnoredCase{"XmlBitClear", 0x1234, 4, 0xEF},
                      IgnoredCase{"XmlBitOnlyAboveTheLowByte", 0x1234, 4, 0x1000},
                      IgnoredCase{"OtherKind", 0x1234, 8, 0x10},
                      IgnoredCase{"HeartbeatKindToOtherAddress", 0x1234, 32, 0x10}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(WriteTest, CommandsNestedDeeperThanTheLimitAreRejectedWhole) {
    // Half a million levels (3.5 MB, within the size bound) must be refused
    // without the parser recursing into them.
    for (const int n : {99, 100, 500000}) {
        std::string text = "<Qvor><Devices ID=\"2555904\"><Device Number=\"7\"/></Devices>";
        for (int i = 0; i < n; ++i) text += "<a>";
        for (int i = 0; i < n; ++i) text += "</a>";
        text += "</Qvor>";
        const std::size_t logged = Send(0x1234, 4, 0x10, text).size();
        // The root counts as a level too: 99 nested elements make 100 levels and pass, 100 make
        // 101 and fail. Device 7 comes before the nesting, so an empty log shows that nothing was
        // handled ahead of the refusal.
        EXPECT_EQ(logged, n == 99 ? 1u : 0u) << n << " nested elements";
        recorder.Clear();
    }
}

TEST_F(WriteTest, XmlBitIsTestedInTheLowByteOnly) {
    EXPECT_EQ(Send(0x1234, 4, 0xFF00000000000010u, kTwoDevicesElements).size(), 2u);
}

TEST_F(WriteTest, MissingDataOrNonPositiveLengthIsIgnored) {
    HostMessage m = Message(0x1234, 4, 0x10, kTwoDevicesElements);
    m.Data = nullptr;
    EXPECT_EQ(Write(&m), 0);
    // Built again so that Data is valid; otherwise the null pointer would hide the two length
    // checks.
    m = Message(0x1234, 4, 0x10, kTwoDevicesElements);
    m.Length = 0;
    EXPECT_EQ(Write(&m), 0);
    m.Length = -1;
    EXPECT_EQ(Write(&m), 0);
    EXPECT_EQ(recorder.Count(), 0u);
}

TEST_F(WriteTest, OnlyLengthBytesAreReadAndTheRootMayHaveAnyName) {
    // Text after Length bytes would make the document malformed if read.
    const std::string body = "<Any><Devices ID=\"2555904\"><Device Number=\"9\"/></Devices></Any>";
    const std::string buffer = body + "<<garbage";
    HostMessage m = Message(0x1234, 4, 0x10, buffer);
    // Message set Length to the whole buffer; this cuts it back to the end of the body.
    m.Length = static_cast<std::int32_t>(body.size());
    EXPECT_EQ(Write(&m), 0);
    EXPECT_EQ(recorder.LogTexts(), std::vector<std::string>{"alarm device 9 not found!!!"});
}

TEST_F(WriteTest, MalformedOrRootlessXmlIsIgnoredSilently) {
    // The first text holds a complete Device element for 9, but its root is never closed, so
    // nothing in it is handled.
    for (const char* text : {"<Qvor><Devices ID=\"2555904\"><Device Number=\"9\"/>", "<?xml ",
                             "not xml at all", "<a></b>"}) {
        EXPECT_TRUE(Send(0x1234, 4, 0x10, text).empty()) << text;
    }
}

TEST_F(WriteTest, AfterCloseNoBoardIsFoundAndWatchdogKicksStop) {
    ASSERT_EQ(Close(), 0);
    const HostMessage kick = Message(0x270000, 32, 0, "");
    EXPECT_EQ(Write(&kick), 0);
    // A single line in the whole log also shows that the kick before it logged nothing.
    EXPECT_EQ(Send(0x1234, 4, 0x10,
                   "<Qvor><Devices ID=\"2555904\"><Device Number=\"1\"/></Devices></Qvor>"),
              std::vector<std::string>{"alarm device 1 not found!!!"});
}

TEST_F(WriteTest, WatchdogKickWalksEveryBoardAndPostsNothingOfItsOwn) {
    const HostMessage kick = Message(0x270000, 32, 0, "");
    EXPECT_EQ(Write(&kick), 0);
    // The bare boards have no SDK behind them: each one's service pass can
    // only log that its clock could not be read (it has no relays or
    // outputs), and the kick adds nothing of its own.
    const std::vector<std::string> logs = recorder.LogTexts();
    ASSERT_EQ(logs.size(), 2u);
    // rfind at position 0 tests for a prefix, which leaves the error text after it open. Slot 0
    // holds device number 1, so the number in the message is the slot and not the device number.
    EXPECT_EQ(logs[0].rfind("board 0 get date time error ", 0), 0u) << logs[0];
    EXPECT_EQ(logs[1].rfind("board 1 get date time error ", 0), 0u) << logs[1];
    EXPECT_EQ(recorder.Count(), 2u);
}

}  // namespace
}  // namespace corvane_test
