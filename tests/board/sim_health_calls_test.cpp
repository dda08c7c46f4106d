// The simulated SDK's health calls refuse what a real board refuses.
#include <gtest/gtest.h>

#include "sim_board_fixture.h"

namespace corvane_test {
namespace {

using SimHealthCallsTest = SimBoardTest;

// Board 0 is driven through two phases in turn, first unconnected and then connected, and the
// recorded state is read back at the end. Board 1 is never connected, which the last table entry
// relies on.
TEST_F(SimHealthCallsTest, RefusalsOfTheModel) {
    Start(R"(<Board num_sensors="4" num_smos="1"/><Board/>)");
    const std::string firmware = "sim_health_fw.rom";
    {
        // The file only has to exist for the upgrade below to be accepted, so it is created and
        // closed without any content.
        std::FILE* file = std::fopen(firmware.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    // Before the connection.
    EXPECT_EQ(sdvr_upgrade_firmware(0, "no such file.rom"), SDVR_ERR_FIRMWARE);
    EXPECT_EQ(sdvr_upgrade_firmware(0, firmware.c_str()), SDVR_ERR_NONE);
    EXPECT_EQ(sdvr_set_watchdog_state_ex(0, SDVR_WATCHDOG_ARM, 0), SDVR_ERR_BOARD_NOT_CONNECTED);
    EXPECT_EQ(sdvr_config_sensors(0, 0x1, 0), SDVR_ERR_BOARD_NOT_CONNECTED);

    BoardSettings settings{};
    ASSERT_EQ(sdvr_board_connect_ex(0, &settings), SDVR_ERR_NONE);
    // The calls run while the table is being initialised, in the order written, and the loop below
    // only compares their results. The order of entries therefore matters: the first refresh must
    // come before the arm and the second after it. Mask 0x1F sets bits 0 to 4, one more than the
    // four sensors of board 0, while 0xF sets just bits 0 to 3.
    const struct {
        const char* Name;
        sdvr_err_t Got;
        sdvr_err_t Expected;
    } cases[] = {
        {"upgrade once connected", sdvr_upgrade_firmware(0, ""), SDVR_ERR_BOARD_CONNECTED},
        {"refresh before arming", sdvr_set_watchdog_state_ex(0, SDVR_WATCHDOG_REFRESH, 0),
         SDVR_ERR_FAILURE},
        {"unknown state", sdvr_set_watchdog_state_ex(0, 1, 0), SDVR_ERR_INVALID_ARG},
        {"arm", sdvr_set_watchdog_state_ex(0, SDVR_WATCHDOG_ARM, 0), SDVR_ERR_NONE},
        {"refresh", sdvr_set_watchdog_state_ex(0, SDVR_WATCHDOG_REFRESH, 0), SDVR_ERR_NONE},
        {"fifth alarm input", sdvr_config_sensors(0, 0x1F, 0), SDVR_ERR_INVALID_ARG},
        {"four alarm inputs", sdvr_config_sensors(0, 0xF, 0x3), SDVR_ERR_NONE},
        {"port 0", sdvr_freeze_smo_output(0, 0, 1), SDVR_ERR_INVALID_SMO_PORT},
        {"freeze 2", sdvr_freeze_smo_output(0, 1, 2), SDVR_ERR_INVALID_ARG},
        {"freeze", sdvr_freeze_smo_output(0, 1, 1), SDVR_ERR_NONE},
        {"other board not connected", sdvr_freeze_smo_output(1, 1, 1),
         SDVR_ERR_BOARD_NOT_CONNECTED},
    };
    for (const auto& c : cases) EXPECT_EQ(c.Got, c.Expected) << c.Name;

    char value[64] = {};
    ASSERT_EQ(sdvr_sim_get_field(0, "firmware_file", value, sizeof value), SDVR_ERR_NONE);
    // The upgrade refused after the connection must not have replaced the name recorded by the
    // accepted one.
    EXPECT_STREQ(value, firmware.c_str());
    ASSERT_EQ(sdvr_sim_get_field(0, "watchdog_state", value, sizeof value), SDVR_ERR_NONE);
    EXPECT_STREQ(value, "3");
    ASSERT_EQ(sdvr_sim_get_field(0, "sensors_edge", value, sizeof value), SDVR_ERR_NONE);
    EXPECT_STREQ(value, "0x3");
    std::uint32_t enabled = 0;
    std::uint32_t edge = 0;
    ASSERT_EQ(sdvr_get_sensors(0, &enabled, &edge), SDVR_ERR_NONE);
    // The enabled mask is the accepted 0xF, not the refused 0x1F.
    EXPECT_EQ(enabled, 0xFu);
    std::remove(firmware.c_str());
}

}  // namespace
}  // namespace corvane_test
