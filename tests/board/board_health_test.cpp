// Board health against the simulated SDK: starting and stopping a board
// (alarm inputs, encoders), the temperature threshold, the watchdog, the
// watchdog element and the freeze of a spot-monitor output.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>

#include "channel/input_encoder.h"
#include "sim_board_fixture.h"

namespace corvane_test {
namespace {

using BoardHealthTest = SimBoardTest;

// Reads one field of the simulated board as text, to check what arrived there and not only which
// call was made. The buffer starts zeroed, so a failed read should give an empty string along with
// the reported failure. EXPECT is used because gtest's fatal assertions cannot stand in a function
// that returns a value.
std::string Field(std::uint32_t board, const char* name) {
    char value[64] = {};
    EXPECT_EQ(sdvr_sim_get_field(board, name, value, sizeof value), SDVR_ERR_NONE) << name;
    return value;
}

// ---- SetRunning: alarm inputs ------------------------------------------

TEST_F(BoardHealthTest, StartingArmsEveryAlarmInputWhenNoneIsOn) {
    // Eight inputs give the mask 0xFF, one bit for each. The uneven edge value 0x5A makes it
    // visible if the trigger word were rebuilt or cleared on the way back.
    Start(R"(<Board num_sensors="8" sensors_enabled="0" sensors_edge="0x5A"/>)");
    CCorvaneBoard& board = Make(0);
    board.SetRunning(true);

    const auto configs = JournalOf("sdvr_config_sensors");
    ASSERT_EQ(configs.size(), 1u);
    // The trigger word goes back exactly as the SDK reported it.
    EXPECT_TRUE(Has(configs[0], "enable_map=0xFF, edge_map=0x5A) = 0")) << configs[0];
    // Read again after the configuration.
    EXPECT_EQ(JournalOf("sdvr_get_sensors").size(), 2u);
    EXPECT_EQ(Field(0, "sensors_enabled"), "0xFF");
    EXPECT_TRUE(board.Running);
}

TEST_F(BoardHealthTest, StartingLeavesAlarmInputsThatAreAlreadyOn) {
    // 0x4 means that just one of the eight inputs is on. That is enough for the start to leave the
    // set as it is: one read, no configuration, and the other seven stay off.
    Start(R"(<Board num_sensors="8" sensors_enabled="0x4"/>)");
    CCorvaneBoard& board = Make(0);
    board.SetRunning(true);
    EXPECT_EQ(JournalOf("sdvr_get_sensors").size(), 1u);
    EXPECT_TRUE(JournalOf("sdvr_config_sensors").empty());
    EXPECT_EQ(Field(0, "sensors_enabled"), "0x4");
}

TEST_F(BoardHealthTest, AllThirtyTwoAlarmInputsGiveAFullMask) {
    // 32 is the edge case for a 32-bit mask: shifting a 32-bit one left by 32 is undefined in C++,
    // so a mask built as (1 << count) - 1 would not be reliable here.
    Start(R"(<Board num_sensors="32"/>)");
    Make(0).SetRunning(true);
    EXPECT_EQ(Field(0, "sensors_enabled"), "0xFFFFFFFF");
}

TEST_F(BoardHealthTest, StoppingAndBoardsWithoutAlarmInputsLeaveTheSensorsAlone) {
    Start(R"(<Board num_sensors="4"/><Board num_sensors="0"/>)");
    CCorvaneBoard& first = Make(0);
    CCorvaneBoard& second = Make(1);
    // Two ways to skip the sensors: stopping a board that has some, and starting one that has
    // none. Neither even reads them, yet Running follows the request in both.
    first.SetRunning(false);
    second.SetRunning(true);
    EXPECT_TRUE(JournalOf("sdvr_get_sensors").empty());
    EXPECT_TRUE(JournalOf("sdvr_config_sensors").empty());
    EXPECT_FALSE(first.Running);
    EXPECT_TRUE(second.Running);
}

TEST_F(BoardHealthTest, SensorFailuresAreLoggedAndTheEncodersStillStart) {
    Start(R"(<Board num_sensors="4" num_cameras="2" num_encoders="2"/>)");
    CCorvaneBoard& board = Make(0);

    // With the read failing there is no known state to build on, so no configuration may follow.
    // The start goes on regardless, with both encoders switched and Running set.
    ASSERT_EQ(sdvr_sim_fail_call("sdvr_get_sensors", 0, SDVR_ERR_TIMEOUT, 1), SDVR_ERR_NONE);
    board.SetRunning(true);
    EXPECT_TRUE(Logged("board 0 get sensors error " + ErrorText(SDVR_ERR_TIMEOUT)));
    EXPECT_TRUE(JournalOf("sdvr_config_sensors").empty());
    EXPECT_EQ(JournalOf("sdvr_enable_encoder").size(), 2u);
    EXPECT_TRUE(board.Running);

    // The next start tries again; a refused configuration is logged with
    // its mask and not followed by a second read.
    sdvr_sim_journal_clear();
    ASSERT_EQ(sdvr_sim_fail_call("sdvr_config_sensors", 0, SDVR_ERR_BUSY, 1), SDVR_ERR_NONE);
    // The board is started again without a stop in between; SetRunning does its work anew and does
    // not return early because Running is already true.
    board.SetRunning(true);
    // Four inputs give the mask 0xf. The refusal leaves the board's own field at 0x0, so a later
    // start would again find no input on.
    EXPECT_TRUE(Logged("board 0 config sensors 0xf error " + ErrorText(SDVR_ERR_BUSY)));
    EXPECT_EQ(JournalOf("sdvr_get_sensors").size(), 1u);
    EXPECT_EQ(Field(0, "sensors_enabled"), "0x0");
}

// ---- SetRunning / EnableEncoder: encoders --------------------------------

TEST_F(BoardHealthTest, EncodersFollowTheConfiguredEnableWhenStartedAndGoOffWhenStopped) {
    Start(R"(<Board num_cameras="3" num_encoders="3"/>)");
    CCorvaneBoard& board = Make(0);
    // Switching off one input in the middle shows that each encoder follows its own setting.
    board.Inputs[1]->VideoEnabled = false;

    board.SetRunning(true);
    auto lines = JournalOf("sdvr_enable_encoder");
    // The disabled input is not skipped: it gets a call with enable=0, so there are three calls
    // for three inputs. This also turns off an encoder that was left on.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(Has(lines[0], "sub_encoder=0, enable=1)")) << lines[0];
    EXPECT_TRUE(Has(lines[1], "sub_encoder=0, enable=0)")) << lines[1];
    EXPECT_TRUE(Has(lines[2], "sub_encoder=0, enable=1)")) << lines[2];

    sdvr_sim_journal_clear();
    // Stopping sends enable=0 to all three, the already disabled one included, without looking at
    // VideoEnabled.
    board.SetRunning(false);
    lines = JournalOf("sdvr_enable_encoder");
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& line : lines) EXPECT_TRUE(Has(line, "enable=0)")) << line;
    EXPECT_FALSE(board.Running);
}

TEST_F(BoardHealthTest, RefusedEncoderSwitchNamesBoardChannelAndDirection) {
    Start(R"(<Board num_cameras="3" num_encoders="3"/><Board num_cameras="2" num_encoders="2"/>)");
    Make(0);
    CCorvaneBoard& board = Make(1);
    // The failure starts with the second matching call and then stays: the first switch below
    // succeeds, the second and third are refused.
    ASSERT_EQ(sdvr_sim_fail_from("sdvr_enable_encoder", SDVR_SIM_ANY_BOARD, SDVR_ERR_FAILURE, 2),
              SDVR_ERR_NONE);
    EnableEncoder(*board.Inputs[0], true);
    EnableEncoder(*board.Inputs[1], true);
    EnableEncoder(*board.Inputs[1], false);
    const std::string text = ErrorText(SDVR_ERR_FAILURE);
    EXPECT_FALSE(Logged("board 1 enable channel 0 error " + text));
    // Board 0 has three cameras, so this input is the fifth over both boards. The message still
    // says channel 1, the number within its own board.
    EXPECT_TRUE(Logged("board 1 enable channel 1 error " + text));
    EXPECT_TRUE(Logged("board 1 disable channel 1 error " + text));
}

// ---- SetTemperatureThreshold ---------------------------------------------

TEST_F(BoardHealthTest, ThresholdIsLoggedOnlyWhenItChangesAndKeptWhenRefused) {
    Start(R"(<Board/>)");
    CCorvaneBoard& board = Make(0);  // bring-up sets 85
    const std::string set85 = "board 0 temperature threshold is 85 degrees C";
    ASSERT_EQ(board.TemperatureThreshold.load(), 85u);
    // The bring-up line for 85 is dropped here, so the checks below see only what the later calls
    // log.
    recorder.Clear();

    board.SetTemperatureThreshold(85);
    EXPECT_TRUE(recorder.LogTexts().empty());
    EXPECT_EQ(Field(0, "temperature_interval"), "60");

    ASSERT_EQ(sdvr_sim_fail_call("sdvr_enable_temperature_signal", 0, SDVR_ERR_TIMEOUT, 1),
              SDVR_ERR_NONE);
    // Refused once: the stored threshold stays at 85, and so the same request is still a change
    // when it is repeated.
    board.SetTemperatureThreshold(90);
    EXPECT_EQ(board.TemperatureThreshold.load(), 85u);
    EXPECT_TRUE(
        Logged("board 0 enable temperature threshold 90 error " + ErrorText(SDVR_ERR_TIMEOUT)));

    board.SetTemperatureThreshold(90);
    EXPECT_EQ(board.TemperatureThreshold.load(), 90u);
    EXPECT_TRUE(Logged("board 0 temperature threshold is 90 degrees C"));
    EXPECT_EQ(Field(0, "temperature_threshold"), "90");
    EXPECT_FALSE(Logged(set85));
}

// ---- KickWatchdog ----------------------------------------------------------

class WatchdogTest : public SimBoardTest {
protected:
    // Makes board 0 with the watchdog option on or off and then clears journal and log, so a test
    // sees only what its own kicks cause. The option has to be set before Make, which builds the
    // board from it. The returned reference is good only as long as the fixture keeps the board.
    CCorvaneBoard& MakeWatched(bool enabled) {
        Start(R"(<Board/>)");
        BoardOptions options;
        options.Watchdog = enabled;
        CCorvaneBoard& board = Make(0, options);
        sdvr_sim_journal_clear();
        recorder.Clear();
        return board;
    }
    // Counts the exact line and does not just look for it, because the tests have to tell one
    // message from a message per kick.
    std::size_t EnabledLogs() const {
        std::size_t n = 0;
        for (const auto& t : recorder.LogTexts()) n += t == "board 0 watch dog enabled" ? 1 : 0;
        return n;
    }
};

TEST_F(WatchdogTest, FirstKickArmsAndLaterKicksRefreshSilently) {
    CCorvaneBoard& board = MakeWatched(true);
    // The first kick sends state 2, which arms; once WatchdogArmed is 1, further kicks send state
    // 3. Only the change from 0 to 1 is logged, so regular kicks do not fill the log.
    board.KickWatchdog(true);
    board.KickWatchdog(true);
    board.KickWatchdog(true);
    const auto lines = JournalOf("sdvr_set_watchdog_state_ex");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(Has(lines[0], "(board_index=0, state=2, timeout_ms=0) = 0")) << lines[0];
    EXPECT_TRUE(Has(lines[1], "(board_index=0, state=3, timeout_ms=0) = 0")) << lines[1];
    EXPECT_TRUE(Has(lines[2], "(board_index=0, state=3, timeout_ms=0) = 0")) << lines[2];
    EXPECT_EQ(EnabledLogs(), 1u);
    EXPECT_EQ(board.WatchdogArmed.load(), 1u);
}

TEST_F(WatchdogTest, FailedFirstKickArmsAgainOnTheNext) {
    CCorvaneBoard& board = MakeWatched(true);
    ASSERT_EQ(sdvr_sim_fail_call("sdvr_set_watchdog_state_ex", 0, SDVR_ERR_TIMEOUT, 1),
              SDVR_ERR_NONE);
    board.KickWatchdog(true);
    EXPECT_TRUE(Logged("board 0 set watch dog 1 error " + ErrorText(SDVR_ERR_TIMEOUT)));
    // The flag is set only after the SDK accepts the call. Were it set earlier, the next kick
    // would send the refresh state 3 to a watchdog that was never armed.
    EXPECT_EQ(board.WatchdogArmed.load(), 0u);
    EXPECT_EQ(EnabledLogs(), 0u);

    board.KickWatchdog(true);
    const auto lines = JournalOf("sdvr_set_watchdog_state_ex");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(Has(lines[1], "state=2, timeout_ms=0) = 0")) << lines[1];
    EXPECT_EQ(EnabledLogs(), 1u);
    EXPECT_EQ(Field(0, "watchdog_state"), "2");
}

TEST_F(WatchdogTest, KickingOffDisarmsAndIsLogged) {
    CCorvaneBoard& board = MakeWatched(true);
    board.KickWatchdog(true);
    // Switching off sends state 0 and resets the flag, so a later kick would have to arm again
    // with state 2.
    board.KickWatchdog(false);
    const auto lines = JournalOf("sdvr_set_watchdog_state_ex");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(Has(lines[1], "state=0, timeout_ms=0) = 0")) << lines[1];
    EXPECT_TRUE(Logged("board 0 watch dog disabled"));
    EXPECT_EQ(board.WatchdogArmed.load(), 0u);
}

TEST_F(WatchdogTest, BoardWithoutTheOptionMakesNoWatchdogCall) {
    CCorvaneBoard& board = MakeWatched(false);
    // Without the option the kick ends before it reaches the SDK: no call, no log line, and the
    // flag stays 0 however often it is repeated.
    board.KickWatchdog(true);
    board.KickWatchdog(true);
    EXPECT_EQ(sdvr_sim_call_count("sdvr_set_watchdog_state_ex"), 0u);
    EXPECT_EQ(board.WatchdogArmed.load(), 0u);
    EXPECT_TRUE(recorder.LogTexts().empty());
}

// ---- DescribeWatchdog --------------------------------------------------------

TEST_F(BoardHealthTest, WatchdogElementCarriesNameOptionAndTimeoutInOrder) {
    Start(R"(<Board/><Board/>)");
    BoardOptions named;
    named.Watchdog = true;
    // The angle brackets check that the name is escaped when it is printed: they must come out as
    // &lt; and &gt;.
    named.Name = "Front <hall>";
    CCorvaneBoard& watched = Make(0, named);
    CCorvaneBoard& plain = Make(1);

    TiXmlPrinter printer;
    watched.DescribeWatchdog()->Accept(&printer);
    // Comparing the whole text also fixes the order of the attributes, which TinyXML prints in the
    // order they were added. The line break at the end comes from the printer's default format.
    EXPECT_EQ(std::string(printer.CStr()),
              "<Watchdog Source=\"Front &lt;hall&gt;\" Enabled=\"1\" Timeout=\"10\" />\n");

    // A second printer is needed because TiXmlPrinter appends to its buffer and would still hold
    // the first element. A board with no name and no option still gives all three attributes, with
    // the same timeout.
    TiXmlPrinter second;
    plain.DescribeWatchdog()->Accept(&second);
    EXPECT_EQ(std::string(second.CStr()),
              "<Watchdog Source=\"\" Enabled=\"0\" Timeout=\"10\" />\n");
}

// ---- FreezeOutput ------------------------------------------------------------

TEST_F(BoardHealthTest, FreezeReachesThePortAndARefusalIsLogged) {
    Start(R"(<Board num_smos="2"><Smo/><Smo/></Board>)");
    CCorvaneBoard& board = Make(0);
    // The 2 here names the second and last port, the one the simulator shows as smo.2. Both
    // directions are checked, so a freeze can also be taken back.
    board.FreezeOutput(2, 1);
    EXPECT_EQ(Field(0, "smo.2.frozen"), "1");
    board.FreezeOutput(2, 0);
    EXPECT_EQ(Field(0, "smo.2.frozen"), "0");

    board.FreezeOutput(3, 1);  // the board has two ports
    EXPECT_TRUE(Logged("board 0 freeze smo 3 error " + ErrorText(SDVR_ERR_INVALID_SMO_PORT)));
}

}  // namespace
}  // namespace corvane_test
