// The run-time state a board keeps for the module's periodic service: relay
// levels, the board clock against a fixed or running host clock with drift,
// and the panes and pauses of each spot-monitor port, all readable by field.
#include <chrono>
#include <ctime>
#include <string>

#include "sim_fixture.h"

namespace {

class BoardStateTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        ASSERT_EQ(sdvr_sdk_init(), SDVR_ERR_NONE);
        BoardSettings settings{};
        ASSERT_EQ(sdvr_board_connect_ex(0, &settings), SDVR_ERR_NONE);
    }
    static void Set(uint32_t board, const char* field, const char* value) {
        ASSERT_EQ(sdvr_sim_set_field(board, field, value), SDVR_ERR_NONE) << field;
    }
    static sdvr_err_t TrySet(uint32_t board, const char* field, const char* value) {
        return sdvr_sim_set_field(board, field, value);
    }
    static sdvr_err_t TryGet(uint32_t board, const char* field) {
        char value[256];
        return sdvr_sim_get_field(board, field, value, sizeof value);
    }
    static int64_t BoardSeconds(uint32_t board) {
        int64_t seconds = -1;
        EXPECT_EQ(sdvr_get_date_time(board, &seconds), SDVR_ERR_NONE);
        return seconds;
    }
    static sdvr_chan_handle_t Channel(uint8_t board, uint8_t number) {
        ChannelDefinition definition{};
        definition.board_index = board;
        definition.chan_num = number;
        definition.video_format = SDVR_VIDEO_ENC_H264;
        sdvr_chan_handle_t handle = 0;
        EXPECT_EQ(sdvr_create_chan(&definition, &handle), SDVR_ERR_NONE);
        return handle;
    }
};

TEST_F(BoardStateTest, RelayLevelsAreKeptPerRelay) {
    // Board 0 of the default scenario has 4 relays.
    EXPECT_EQ(Field(0, "relay.2"), "0");
    EXPECT_EQ(sdvr_trigger_relay(0, 2, 1), SDVR_ERR_NONE);
    EXPECT_EQ(sdvr_trigger_relay(0, 0, 1), SDVR_ERR_NONE);
    EXPECT_EQ(Field(0, "relay.0"), "1");
    EXPECT_EQ(Field(0, "relay.1"), "0");
    EXPECT_EQ(Field(0, "relay.2"), "1");
    EXPECT_EQ(Field(0, "relay_levels"), "0x5");
    EXPECT_EQ(sdvr_trigger_relay(0, 2, 0), SDVR_ERR_NONE);
    EXPECT_EQ(Field(0, "relay.2"), "0");
    EXPECT_EQ(Field(0, "relay_levels"), "0x1");
    // Driving a relay to the level it has is accepted and changes nothing.
    EXPECT_EQ(sdvr_trigger_relay(0, 0, 1), SDVR_ERR_NONE);
    EXPECT_EQ(Field(0, "relay_levels"), "0x1");
    // The other board's relays are its own.
    EXPECT_EQ(Field(1, "relay.0"), "0");
    const auto lines = JournalOf("sdvr_trigger_relay");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0],
              "sdvr_trigger_relay(board_index=0, relay_index=2, level=1) = 0 => "
              "relay_levels=0x4");
}

// A stuck relay (scenario anomaly) refuses every change and keeps its level;
// the board's other relays switch.
TEST_F(BoardStateTest, StuckRelayKeepsItsLevel) {
    ASSERT_EQ(sdvr_sim_load_scenario_text(
                  "<SdvrSimulator><Board num_relays='3'><Anomaly kind='relay_stuck' relay='1'/>"
                  "</Board></SdvrSimulator>"),
              SDVR_ERR_NONE);
    BoardSettings settings{};
    ASSERT_EQ(sdvr_board_connect_ex(0, &settings), SDVR_ERR_NONE);
    EXPECT_EQ(sdvr_trigger_relay(0, 1, 1), SDVR_ERR_FAILURE);
    EXPECT_EQ(Field(0, "relay.1"), "0");
    EXPECT_EQ(sdvr_trigger_relay(0, 1, 0), SDVR_ERR_NONE);  // no change asked
    EXPECT_EQ(sdvr_trigger_relay(0, 2, 1), SDVR_ERR_NONE);
    EXPECT_EQ(Field(0, "relay_levels"), "0x4");
}

