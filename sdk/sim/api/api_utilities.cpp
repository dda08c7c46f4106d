// The standard utilities: frame rate and picture size of a video standard.
#include "model/simulator.h"
#include "model/video_standard.h"
#include "sdvr_sdk.h"

using sdvr_sim::Call;
using sdvr_sim::CallId;

namespace {

// One row of the table below. The rate counts whole frames and the height is that of a full frame,
// for interlaced standards too; the interlaced flag matters only to sutil_vres_height.
struct Standard {
    uint32_t bit;
    uint32_t frame_rate;
    uint32_t width;
    uint32_t height;
    bool interlaced;
};

// Interlaced rows carry the frame rate, not the field rate: SDVR_VSTD_1080I60 has 30 where
// SDVR_VSTD_1080P60 has 60. A standard without a row here is unknown to every function of this
// file.
constexpr Standard kStandards[] = {
    {SDVR_VSTD_D1_PAL, 25, 720, 576, true},     {SDVR_VSTD_D1_NTSC, 30, 720, 480, true},
    {SDVR_VSTD_CIF_PAL, 25, 352, 288, false},   {SDVR_VSTD_CIF_NTSC, 30, 352, 240, false},
    {SDVR_VSTD_2CIF_PAL, 25, 704, 288, false},  {SDVR_VSTD_2CIF_NTSC, 30, 704, 240, false},
    {SDVR_VSTD_4CIF_PAL, 25, 704, 576, true},   {SDVR_VSTD_4CIF_NTSC, 30, 704, 480, true},
    {SDVR_VSTD_1080P30, 30, 1920, 1080, false}, {SDVR_VSTD_1080P25, 25, 1920, 1080, false},
    {SDVR_VSTD_720P60, 60, 1280, 720, false},   {SDVR_VSTD_720P50, 50, 1280, 720, false},
    {SDVR_VSTD_1080I60, 30, 1920, 1080, true},  {SDVR_VSTD_1080I50, 25, 1920, 1080, true},
    {SDVR_VSTD_1080P60, 60, 1920, 1080, false}, {SDVR_VSTD_1080P50, 50, 1920, 1080, false},
};

// The whole value must equal a row's bit; this is no mask test. The pointer returned leads into
// the constant table, so it stays valid and nobody frees it.
const Standard* FindStandard(uint32_t bit) {
    for (const auto& s : kStandards) {
        if (s.bit == bit) return &s;
    }
    return nullptr;
}

// Width and height divisors of a decimation; false for an unknown one.
bool Divisors(uint32_t decimation, uint32_t* width_div, uint32_t* height_div) {
    // For an unknown decimation the outputs are left untouched. The callers start them at 0, so
    // they must look at the result before dividing.
    switch (decimation) {
    case SDVR_RES_DECIMATION_EQUAL:
        *width_div = 1;
        *height_div = 1;
        return true;
    case SDVR_RES_DECIMATION_HALF:
        *width_div = 2;
        *height_div = 2;
        return true;
    case SDVR_RES_DECIMATION_QUARTER:
        *width_div = 4;
        *height_div = 4;
        return true;
    // Only the height shrinks: 1920 by 1080 becomes 1920 by 540.
    case SDVR_RES_DECIMATION_HALF_HEIGHT:
        *width_div = 1;
        *height_div = 2;
        return true;
    default:
        return false;
    }
}

// The utilities answer values, not codes: an unknown standard or decimation
// answers 0 and is journalled as SDVR_ERR_INVALID_ARG. They need no board
// and work whether or not the SDK is initialised.
uint32_t Answer(Call& call, uint32_t value, bool known) {
    call.OutNumber("value", value);
    call.Finish(known ? SDVR_ERR_NONE : SDVR_ERR_INVALID_ARG);
    return value;
}

// An injected fault: the call answers 0 and is journalled with the fault's code.
uint32_t Faulted(Call& call) {
    call.OutNumber("value", 0);
    // Finish gets no code here, so the one ReadyClosed left in the call is kept.
    call.Finish();
    return 0;
}

}  // namespace

namespace sdvr_sim {

// Lookup for other simulator code: it makes no Call, so nothing is journalled. The outputs must
// not be null, and they are written only when the standard is known.
bool StandardPicture(uint32_t video_std, uint32_t* width, uint32_t* height, uint32_t* frame_rate) {
    const Standard* s = FindStandard(video_std);
    if (s == nullptr) return false;
    *width = s->width;
    *height = s->height;
    *frame_rate = s->frame_rate;
    return true;
}

}  // namespace sdvr_sim

extern "C" {

SDVR_API uint32_t sutil_vstd_frame_rate(uint32_t video_std) {
    Call call(CallId::sutil_vstd_frame_rate);
    call.ArgHex("video_std", video_std);
    if (!call.ReadyClosed()) return Faulted(call);
    const Standard* s = FindStandard(video_std);
    return Answer(call, s ? s->frame_rate : 0, s != nullptr);
}

SDVR_API uint32_t sutil_vres_width(uint32_t video_std, uint32_t res_decimation) {
    Call call(CallId::sutil_vres_width);
    call.ArgHex("video_std", video_std);
    call.Arg("res_decimation", res_decimation);
    if (!call.ReadyClosed()) return Faulted(call);
    const Standard* s = FindStandard(video_std);
    uint32_t wd = 0, hd = 0;
    // Divisors runs only once the standard is found, and the division below only when both are
    // known, so neither a null row nor a zero divisor is reached. A 720 wide standard at a quarter
    // gives 180.
    bool known = s != nullptr && Divisors(res_decimation, &wd, &hd);
    return Answer(call, known ? s->width / wd : 0, known);
}

SDVR_API uint32_t sutil_vres_height(uint32_t video_std, uint32_t res_decimation, uint32_t frame) {
    Call call(CallId::sutil_vres_height);
    call.ArgHex("video_std", video_std);
    call.Arg("res_decimation", res_decimation);
    call.Arg("frame", frame);
    if (!call.ReadyClosed()) return Faulted(call);
    const Standard* s = FindStandard(video_std);
    uint32_t wd = 0, hd = 0;
    // A frame value above 1 makes the whole request unknown, for progressive standards as well.
    bool known = s != nullptr && Divisors(res_decimation, &wd, &hd) && frame <= 1;
    uint32_t height = 0;
    if (known) {
        height = s->height / hd;
        // Frame 0 asks for the height of one field, which differs only for interlaced standards.
        // SDVR_VSTD_D1_PAL at half gives 576 / 2 = 288 for frame 1 and 144 for frame 0;
        // SDVR_VSTD_CIF_PAL at half gives 144 for both.
        if (frame == 0 && s->interlaced) height /= 2;
    }
    return Answer(call, height, known);
}

}  // extern "C"
