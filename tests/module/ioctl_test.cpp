// IOCTL: the heartbeat loop on the controlled clock, and configuration deltas.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "module_fixture.h"
#include "ptypes.h"

namespace corvane_test {
namespace {

// Drives IOCTL by request code: code 1 runs the heartbeat loop in the calling thread until Close,
// code 2 passes a configuration delta as XML text, and the other codes tried have no effect.
// Results are read from the recorder, as events or as log texts. Heartbeat tests swap real time
// for a test clock, which has to be in place before IOCTL is called. Delta tests name device 7,
// which has no board, so its "not found" line shows that a delta reached the registry.
class IoctlTest : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        EventCallback = &EventRecorder::Callback;
    }
};

TEST_F(IoctlTest, HeartbeatEverySecondUntilCloseWithOneMoreAfterCloseInTheSleep) {
    pt::scoped_test_clock clock(pt::utodatetime(1700000000));
    std::thread core([] {
        const IoctlRequest r = Request(1);
        EXPECT_EQ(IOCTL(&r), 0);
    });
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    EXPECT_EQ(recorder.Count(), 0u);  // the first heartbeat comes after the first sleep
    // Each round wakes the loop, waits for its post, then waits until it sleeps again. Without
    // that last wait the count could be read too early, or the next advance could come before the
    // loop sleeps.
    for (std::size_t beat = 1; beat <= 3; ++beat) {
        clock->advance(1000);
        ASSERT_TRUE(recorder.WaitForCount(beat));
        ASSERT_TRUE(clock->wait_for_sleepers(1));
        EXPECT_EQ(recorder.Count(), beat);
    }
    // Close has to return while the loop still sleeps, because the clock moves only afterwards.
    // The three beats above and this last one make the four events expected below.
    ASSERT_EQ(Close(), 0);  // the loop is asleep: it posts once more, then returns
    clock->advance(1000);
    core.join();
    const auto events = recorder.Events();
    ASSERT_EQ(events.size(), 4u);
    for (const auto& e : events) {
        EXPECT_EQ(e.record.Kind, 32u);
        EXPECT_EQ(e.record.Code, 0x1000000u);
        EXPECT_EQ(e.record.Address, 0x270000u);
    }
}

TEST_F(IoctlTest, HeartbeatAfterCloseReturnsAtOnceWithoutPosting) {
    pt::scoped_test_clock clock(pt::utodatetime(0), pt::test_clock::mode::auto_advance);
    ASSERT_EQ(Close(), 0);
    // IOCTL runs on the test's own thread here, so it has to return without help from another one.
    const IoctlRequest r = Request(1);
    EXPECT_EQ(IOCTL(&r), 0);
    EXPECT_EQ(recorder.Count(), 0u);
    EXPECT_EQ(pt::now(), pt::utodatetime(0));  // it did not even sleep
}

TEST_F(IoctlTest, UnknownRequestCodesAreIgnored) {
    // Sent with code 2, this text would log device 7 as not found, so an empty recorder shows that
    // no other code is taken for a delta.
    const std::string text =
        "<Qvor Delta=\"1\"><Devices ID=\"2555904\"><Device Number=\"7\"/></Devices></Qvor>";
    // 0x101 has 1 as its low byte: a code cut to eight bits would start the heartbeat loop and
    // block the test.
    for (std::uint32_t code : {0u, 3u, 0x101u, 0xFFFFFFFFu}) {
        const IoctlRequest r = Request(code, &text);
        EXPECT_EQ(IOCTL(&r), 0);
    }
    EXPECT_EQ(recorder.Count(), 0u);
}

struct DeltaCase {
    const char* name;
    const char* text;
    std::vector<std::string> logs;
};

class DeltaTest : public IoctlTest, public ::testing::WithParamInterface<DeltaCase> {};

TEST_P(DeltaTest, ReachesTheRegistryOnlyWithANonZeroDelta) {
    // Only device 3 has a board. Of the devices 7, 3 and 0 in DeltaOne, 3 is found and 0 passes
    // silently, which leaves the single line for 7.
    AddBoards({{3, "S3"}});
    const std::string text = GetParam().text;
    const IoctlRequest r = Request(2, &text);
    EXPECT_EQ(IOCTL(&r), 0);
    EXPECT_EQ(recorder.LogTexts(), GetParam().logs);
}

const char* const kDevices =
    "<Devices ID=\"2555904\"><Device Number=\"7\"/><Device Number=\"3\"/>"
    "<Device Number=\"0\"/></Devices>";