TEST_F(BoardStateTest, RelayRefusals) {
    const struct {
        const char* Name;
        sdvr_err_t Got;
        sdvr_err_t Expected;
    } cases[] = {
        {"relay beyond the board's four", sdvr_trigger_relay(0, 4, 1), SDVR_ERR_INVALID_ARG},
        {"relay far beyond", sdvr_trigger_relay(0, 0xFFFFFFFFu, 0), SDVR_ERR_INVALID_ARG},
        {"level 2", sdvr_trigger_relay(0, 1, 2), SDVR_ERR_INVALID_ARG},
        {"board not connected", sdvr_trigger_relay(1, 0, 1), SDVR_ERR_BOARD_NOT_CONNECTED},
    };
    for (const auto& c : cases) EXPECT_EQ(c.Got, c.Expected) << c.Name;
    BoardSettings settings{};
    ASSERT_EQ(sdvr_board_connect_ex(1, &settings), SDVR_ERR_NONE);
    EXPECT_EQ(sdvr_trigger_relay(1, 2, 1), SDVR_ERR_INVALID_ARG);
    EXPECT_EQ(sdvr_trigger_relay(1, 1, 1), SDVR_ERR_NONE);
    // A refused call changes no level.
    EXPECT_EQ(Field(0, "relay_levels"), "0x0");
    EXPECT_EQ(Field(1, "relay_levels"), "0x2");
    // An injected fault fails the call for its board only, and keeps the level.
    ASSERT_EQ(sdvr_sim_fail_call("sdvr_trigger_relay", 0, SDVR_ERR_TIMEOUT, 0), SDVR_ERR_NONE);
    EXPECT_EQ(sdvr_trigger_relay(0, 1, 1), SDVR_ERR_TIMEOUT);
    EXPECT_EQ(sdvr_trigger_relay(1, 0, 1), SDVR_ERR_NONE);
    EXPECT_EQ(Field(0, "relay.1"), "0");
    // A relay field exists only for the board's relays.
    EXPECT_EQ(TryGet(1, "relay.2"), SDVR_ERR_SIM_UNKNOWN_FIELD);
    EXPECT_EQ(TrySet(0, "relay.1", "2"), SDVR_ERR_SIM_BAD_VALUE);
    Set(0, "relay.3", "1");
    EXPECT_EQ(Field(0, "relay_levels"), "0x8");
}

TEST_F(BoardStateTest, ClockRunsAgainstAFixedHostClock) {
    constexpr int64_t kHost = 1700000000;
    ASSERT_EQ(sdvr_sim_set_host_time(kHost), SDVR_ERR_NONE);
    EXPECT_EQ(sdvr_sim_host_time(), kHost);
    EXPECT_EQ(BoardSeconds(0), kHost);
    Set(0, "clock_offset", "-1");
    EXPECT_EQ(BoardSeconds(0), kHost - 1);
    EXPECT_EQ(sdvr_set_date_time(0, kHost + 5), SDVR_ERR_NONE);
    EXPECT_EQ(BoardSeconds(0), kHost + 5);
    EXPECT_EQ(Field(0, "clock_offset"), "5");
    // The board clock ticks with the host's.
    ASSERT_EQ(sdvr_sim_set_host_time(kHost + 60), SDVR_ERR_NONE);
    EXPECT_EQ(BoardSeconds(0), kHost + 65);
    // Each board has its own clock.
    Set(1, "connected", "1");
    EXPECT_EQ(BoardSeconds(1), kHost + 60);
    // Times the board cannot hold are refused and change nothing.
    EXPECT_EQ(sdvr_set_date_time(0, -1), SDVR_ERR_INVALID_ARG);
    EXPECT_EQ(sdvr_set_date_time(0, 253402300800), SDVR_ERR_INVALID_ARG);
    EXPECT_EQ(BoardSeconds(0), kHost + 65);
    EXPECT_EQ(sdvr_sim_set_host_time(-5), SDVR_ERR_SIM_BAD_VALUE);
    EXPECT_EQ(sdvr_sim_host_time(), kHost + 60);
}

