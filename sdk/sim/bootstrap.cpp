// Minimal life cycle so that the module links; replaced by the full simulator.
#include "sdvr_sdk.h"

#include <atomic>

namespace {
std::atomic<bool> g_open{false};
std::atomic<sdvr_signals_callback_t> g_signals{nullptr};
std::atomic<sdvr_stream_callback_t> g_stream{nullptr};
std::atomic<sdvr_sensor_callback_t> g_sensor{nullptr};
// These codes and SDVR_ERR_NONE must stay distinct: they are case labels of one switch in
// sdvr_get_error_text, and a duplicate would not compile.
constexpr sdvr_err_t kNotOpen = 1;
constexpr sdvr_err_t kAlreadyOpen = 2;
}  // namespace

extern "C" {
// The compare-exchange tests and sets g_open in one step, so when two threads race to open a
// closed SDK, one gets SDVR_ERR_NONE and the other kAlreadyOpen.
SDVR_API sdvr_err_t sdvr_sdk_init(void) {
    bool expected = false;
    return g_open.compare_exchange_strong(expected, true) ? SDVR_ERR_NONE : kAlreadyOpen;
}
SDVR_API sdvr_err_t sdvr_sdk_close(void) {
    bool expected = true;
    return g_open.compare_exchange_strong(expected, false) ? SDVR_ERR_NONE : kNotOpen;
}
// Returns string literals, so the caller must not free them; works whether or not the SDK is open.
SDVR_API const char *sdvr_get_error_text(sdvr_err_t code) {
    switch (code) {
    case SDVR_ERR_NONE: return "no error";
    case kNotOpen: return "the SDK is not initialised";
    case kAlreadyOpen: return "the SDK is already initialised";
    default: return "unknown error code";
    }
}
// Refused until sdvr_sdk_init has succeeded. A null callback is accepted and empties the slot.
SDVR_API sdvr_err_t sdvr_set_signals_callback(sdvr_signals_callback_t callback) {
    if (!g_open) return kNotOpen;
    g_signals = callback;
    return SDVR_ERR_NONE;
}
SDVR_API sdvr_err_t sdvr_set_stream_callback(sdvr_stream_callback_t callback) {
    if (!g_open) return kNotOpen;
    g_stream = callback;
    return SDVR_ERR_NONE;
}
SDVR_API sdvr_err_t sdvr_set_sensor_callback(sdvr_sensor_callback_t callback) {
    if (!g_open) return kNotOpen;
    g_sensor = callback;
    return SDVR_ERR_NONE;
}
}
