// Privacy regions of a channel: the blocks of its privacy map
// (sdvr_set_regions_map, privacy kind) are hidden while privacy regions are
// switched on. A new channel starts with them off.
#include "model/simulator.h"
#include "sdvr_sdk.h"

using sdvr_sim::Call;
using sdvr_sim::CallId;

extern "C" {

// enable 1 switches privacy regions on, 0 off; any other value is
// SDVR_ERR_INVALID_ARG and changes nothing. An unknown handle is
// SDVR_ERR_INVALID_HANDLE.
SDVR_API sdvr_err_t sdvr_enable_privacy_regions(sdvr_chan_handle_t handle, uint32_t enable) {
    Call call(CallId::sdvr_enable_privacy_regions);
    call.ArgHex("handle", handle);
    call.Arg("enable", enable);
    if (!call.ReadyChannel(handle)) return call.Finish();
    if (enable > 1) return call.Finish(SDVR_ERR_INVALID_ARG);
    call.channel().privacy_enabled = enable != 0;
    return call.Finish(SDVR_ERR_NONE);
}

}  // extern "C"