TEST_F(BoardStateTest, DriftCarriesTheBoardClockAway) {
    constexpr int64_t kHost = 1700000000;
    ASSERT_EQ(sdvr_sim_set_host_time(kHost), SDVR_ERR_NONE);
    // 10 % fast: one second gained every ten seconds.
    Set(0, "clock_drift", "100000");
    EXPECT_EQ(Field(0, "clock_drift"), "100000");
    ASSERT_EQ(sdvr_sim_set_host_time(kHost + 9), SDVR_ERR_NONE);
    EXPECT_EQ(BoardSeconds(0), kHost + 9);  // 0.9 s gained
    ASSERT_EQ(sdvr_sim_set_host_time(kHost + 10), SDVR_ERR_NONE);
    EXPECT_EQ(BoardSeconds(0), kHost + 11);
    EXPECT_EQ(Field(0, "clock_offset"), "1");
    // Setting the clock puts it right; the drift goes on from there.
    EXPECT_EQ(sdvr_set_date_time(0, kHost + 10), SDVR_ERR_NONE);
    EXPECT_EQ(BoardSeconds(0), kHost + 10);
    ASSERT_EQ(sdvr_sim_set_host_time(kHost + 30), SDVR_ERR_NONE);
    EXPECT_EQ(BoardSeconds(0), kHost + 32);
    // A slow clock loses time; changing the drift keeps what was gained.
    Set(0, "clock_drift", "-500000");
    ASSERT_EQ(sdvr_sim_set_host_time(kHost + 40), SDVR_ERR_NONE);
    EXPECT_EQ(BoardSeconds(0), kHost + 37);
    EXPECT_EQ(TrySet(0, "clock_drift", "1000001"), SDVR_ERR_SIM_BAD_VALUE);
    EXPECT_EQ(TrySet(0, "clock_offset", "1.5"), SDVR_ERR_SIM_BAD_VALUE);
    EXPECT_EQ(Field(0, "clock_drift"), "-500000");
}

