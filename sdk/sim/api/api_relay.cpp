// Alarm outputs (relays): driving one to a level.
#include <cstdio>

#include "model/simulator.h"
#include "sdvr_sdk.h"

using sdvr_sim::Call;
using sdvr_sim::CallId;

extern "C" {

// On a connected board, for a relay the board has (relay_index below
// num_relays) and a level of 0 or 1; anything else is SDVR_ERR_INVALID_ARG.
// The level is kept in bit relay_index of relay_levels. A stuck relay
// refuses every change with SDVR_ERR_FAILURE.
SDVR_API sdvr_err_t sdvr_trigger_relay(uint32_t board_index, uint32_t relay_index, uint32_t level) {
    Call call(CallId::sdvr_trigger_relay);
    call.Arg("board_index", board_index);
    call.Arg("relay_index", relay_index);
    call.Arg("level", level);
    if (!call.Ready(board_index)) return call.Finish();
    auto& b = call.board(board_index);
    if (!b.connected) return call.Finish(SDVR_ERR_BOARD_NOT_CONNECTED);
    if (relay_index >= b.num_relays || level > 1) return call.Finish(SDVR_ERR_INVALID_ARG);
    const uint32_t bit = 1u << relay_index;
    // A stuck relay (scenario <Anomaly kind="relay_stuck">) keeps its level
    // and the board says so.
    if (sdvr_sim::RelayStuck(b.anomalies, relay_index) &&
        ((b.relay_levels & bit) != 0) != (level != 0))
        return call.Finish(SDVR_ERR_FAILURE);
    b.relay_levels = level != 0 ? (b.relay_levels | bit) : (b.relay_levels & ~bit);
    // An alarm input wired to the relay (scenario <Wire>) follows it; the
    // board's thread reports the change.
    for (const sdvr_sim::Wire& w : b.wires) {
        if (w.relay != relay_index) continue;
        const uint32_t input = 1u << w.input;
        b.wired_sensors = level != 0 ? (b.wired_sensors | input) : (b.wired_sensors & ~input);
        b.wired_pending = true;
    }
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(b.relay_levels));
    call.Out("relay_levels", text);
    return call.Finish(SDVR_ERR_NONE);
}

}  // extern "C"
