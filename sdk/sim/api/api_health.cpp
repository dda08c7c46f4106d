// Firmware upgrade, watchdog, alarm-input configuration and the freeze of a
// spot-monitor port.
#include <cstdio>
#include <string>

#include "model/simulator.h"
#include "sdvr_sdk.h"

using sdvr_sim::Call;
using sdvr_sim::CallId;

namespace {

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

// Bits 0 to count - 1 (count at most 32).
uint32_t LowBits(uint32_t count) { return count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1u; }

}  // namespace

extern "C" {

// Only before the board is connected. The empty text keeps the board's
// firmware; any other text must name a file that can be opened for reading,
// else SDVR_ERR_FIRMWARE. The model keeps the file name; the firmware
// version it reports stays what the scenario says.
SDVR_API sdvr_err_t sdvr_upgrade_firmware(uint32_t board_index, const char* file_name) {
    Call call(CallId::sdvr_upgrade_firmware);
    call.Arg("board_index", board_index);
    call.ArgText("file_name", file_name);
    if (!call.Ready(board_index, {file_name})) return call.Finish();
    auto& b = call.board(board_index);
    if (b.connected) return call.Finish(SDVR_ERR_BOARD_CONNECTED);
    if (file_name[0] == '\0') return call.Finish(SDVR_ERR_NONE);
    std::FILE* file = std::fopen(file_name, "rb");
    if (file == nullptr) return call.Finish(SDVR_ERR_FIRMWARE);
    std::fclose(file);
    b.firmware_file = file_name;
    return call.Finish(SDVR_ERR_NONE);
}

// States OFF, ARM and REFRESH on a connected board; REFRESH needs an armed
// watchdog (SDVR_ERR_FAILURE otherwise), any other state is
// SDVR_ERR_INVALID_ARG.
SDVR_API sdvr_err_t sdvr_set_watchdog_state_ex(uint32_t board_index, uint32_t state,
                                               uint32_t timeout_ms) {
    Call call(CallId::sdvr_set_watchdog_state_ex);
    call.Arg("board_index", board_index);
    call.Arg("state", state);
    call.Arg("timeout_ms", timeout_ms);
    if (!call.Ready(board_index)) return call.Finish();
    auto& b = call.board(board_index);
    if (!b.connected) return call.Finish(SDVR_ERR_BOARD_NOT_CONNECTED);
    if (state != SDVR_WATCHDOG_OFF && state != SDVR_WATCHDOG_ARM && state != SDVR_WATCHDOG_REFRESH)
        return call.Finish(SDVR_ERR_INVALID_ARG);
    if (state == SDVR_WATCHDOG_REFRESH && b.watchdog_state == SDVR_WATCHDOG_OFF)
        return call.Finish(SDVR_ERR_FAILURE);
    b.watchdog_state = state;
    b.watchdog_timeout_ms = timeout_ms;
    return call.Finish(SDVR_ERR_NONE);
}

// On a connected board; enable_map may name only alarm inputs the board has
// (SDVR_ERR_INVALID_ARG otherwise). Both words are kept as given.
SDVR_API sdvr_err_t sdvr_config_sensors(uint32_t board_index, uint32_t enable_map,
                                        uint32_t edge_map) {
    Call call(CallId::sdvr_config_sensors);
    call.Arg("board_index", board_index);
    call.ArgHex("enable_map", enable_map);
    call.ArgHex("edge_map", edge_map);
    if (!call.Ready(board_index)) return call.Finish();
    auto& b = call.board(board_index);
    if (!b.connected) return call.Finish(SDVR_ERR_BOARD_NOT_CONNECTED);
    if ((enable_map & ~LowBits(b.num_sensors)) != 0) return call.Finish(SDVR_ERR_INVALID_ARG);
    b.sensors_enabled = enable_map;
    b.sensors_edge = edge_map;
    call.Out("sensors_enabled", Hex(b.sensors_enabled));
    return call.Finish(SDVR_ERR_NONE);
}

// On a connected board, for a port the board has; freeze 0 or 1.
SDVR_API sdvr_err_t sdvr_freeze_smo_output(uint32_t board_index, uint32_t port, uint32_t freeze) {
    Call call(CallId::sdvr_freeze_smo_output);
    call.Arg("board_index", board_index);
    call.Arg("port", port);
    call.Arg("freeze", freeze);
    if (!call.Ready(board_index)) return call.Finish();
    auto& b = call.board(board_index);
    if (!b.connected) return call.Finish(SDVR_ERR_BOARD_NOT_CONNECTED);
    if (port == 0 || port > b.smo_ports.size()) return call.Finish(SDVR_ERR_INVALID_SMO_PORT);
    if (freeze > 1) return call.Finish(SDVR_ERR_INVALID_ARG);
    b.smo_ports[port - 1].frozen = freeze == 1;
    return call.Finish(SDVR_ERR_NONE);
}

}  // extern "C"
