// SDK refusals met while a Device element is applied: each is logged with
// its own message at level 75 and the rest of the element still applies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log_message.h"
#include "config_fixture.h"

namespace {

using corvane_test::ConfigTest;

// One row of the refusal table. The message starts with "board 0" because OneBoard builds its
// board at index 0, and it leaves out the error text, which the test appends from the SDK so that
// the rows do not depend on its wording.
struct FaultCase {
    const char* name;
    const char* call;     // the SDK call made to fail once
    const char* device;   // the Device element applied
    std::string message;  // its message, before " error <text>"
};

// GoogleTest calls this overload when it prints a parameter, so a failing case shows its name
// instead of a dump of the struct's bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class ConfigFaultTest : public ConfigTest, public ::testing::WithParamInterface<FaultCase> {};

// Every case also names input 1 "After": the step after the refused one
// still runs.
TEST_P(ConfigFaultTest, IsLoggedAndTheNextStepsRun) {
    const FaultCase& c = GetParam();
    CCorvaneBoard& board = OneBoard("num_cameras=\"2\"");
    // Armed only after OneBoard has returned, so that no call made while building the board can
    // use up the single failure.
    ASSERT_EQ(sdvr_sim_fail_call(c.call, 0, SDVR_ERR_TIMEOUT, 1), SDVR_ERR_NONE);
    std::string device = c.device;
    // The row must spell out a closing Device tag: with a self-closing element rfind finds nothing
    // and insert throws std::out_of_range. That is why the Temperature row has an empty body.
    device.insert(device.rfind("</Device>"), R"(<Audio><Input Number="1" Name="After"/></Audio>)");
    Apply(board, device);
    const auto logs = recorder.Logs();
    // Exactly one entry proves that the other steps were accepted, and it makes logs[0] valid
    // below. The conditional keeps back() off an empty vector when the failure text is built.
    ASSERT_EQ(logs.size(), 1u) << (logs.empty() ? "" : logs.back().text);
    EXPECT_EQ(logs[0].level, static_cast<int>(LogError));
    EXPECT_EQ(logs[0].text, c.message + " error " + sdvr_get_error_text(SDVR_ERR_TIMEOUT));
    EXPECT_EQ(board.Inputs[1]->AudioName, "After");
}

// Both privacy rows apply the same Mask, which leads to two SDK calls, each refused in turn. The
// last row changes channel 1 yet expects channel 0 in the message: stopping switches off every
// encoder of the board, and the first of those calls takes the failure.
INSTANTIATE_TEST_SUITE_P(
    Calls, ConfigFaultTest,
    ::testing::Values(
        FaultCase{"Temperature", "sdvr_enable_temperature_signal",
                  R"(<Device Temperature="70"></Device>)",
                  "board 0 enable temperature threshold 70"},
        FaultCase{
            "PrivacySwitch", "sdvr_enable_privacy_regions",
            R"(<Device><Video><Input Number="1"><Mask Left="0" Top="0" Width="16" Height="16"/>)"
            R"(</Input></Video></Device>)",
            "board 0 channel 1 enable privacy"},
        FaultCase{
            "PrivacyMap", "sdvr_set_regions_map",
            R"(<Device><Video><Input Number="1"><Mask Left="0" Top="0" Width="16" Height="16"/>)"
            R"(</Input></Video></Device>)",
            "board 0 set channel 1 privacy"},
        FaultCase{"ChannelParameters", "sdvr_set_video_encoder_channel_params",
                  R"(<Device><Codec><Encoder Number="0"><Channel Number="1" Framerate="5"/>)"
                  R"(</Encoder></Codec></Device>)",
                  "board 0 set channel 1 parameters"},
        FaultCase{"Sensitivity", "sdvr_enable_motion_detection",
                  R"(<Device><Codec><Encoder Number="0"><Channel Number="1" Sensitivity="5"/>)"
                  R"(</Encoder></Codec></Device>)",
                  "board 0 enable motion channel 1"},
        FaultCase{"StoppingTheEncoders", "sdvr_enable_encoder",
                  R"(<Device><Codec><Encoder Number="0"><Channel Number="1" Enabled="1"/>)"
                  R"(</Encoder></Codec></Device>)",
                  "board 0 disable channel 0"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ConfigTest, RefusedThresholdKeepsTheOldOneAndTheNextIsLogged) {
    CCorvaneBoard& board = OneBoard();
    const auto before = board.TemperatureThreshold.load();
    ASSERT_EQ(sdvr_sim_fail_call("sdvr_enable_temperature_signal", 0, SDVR_ERR_TIMEOUT, 1),
              SDVR_ERR_NONE);
    Apply(board, R"(<Device Temperature="-5"/>)");
    EXPECT_EQ(board.TemperatureThreshold.load(), before);
    // Drops the refusal's own message, so the comparison below sees only what the second attempt
    // logs. That attempt succeeds because the failure was armed for one call, and -5 is stored as
    // 0.
    recorder.Clear();
    Apply(board, R"(<Device Temperature="-5"/>)");
    EXPECT_EQ(board.TemperatureThreshold.load(), 0);
    EXPECT_EQ(recorder.LogTexts(),
              (std::vector<std::string>{"board 0 temperature threshold is 0 degrees C"}));
}

// The stand-in's privacy switch, as the module uses it.
TEST_F(ConfigTest, StandInPrivacySwitchTakesZeroOrOneOfAKnownChannel) {
    CCorvaneBoard& board = OneBoard("num_cameras=\"1\"");
    const sdvr_chan_handle_t handle = board.Inputs[0]->ChannelHandle;
    EXPECT_EQ(sdvr_enable_privacy_regions(handle, 1), SDVR_ERR_NONE);
    EXPECT_EQ(sdvr_enable_privacy_regions(handle, 0), SDVR_ERR_NONE);
    EXPECT_EQ(sdvr_enable_privacy_regions(handle, 2), SDVR_ERR_INVALID_ARG);
    EXPECT_EQ(sdvr_enable_privacy_regions(handle + 1000, 1), SDVR_ERR_INVALID_HANDLE);
    // Refused calls are journalled as well: two accepted and two rejected make four, counted from
    // the journal OneBoard cleared.
    EXPECT_EQ(JournalOf("sdvr_enable_privacy_regions").size(), 4u);
}

}  // namespace