// An empty log list means that nothing was reported. "yes" counts as zero, while -1 counts as a
// delta. ID 2555904 is 0x270000, the address the heartbeats carry: the list with ID 9 is passed
// over, and device 8 in the second matching list is not reported. Malformed leaves its elements
// unclosed, so device 7 is not reported although it was written out in full.
INSTANTIATE_TEST_SUITE_P(
    Deltas, DeltaTest,
    ::testing::Values(
        DeltaCase{"DeltaAbsent",
                  "<Qvor><Devices ID=\"2555904\"><Device Number=\"7\"/></Devices></Qvor>",
                  {}},
        DeltaCase{
            "DeltaZero",
            "<Qvor Delta=\"0\"><Devices ID=\"2555904\"><Device Number=\"7\"/></Devices></Qvor>",
            {}},
        DeltaCase{
            "DeltaNotNumeric",
            "<Qvor Delta=\"yes\"><Devices ID=\"2555904\"><Device Number=\"7\"/></Devices></Qvor>",
            {}},
        DeltaCase{"DeltaOne",
                  "<Qvor Delta=\"1\"><Devices ID=\"2555904\"><Device Number=\"7\"/><Device "
                  "Number=\"3\"/><Device Number=\"0\"/></Devices></Qvor>",
                  {"update device 7 not found!!!"}},
        DeltaCase{
            "DeltaNegative",
            "<Qvor Delta=\"-1\"><Devices ID=\"2555904\"><Device Number=\"7\"/></Devices></Qvor>",
            {"update device 7 not found!!!"}},
        DeltaCase{"OnlyTheFirstModuleDevicesCounts",
                  "<Qvor Delta=\"1\"><Devices ID=\"9\"><Device Number=\"5\"/></Devices>"
                  "<Devices ID=\"2555904\"><Device Number=\"7\"/></Devices>"
                  "<Devices ID=\"2555904\"><Device Number=\"8\"/></Devices></Qvor>",
                  {"update device 7 not found!!!"}},
        DeltaCase{"NoModuleDevices",
                  "<Qvor Delta=\"1\"><Devices ID=\"1\"><Device Number=\"7\"/></Devices></Qvor>",
                  {}},
        DeltaCase{"Malformed",
                  "<Qvor Delta=\"1\"><Devices ID=\"2555904\"><Device Number=\"7\"/>",
                  {}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(IoctlTest, DeltaNestedDeeperThanTheLimitIsRejectedWhole) {
    AddBoards({{3, "S3"}});
    // The root is level 1; n nested <a> elements reach level n + 1.
    for (const int n : {99, 100}) {
        std::string text =
            "<Qvor Delta=\"1\"><Devices ID=\"2555904\"><Device Number=\"7\"/></Devices>";
        for (int i = 0; i < n; ++i) text += "<a>";
        for (int i = 0; i < n; ++i) text += "</a>";
        text += "</Qvor>";
        const IoctlRequest r = Request(2, &text);
        EXPECT_EQ(IOCTL(&r), 0);
        // 99 nested elements reach level 100 and are accepted; 100 reach level 101. Device 7
        // stands before the nesting, so its missing line shows that nothing is applied ahead of
        // the depth check.
        const std::vector<std::string> expected =
            n == 99 ? std::vector<std::string>{"update device 7 not found!!!"}
                    : std::vector<std::string>{};
        EXPECT_EQ(recorder.LogTexts(), expected) << n << " nested elements";
        // Without this the second round would still see the line logged by the first.
        recorder.Clear();
    }
}

TEST_F(IoctlTest, DeltaWithoutDataOrLengthDoesNothing) {
    const std::string text =
        "<Qvor Delta=\"1\"><Devices ID=\"2555904\"><Device Number=\"7\"/></Devices></Qvor>";
    IoctlRequest r = Request(2, &text);
    r.Length = 0;
    EXPECT_EQ(IOCTL(&r), 0);
    // The request is rebuilt so that each field is tested alone: first a zero length with valid
    // data, then null data with a valid length.
    r = Request(2, &text);
    r.Data = nullptr;
    EXPECT_EQ(IOCTL(&r), 0);
    EXPECT_EQ(recorder.Count(), 0u);
}

TEST_F(IoctlTest, DeltaAfterCloseIsIgnored) {
    // The empty recorder at the end also shows that Close itself posted nothing.
    ASSERT_EQ(Close(), 0);
    const std::string text =
        "<Qvor Delta=\"1\"><Devices ID=\"2555904\"><Device Number=\"7\"/></Devices></Qvor>";
    const IoctlRequest r = Request(2, &text);
    EXPECT_EQ(IOCTL(&r), 0);
    EXPECT_EQ(recorder.Count(), 0u);
}

}  // namespace
}  // namespace corvane_test
