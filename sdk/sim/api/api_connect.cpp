// Board connection and temperature watch.
#include <cstdio>

#include "calls/record_format.h"
#include "live/live_engine.h"
#include "model/simulator.h"
#include "sdvr_sdk.h"

using sdvr_sim::Call;
using sdvr_sim::CallId;

namespace {

// True when value has exactly one bit set.
bool OneBit(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

}  // namespace

extern "C" {

// A connection takes the board's default standard (video_std 0) or exactly
// one standard of the supported mask; a second connect without a disconnect
// in between is refused.
SDVR_API sdvr_err_t sdvr_board_connect_ex(uint32_t board_index, const BoardSettings* settings) {
    Call call(CallId::sdvr_board_connect_ex);
    call.Arg("board_index", board_index);
    if (settings == nullptr) {
        call.ArgPointer("settings", settings);
    } else {
        call.ArgRaw("settings", sdvr_sim::FormatRecord(*settings));
    }
    if (!call.Ready(board_index, {settings})) return call.Finish();
    auto& b = call.board(board_index);
    if (b.connected) return call.Finish(SDVR_ERR_BOARD_CONNECTED);
    const uint32_t vstd = settings->video_std;
    if (vstd != 0 && (!OneBit(vstd) || (vstd & b.supported_vstd) == 0)) {
        return call.Finish(SDVR_ERR_UNSUPPORTED);
    }
    b.connected = true;
    b.connect_vstd = vstd != 0 ? vstd : b.video_std;
    sdvr_sim::LiveEngine::Get().StartBoards(call.lock());
    return call.Finish(SDVR_ERR_NONE);
}

// Disconnecting destroys the board's channels, removes their panes and stops
// the overlays of its ports. A board that is not connected answers
// SDVR_ERR_BOARD_NOT_CONNECTED.
SDVR_API sdvr_err_t sdvr_board_disconnect(uint32_t board_index) {
    Call call(CallId::sdvr_board_disconnect);
    call.Arg("board_index", board_index);
    if (!call.Ready(board_index)) return call.Finish();
    if (!call.board(board_index).connected) return call.Finish(SDVR_ERR_BOARD_NOT_CONNECTED);
    // The board's live thread ends first: no callback of the board runs
    // once the disconnect returns. The lock is released meanwhile, so the
    // board is looked at again.
    sdvr_sim::LiveEngine::Get().StopBoard(call.lock(), board_index);
    if (!call.sim().open) return call.Finish(SDVR_ERR_SDK_NOT_INIT);
    if (board_index >= call.model().boards.size() || !call.board(board_index).connected)
        return call.Finish(SDVR_ERR_BOARD_NOT_CONNECTED);
    auto& b = call.board(board_index);
    auto& channels = call.model().channels;
    for (auto it = channels.begin(); it != channels.end();) {
        it = it->second.board_index == board_index ? channels.erase(it) : std::next(it);
    }
    for (auto& port : b.smo_ports) {
        port.grid.clear();
        port.paused.clear();
        port.overlay_handle = 0;
        port.overlay_layer = 0;
        port.overlay_set.overlays.clear();
    }
    b.connected = false;
    return call.Finish(SDVR_ERR_NONE);
}

// An interval of 0 switches the temperature watch off.
SDVR_API sdvr_err_t sdvr_enable_temperature_signal(uint32_t board_index, uint32_t interval_seconds,
                                                   uint32_t threshold_degrees) {
    Call call(CallId::sdvr_enable_temperature_signal);
    call.Arg("board_index", board_index);
    call.Arg("interval_seconds", interval_seconds);
    call.Arg("threshold_degrees", threshold_degrees);
    if (!call.Ready(board_index)) return call.Finish();
    auto& b = call.board(board_index);
    if (!b.connected) return call.Finish(SDVR_ERR_BOARD_NOT_CONNECTED);
    b.temperature_interval = interval_seconds;
    b.temperature_threshold = threshold_degrees;
    return call.Finish(SDVR_ERR_NONE);
}

}  // extern "C"
