// The board clock: reading and setting it (see board_clock.h for how it
// runs against the host clock).
#include <string>

#include "model/board_clock.h"
#include "model/simulator.h"
#include "sdvr_sdk.h"

using sdvr_sim::Call;
using sdvr_sim::CallId;

extern "C" {

SDVR_API sdvr_err_t sdvr_get_date_time(uint32_t board_index, int64_t* unix_seconds) {
    Call call(CallId::sdvr_get_date_time);
    call.Arg("board_index", board_index);
    if (!call.Ready(board_index, {unix_seconds})) return call.Finish();
    const auto& b = call.board(board_index);
    if (!b.connected) return call.Finish(SDVR_ERR_BOARD_NOT_CONNECTED);
    *unix_seconds = b.clock.Seconds(sdvr_sim::HostNowMs());
    call.Out("unix_seconds", std::to_string(*unix_seconds));
    return call.Finish(SDVR_ERR_NONE);
}

// The board clock holds 1970-01-01 to 9999-12-31; a time outside is
// SDVR_ERR_INVALID_ARG.
SDVR_API sdvr_err_t sdvr_set_date_time(uint32_t board_index, int64_t unix_seconds) {
    Call call(CallId::sdvr_set_date_time);
    call.Arg("board_index", board_index);
    call.ArgSigned("unix_seconds", unix_seconds);
    if (!call.Ready(board_index)) return call.Finish();
    auto& b = call.board(board_index);
    if (!b.connected) return call.Finish(SDVR_ERR_BOARD_NOT_CONNECTED);
    if (unix_seconds < 0 || unix_seconds > sdvr_sim::kLastClockSecond)
        return call.Finish(SDVR_ERR_INVALID_ARG);
    b.clock.Set(unix_seconds, sdvr_sim::HostNowMs());
    return call.Finish(SDVR_ERR_NONE);
}

}  // extern "C"
