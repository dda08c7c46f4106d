// Load, Unload, Open and Close against the SDK stand-in.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "module_fixture.h"
#include "sdvr_sdk.h"

namespace corvane_test {
namespace {

using LifecycleTest = ModuleTest;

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
    std::memcpy(expected.data() + 8, &id, 8);
    std::memcpy(expected.data() + 32, &w32, 8);
    std::memcpy(expected.data() + 56, &w56, 8);
    expected[96] = 1;
    expected[99] = 1;
    for (std::size_t i = 0; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], expected[i]) << "byte " << i;
    EXPECT_EQ(recorder.Count(), 0u);
    EXPECT_EQ(Unload(), 0);
}

TEST_F(LifecycleTest, OldCoreGetsMinusOneTheMessageAndNoSdk) {
    CoreInfo core = Core(3);
    auto buffer = PatternBuffer();
    EXPECT_EQ(Load(&core, reinterpret_cast<ModuleInfo*>(buffer.data())), -1);
    EXPECT_EQ(buffer, PatternBuffer());
    const auto logs = recorder.Logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].level, 75);
    EXPECT_EQ(logs[0].text, "corvane: insuffucient core version");
    // The SDK was not started: starting it now succeeds.
    EXPECT_EQ(sdvr_sdk_init(), SDVR_ERR_NONE);
    EXPECT_EQ(sdvr_sdk_close(), SDVR_ERR_NONE);
}

TEST_F(LifecycleTest, NegativeInterfaceVersionCountsAsOld) {
    CoreInfo core = Core(-5);
    ModuleInfo info;
    EXPECT_EQ(Load(&core, &info), -1);
}

TEST_F(LifecycleTest, FailedSdkStartIsLoggedAndLoadStillAccepts) {
    // The SDK refuses a second start; the module's start then fails.
    ASSERT_EQ(sdvr_sdk_init(), SDVR_ERR_NONE);
    CoreInfo core = Core(4);
    auto buffer = PatternBuffer();
    EXPECT_EQ(Load(&core, reinterpret_cast<ModuleInfo*>(buffer.data())), 0);
    EXPECT_EQ(buffer[96], 1);  // ModuleInfo filled before the SDK start
    const auto logs = recorder.Logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].level, 75);
    EXPECT_EQ(logs[0].text.rfind("sdk init error ", 0), 0u) << logs[0].text;
    EXPECT_GT(logs[0].text.size(), std::strlen("sdk init error "));
    EXPECT_EQ(Unload(), 0);
}

TEST_F(LifecycleTest, FailedSdkCloseIsLoggedAndUnloadReturnsZero) {
    CoreInfo core = Core(4);
    ModuleInfo info;
    ASSERT_EQ(Load(&core, &info), 0);
    ASSERT_EQ(sdvr_sdk_close(), SDVR_ERR_NONE);  // closed behind the module's back
    EXPECT_EQ(Unload(), 0);
    const auto texts = recorder.LogTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("sdk close error ", 0), 0u) << texts[0];
}

TEST_F(LifecycleTest, OpenGivesDeviceConfigList255SlotsAndCloseEmptiesEverything) {
    CoreInfo core = Core(4);
    ModuleInfo info;
    ASSERT_EQ(Load(&core, &info), 0);
    EXPECT_EQ(Open(), 0);
    EXPECT_EQ(DeviceConfigList.get_count(), 255);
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
