// Picture settings of a channel's video input: hue, saturation, brightness,
// contrast and sharpness, read whole and set field by field.
//
// A new channel starts with the middle of every range (128, and 8 for
// sharpness), as a camera input freshly out of reset would report.
#include "calls/record_format.h"
#include "model/simulator.h"
#include "sdvr_sdk.h"

using sdvr_sim::Call;
using sdvr_sim::CallId;

namespace {

constexpr uint32_t kAllFields = SDVR_VIN_HUE | SDVR_VIN_SATURATION | SDVR_VIN_BRIGHTNESS |
                                SDVR_VIN_CONTRAST | SDVR_VIN_SHARPNESS;
// Highest sharpness a video input takes.
constexpr uint8_t kMaxSharpness = 15;

}  // namespace

extern "C" {

SDVR_API sdvr_err_t sdvr_get_video_in_params(sdvr_chan_handle_t handle, VideoInParams* params) {
    Call call(CallId::sdvr_get_video_in_params);
    call.ArgHex("handle", handle);
    if (!call.ReadyChannel(handle, {params})) return call.Finish();
    *params = call.channel().video_in;
    call.Out("params", sdvr_sim::FormatRecord(*params));
    return call.Finish(SDVR_ERR_NONE);
}

// mask names the fields to take from *params (SDVR_VIN_* bits); the other
// fields keep their values. A mask without a known bit, with an unknown bit,
// or a sharpness above 15 when sharpness is named, is SDVR_ERR_INVALID_ARG
// and changes nothing.
SDVR_API sdvr_err_t sdvr_set_video_in_params(sdvr_chan_handle_t handle, uint32_t mask,
                                             const VideoInParams* params) {
    Call call(CallId::sdvr_set_video_in_params);
    call.ArgHex("handle", handle);
    call.ArgHex("mask", mask);
    if (params == nullptr) {
        call.ArgPointer("params", params);
    } else {
        call.ArgRaw("params", sdvr_sim::FormatRecord(*params));
    }
    if (!call.ReadyChannel(handle, {params})) return call.Finish();
    if (mask == 0 || (mask & ~kAllFields) != 0 ||
        ((mask & SDVR_VIN_SHARPNESS) != 0 && params->sharpness > kMaxSharpness)) {
        return call.Finish(SDVR_ERR_INVALID_ARG);
    }
    VideoInParams& v = call.channel().video_in;
    if (mask & SDVR_VIN_HUE) v.hue = params->hue;
    if (mask & SDVR_VIN_SATURATION) v.saturation = params->saturation;
    if (mask & SDVR_VIN_BRIGHTNESS) v.brightness = params->brightness;
    if (mask & SDVR_VIN_CONTRAST) v.contrast = params->contrast;
    if (mask & SDVR_VIN_SHARPNESS) v.sharpness = params->sharpness;
    return call.Finish(SDVR_ERR_NONE);
}

}  // extern "C"