TEST_F(BoardStateTest, ClockFollowsTheSystemClockUnlessFixed) {
    ASSERT_EQ(sdvr_sim_set_host_time(1700000000), SDVR_ERR_NONE);
    ASSERT_EQ(sdvr_sim_set_host_time(0), SDVR_ERR_NONE);
    // Read as the simulator reads the host clock: std::time follows the
    // kernel's tick and may still show the old second just after it turned.
    const auto unixNow = [] {
        return static_cast<int64_t>(
            std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
    };
    const int64_t before = unixNow();
    EXPECT_EQ(sdvr_set_date_time(0, before + 100), SDVR_ERR_NONE);
    const int64_t board = BoardSeconds(0);
    const int64_t after = unixNow();
    EXPECT_GE(board, before + 100);
    EXPECT_LE(board, after + 100);
    // A reset returns to the system clock.
    ASSERT_EQ(sdvr_sim_set_host_time(1700000000), SDVR_ERR_NONE);
    ASSERT_EQ(sdvr_sdk_close(), SDVR_ERR_NONE);
    ASSERT_EQ(sdvr_sim_reset(), SDVR_ERR_NONE);
    EXPECT_GE(sdvr_sim_host_time(), before);
}

TEST_F(BoardStateTest, ScenarioGivesTheClockItsOffsetAndDrift) {
    ASSERT_EQ(sdvr_sdk_close(), SDVR_ERR_NONE);
    ASSERT_EQ(sdvr_sim_set_host_time(1700000000), SDVR_ERR_NONE);
    ASSERT_EQ(sdvr_sim_load_scenario_text(
                  R"(<SdvrSimulator><Board clock_offset="-3" clock_drift="20"/></SdvrSimulator>)"),
              SDVR_ERR_NONE);
    ASSERT_EQ(sdvr_sdk_init(), SDVR_ERR_NONE);
    BoardSettings settings{};
    ASSERT_EQ(sdvr_board_connect_ex(0, &settings), SDVR_ERR_NONE);
    EXPECT_EQ(BoardSeconds(0), 1700000000 - 3);
    EXPECT_EQ(Field(0, "clock_drift"), "20");
}

TEST_F(BoardStateTest, PanesAndPausesAreReadablePerPortAndChannel) {
    const sdvr_chan_handle_t two = Channel(0, 2);
    const sdvr_chan_handle_t five = Channel(0, 5);
    EXPECT_EQ(Field(0, "smo.1.panes"), "");
    EXPECT_EQ(Field(0, "smo.1.pane.2"), "none");
    SmoGridRecord pane{};
    pane.x = 352;
    pane.enable = 1;
    pane.width = 352;
    pane.height = 288;
    pane.show = 1;
    ASSERT_EQ(sdvr_set_smo_grid_ex(five, 1, &pane), SDVR_ERR_NONE);
    pane.x = 0;
    ASSERT_EQ(sdvr_set_smo_grid_ex(two, 1, &pane), SDVR_ERR_NONE);
    ASSERT_EQ(sdvr_set_smo_grid_ex(two, 2, &pane), SDVR_ERR_NONE);
    ASSERT_EQ(sdvr_pause_smo_grid(five, 1, 1), SDVR_ERR_NONE);
    EXPECT_EQ(Field(0, "smo.1.panes"), "2,5");
    EXPECT_EQ(Field(0, "smo.2.panes"), "2");
    EXPECT_EQ(Field(0, "smo.1.pane.5"),
              "{x=352, y=0, reserved_cell=0, enable=1, width=352, height=288, show=1}");
    EXPECT_EQ(Field(0, "smo.1.paused.5"), "1");
    EXPECT_EQ(Field(0, "smo.1.paused.2"), "0");
    EXPECT_EQ(Field(0, "smo.2.paused.5"), "0");
    ASSERT_EQ(sdvr_pause_smo_grid(five, 1, 0), SDVR_ERR_NONE);
    EXPECT_EQ(Field(0, "smo.1.paused.5"), "0");
    // Removing a pane (enable 0) takes its pause with it.
    ASSERT_EQ(sdvr_pause_smo_grid(two, 1, 1), SDVR_ERR_NONE);
    pane.enable = 0;
    ASSERT_EQ(sdvr_set_smo_grid_ex(two, 1, &pane), SDVR_ERR_NONE);
    EXPECT_EQ(Field(0, "smo.1.panes"), "5");
    EXPECT_EQ(Field(0, "smo.1.pane.2"), "none");
    EXPECT_EQ(Field(0, "smo.1.paused.2"), "0");
    // A destroyed channel leaves every monitor.
    ASSERT_EQ(sdvr_destroy_chan(two), SDVR_ERR_NONE);
    EXPECT_EQ(Field(0, "smo.2.panes"), "");
    // Panes change only through the SDK; ports the board lacks have no fields.
    EXPECT_EQ(TrySet(0, "smo.1.pane.5", "none"), SDVR_ERR_SIM_BAD_VALUE);
    EXPECT_EQ(TryGet(0, "smo.3.panes"), SDVR_ERR_SIM_UNKNOWN_FIELD);
    EXPECT_EQ(TryGet(0, "smo.1.pane.x"), SDVR_ERR_SIM_UNKNOWN_FIELD);
    EXPECT_EQ(TryGet(0, "smo.1.pane.256"), SDVR_ERR_SIM_UNKNOWN_FIELD);
}

}  // namespace
