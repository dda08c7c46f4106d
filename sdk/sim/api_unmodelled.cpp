// Calls the simulator does not model yet. Each makes the common checks
// (initialised, board index, null pointers, injected faults), is journalled,
// and answers the call's own not-modelled code, never a silent success.
#include "error_text.h"
#include "record_format.h"
#include "sdvr_sdk.h"
#include "simulator.h"

using sdvr_sim::Call;
using sdvr_sim::CallId;

namespace {

// The code is looked up by call id, so a caller can tell which call is not modelled. Going through
// Finish puts the same code in the journal.
sdvr_err_t NotModelled(Call &call, CallId id) {
    return call.Finish(sdvr_sim::NotModelledCode(id));
}

// Records a structure argument by its contents, or as a pointer when it is null. It runs ahead of
// CHECK, so it has to cope with null itself. Each Record type used needs a FormatRecord overload.
template <class Record>
void RecordArg(Call &call, const char *name, const Record *record) {
    if (record == nullptr) {
        call.ArgPointer(name, record);
    } else {
        call.ArgRaw(name, sdvr_sim::FormatRecord(*record));
    }
}

}  // namespace

// Declares kId and call in the enclosing function. The other two macros rely on those names, so
// this comes first and once per function. The name must be a CallId member, as it decides both the
// journal entry and the answered code.
#define BEGIN(name) \
    constexpr CallId kId = CallId::name; \
    Call call(kId)
// Holds a hidden return: on a failed check the function ends here. The pointers listed after the
// board are the ones that must not be null; with none listed the braces are empty. Arguments are
// recorded before it, so that a refused call is journalled with them.
#define CHECK(board, ...) \
    if (!call.Ready(board, {__VA_ARGS__})) return call.Finish()
// Has to be the last statement, since it returns from the function.
#define END return NotModelled(call, kId)

extern "C" {

SDVR_API sdvr_err_t sdvr_set_buffer_frame_type(sdvr_av_buffer_t *buffer, uint8_t frame_type) {
    BEGIN(sdvr_set_buffer_frame_type);
    call.ArgPointer("buffer", buffer);
    call.Arg("frame_type", frame_type);
    // The pointer is tested for null only. ReadyBuffer is not used, so an address that was never
    // handed out gets the not-modelled code and not SDVR_ERR_INVALID_BUFFER.
    CHECK(std::nullopt, buffer);
    END;
}

SDVR_API sdvr_err_t sdvr_smo_add_overlay(sdvr_overlay_handle_t overlay_handle, uint16_t width,
                                         uint16_t height, uint32_t format, uint8_t *overlay_num) {
    BEGIN(sdvr_smo_add_overlay);
    call.ArgHex("overlay_handle", overlay_handle);
    call.Arg("width", width);
    call.Arg("height", height);
    call.Arg("format", format);
    // The output pointer is required although nothing is written through it; the caller's variable
    // keeps its old value.
    CHECK(std::nullopt, overlay_num);
    END;
}

SDVR_API sdvr_err_t sdvr_smo_delete_overlay(sdvr_overlay_handle_t overlay_handle,
                                            uint8_t overlay_num) {
    BEGIN(sdvr_smo_delete_overlay);
    call.ArgHex("overlay_handle", overlay_handle);
    call.Arg("overlay_num", overlay_num);
    // The overlay handle is journalled but not looked up, so an unknown one gets the same answer
    // as a live one. This holds for the other overlay calls here too.
    CHECK(std::nullopt);
    END;
}

SDVR_API sdvr_err_t sdvr_smo_set_overlay_pos(sdvr_overlay_handle_t overlay_handle,
                                             uint8_t overlay_num, uint16_t x, uint16_t y) {
    BEGIN(sdvr_smo_set_overlay_pos);
    call.ArgHex("overlay_handle", overlay_handle);
    call.Arg("overlay_num", overlay_num);
    call.Arg("x", x);
    call.Arg("y", y);
    CHECK(std::nullopt);
    END;
}

SDVR_API sdvr_err_t sdvr_smo_show_overlay(sdvr_overlay_handle_t overlay_handle,
                                          uint8_t overlay_num, uint8_t alpha) {
    BEGIN(sdvr_smo_show_overlay);
    call.ArgHex("overlay_handle", overlay_handle);
    call.Arg("overlay_num", overlay_num);
    call.Arg("alpha", alpha);
    CHECK(std::nullopt);
    END;
}

SDVR_API sdvr_err_t sdvr_smo_clear_overlay(sdvr_overlay_handle_t overlay_handle,
                                           uint8_t overlay_num) {
    BEGIN(sdvr_smo_clear_overlay);
    call.ArgHex("overlay_handle", overlay_handle);
    call.Arg("overlay_num", overlay_num);
    CHECK(std::nullopt);
    END;
}

SDVR_API sdvr_err_t sdvr_get_video_overlay_buffer(sdvr_overlay_handle_t overlay_handle,
                                                  const OverlayPlacement *placement,
                                                  sdvr_av_buffer_t **buffer, uint32_t wait) {
    BEGIN(sdvr_get_video_overlay_buffer);
    call.ArgHex("overlay_handle", overlay_handle);
    // The placement may still be null at this point; RecordArg copes with that and CHECK then
    // refuses it.
    RecordArg(call, "placement", placement);
    call.Arg("wait", wait);
    // Both pointers are required, but no buffer is made and *buffer stays as it was. The wait
    // value is only recorded.
    CHECK(std::nullopt, placement, buffer);
    END;
}

SDVR_API sdvr_err_t sdvr_send_video_overlay(sdvr_overlay_handle_t overlay_handle,
                                            sdvr_av_buffer_t *buffer) {
    BEGIN(sdvr_send_video_overlay);
    call.ArgHex("overlay_handle", overlay_handle);
    call.ArgPointer("buffer", buffer);
    // The buffer is not taken over or freed: whoever held it before the call still holds it
    // afterwards.
    CHECK(std::nullopt, buffer);
    END;
}

}  // extern "C"
