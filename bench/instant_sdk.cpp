/*
 * Defines SDK functions under their own names, so that calls bound to these definitions are either
 * answered here or passed on through the pointer from NextSdkCall. The flag is read anew on each
 * call, so the mode can change between passes. Instant mode keeps a single clock value, whatever
 * the board index.
 */
#include "instant_sdk.h"

#include <cstdint>

#include "next_sdk_call.h"

#include "sdvr_sdk.h"

std::atomic<bool> InstantSdk{false};

namespace {

// Relaxed order is enough because the flag publishes no other data; switch it between passes, as a
// call already under way may have read the old value.
bool Instant() { return InstantSdk.load(std::memory_order_relaxed); }

// The board clock of the instant SDK: what was last set, as the simulated
// board reads it while its host clock stands still.
std::atomic<std::int64_t> g_boardSeconds{0};

}  // namespace

void SetInstantBoardClock(std::int64_t unixSeconds) {
    g_boardSeconds.store(unixSeconds, std::memory_order_relaxed);
}

extern "C" {

sdvr_err_t sdvr_get_date_time(uint32_t board_index, int64_t* unix_seconds) {
    // Looked up once, on the first call in either mode, and kept; that first call therefore bears
    // the cost of the lookup even when it answers instantly.
    static const auto next = NextSdkCall<decltype(&sdvr_get_date_time)>("sdvr_get_date_time");
    if (!Instant()) return next(board_index, unix_seconds);
    *unix_seconds = g_boardSeconds.load(std::memory_order_relaxed);
    return SDVR_ERR_NONE;
}

sdvr_err_t sdvr_set_date_time(uint32_t board_index, int64_t unix_seconds) {
    static const auto next = NextSdkCall<decltype(&sdvr_set_date_time)>("sdvr_set_date_time");
    // A forwarded set leaves g_boardSeconds alone, so after a switch to instant mode the clock
    // still reads its earlier value, or 0 if none was stored.
    if (!Instant()) return next(board_index, unix_seconds);
    g_boardSeconds.store(unix_seconds, std::memory_order_relaxed);
    return SDVR_ERR_NONE;
}

sdvr_err_t sdvr_trigger_relay(uint32_t board_index, uint32_t relay_index, uint32_t level) {
    static const auto next = NextSdkCall<decltype(&sdvr_trigger_relay)>("sdvr_trigger_relay");
    // Instant success ignores the arguments, so a board or relay index that does not exist
    // succeeds as well.
    return Instant() ? SDVR_ERR_NONE : next(board_index, relay_index, level);
}

sdvr_err_t sdvr_freeze_smo_output(uint32_t board_index, uint32_t port, uint32_t freeze) {
    static const auto next =
        NextSdkCall<decltype(&sdvr_freeze_smo_output)>("sdvr_freeze_smo_output");
    return Instant() ? SDVR_ERR_NONE : next(board_index, port, freeze);
}

sdvr_err_t sdvr_set_smo_grid_ex(sdvr_chan_handle_t handle, uint32_t port,
                                const SmoGridRecord* grid) {
    static const auto next = NextSdkCall<decltype(&sdvr_set_smo_grid_ex)>("sdvr_set_smo_grid_ex");
    return Instant() ? SDVR_ERR_NONE : next(handle, port, grid);
}

sdvr_err_t sdvr_pause_smo_grid(sdvr_chan_handle_t handle, uint32_t port, uint32_t pause) {
    static const auto next = NextSdkCall<decltype(&sdvr_pause_smo_grid)>("sdvr_pause_smo_grid");
    return Instant() ? SDVR_ERR_NONE : next(handle, port, pause);
}

}  // extern "C"
