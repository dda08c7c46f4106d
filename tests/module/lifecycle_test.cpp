// Load, Unload, Open and Close against the SDK stand-in.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "module_fixture.h"
#include "sdvr_sdk.h"
#include "sdvr_sim.h"

namespace corvane_test {
namespace {

// Drives the module's exported calls in the order Load, Open, Close, Unload and checks their
// results, the log texts and the two global lists. The simulated SDK keeps faults and call counts
// between tests, so SetUp resets it once the base fixture has reset the module; a failed reset
// there is fatal, and gtest then skips the test body. TearDown clears armed faults first, so none
// is left when the base teardown runs. A test that needs a fault arms it before the call that
// should hit it.
class LifecycleTest : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        ASSERT_EQ(sdvr_sim_reset(), SDVR_ERR_NONE);  // faults and call counts cleared
    }
    void TearDown() override {
        sdvr_sim_clear_faults();
        ModuleTest::TearDown();
    }
};

// Non-zero, so a byte that Load cleared shows up just like one that it set.
constexpr std::uint8_t kPattern = 0xA5;

std::array<std::uint8_t, 128> PatternBuffer() {
    std::array<std::uint8_t, 128> b;
    b.fill(kPattern);
    return b;
}

TEST_F(LifecycleTest, LoadWritesTheFiveModuleInfoFieldsAndNoOtherByte) {
    CoreInfo core = Core(4);
    auto buffer = PatternBuffer();  // longer than the record: nothing past it is touched
    ASSERT_EQ(Load(&core, reinterpret_cast<ModuleInfo*>(buffer.data())), 0);

    auto expected = PatternBuffer();
    const std::uint64_t id = 0x270000, w32 = 0x2000010, w56 = 0x2000000;
    // The fields are laid over the pattern rather than over zeros, so the gaps between them, for
    // instance bytes 16 to 31 and 97 to 98, must still read 0xA5 after Load.
    std::memcpy(expected.data() + 8, &id, 8);
    std::memcpy(expected.data() + 32, &w32, 8);
    std::memcpy(expected.data() + 56, &w56, 8);
    expected[96] = 1;
    expected[99] = 1;
    for (std::size_t i = 0; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], expected[i]) << "byte " << i;
    EXPECT_EQ(recorder.Count(), 0u);
    EXPECT_EQ(Unload(), 0);
}

TEST_F(LifecycleTest, OldCoreGetsMinusOneTheMessageAndNoSdk) {
    // The other tests load with version 4, so 3 is the highest version that is refused.
    CoreInfo core = Core(3);
    auto buffer = PatternBuffer();
    EXPECT_EQ(Load(&core, reinterpret_cast<ModuleInfo*>(buffer.data())), -1);
    EXPECT_EQ(buffer, PatternBuffer());
    const auto logs = recorder.Logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].level, 75);
    EXPECT_EQ(logs[0].text, "corvane: insuffucient core version");
    EXPECT_EQ(sdvr_sim_call_count("sdvr_sdk_init"), 0u);
}

TEST_F(LifecycleTest, NegativeInterfaceVersionCountsAsOld) {
    // The version is compared as a signed number: taken as unsigned 32-bit, -5 would be 4294967291
    // and would pass as new enough.
    CoreInfo core = Core(-5);
    ModuleInfo info;
    EXPECT_EQ(Load(&core, &info), -1);
}

TEST_F(LifecycleTest, FailedSdkStartIsLoggedAndLoadStillAccepts) {
    ASSERT_EQ(sdvr_sim_fail_call("sdvr_sdk_init", SDVR_SIM_ANY_BOARD, 0x42, 1), SDVR_ERR_NONE);
    CoreInfo core = Core(4);
    auto buffer = PatternBuffer();
    EXPECT_EQ(Load(&core, reinterpret_cast<ModuleInfo*>(buffer.data())), 0);
    EXPECT_EQ(buffer[96], 1);  // ModuleInfo filled before the SDK start
    const auto logs = recorder.Logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].level, 75);
    EXPECT_EQ(logs[0].text, std::string("sdk init error ") + sdvr_get_error_text(0x42));
    // A count of one shows that Load does not try the start again.
    EXPECT_EQ(sdvr_sim_call_count("sdvr_sdk_init"), 1u);
}

TEST_F(LifecycleTest, FailedSdkCloseIsLoggedAndUnloadReturnsZero) {
    CoreInfo core = Core(4);
    ModuleInfo info;
    ASSERT_EQ(Load(&core, &info), 0);
    ASSERT_EQ(sdvr_sim_fail_call("sdvr_sdk_close", SDVR_SIM_ANY_BOARD, 0x43, 1), SDVR_ERR_NONE);
    EXPECT_EQ(Unload(), 0);
    EXPECT_EQ(recorder.LogTexts(), std::vector<std::string>{std::string("sdk close error ") +
                                                            sdvr_get_error_text(0x43)});
    sdvr_sdk_close();  // the failed close left the SDK open
}

TEST_F(LifecycleTest, OpenGivesDeviceConfigList255SlotsAndCloseEmptiesEverything) {
    CoreInfo core = Core(4);
    ModuleInfo info;
    ASSERT_EQ(Load(&core, &info), 0);
    EXPECT_EQ(Open(), 0);
    EXPECT_EQ(DeviceConfigList.get_count(), 255);
    // Gives Close something to remove; without boards the zero count of BoardList below would
    // prove nothing.
    AddBoards({{1, "S1"}, {2, "S2"}});
    EXPECT_EQ(Close(), 0);
    EXPECT_TRUE(ClosingFlag.load());
    EXPECT_EQ(BoardList.get_count(), 0);
    EXPECT_EQ(DeviceConfigList.get_count(), 0);
    EXPECT_EQ(Unload(), 0);
}

TEST_F(LifecycleTest, NullRecordsAreRefusedWithoutACrash) {
    EXPECT_EQ(Load(nullptr, nullptr), -1);
    EXPECT_EQ(Write(nullptr), 0);
    EXPECT_EQ(IOCTL(nullptr), 0);
    CoreInfo core = Core(4);
    EXPECT_EQ(Load(&core, nullptr), 0);  // accepted, nothing to fill
    EXPECT_EQ(Unload(), 0);
}

}  // namespace
}  // namespace corvane_test
