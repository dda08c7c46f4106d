// Overlays on spot-monitor ports: the overlays of an overlay handle (add,
// delete, position, show, clear), and the overlay buffers that carry a
// caption into an overlay (get, frame type, send).
//
// Overlay model (overlay_model.h):
// - sdvr_smo_add_overlay hands out the lowest free number of the handle,
//   from 0, at most OverlaySetModel::kMaxOverlays at a time (then
//   SDVR_ERR_NO_MEMORY). Format 1 (YUV 4:2:0) only; the size must be
//   non-zero and fit the port's picture. A new overlay is transparent,
//   placed at (0, 0) and hidden (alpha 0).
// - A number the handle did not hand out (or deleted) is
//   SDVR_ERR_INVALID_OVERLAY, as is a handle that is not started.
// - sdvr_smo_set_overlay_pos: the overlay must stay inside the picture.
// - sdvr_get_video_overlay_buffer: the placement names an overlay of the
//   handle, lies inside it, and has its reserved bytes and flags 0 (else
//   SDVR_ERR_INVALID_ARG). The payload holds a YUV 4:2:0 frame of the
//   placement's even part: W2 x H2 luma bytes (W2, H2 the width and height
//   rounded down to even), then (W2 / 2) x (H2 / 2) Cb and as many Cr bytes;
//   it starts transparent. A handle holds at most overlay_buffer_count
//   buffers at a time; one more is SDVR_ERR_NO_BUFFER whatever the wait
//   (the simulator never blocks).
// - An overlay buffer goes back only through sdvr_send_video_overlay, on
//   success or failure; sdvr_release_av_buffer refuses it. The send draws
//   the payload over the placement's rectangle when the buffer's frame type
//   is SDVR_FRAME_VIDEO_OVERLAY (else SDVR_ERR_INVALID_ARG) and its overlay
//   still exists (else SDVR_ERR_INVALID_OVERLAY).
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "calls/record_format.h"
#include "model/overlay_model.h"
#include "model/simulator.h"
#include "model/stream_buffers.h"
#include "sdvr_sdk.h"

using sdvr_sim::AvBufferModel;
using sdvr_sim::Call;
using sdvr_sim::CallId;
using sdvr_sim::OverlayModel;
using sdvr_sim::OverlaySetModel;
using sdvr_sim::SmoPortModel;

namespace sdvr_sim {

void OverlayModel::Clear() {
    luma.assign(std::size_t{width} * height, 0);
    cb.assign(std::size_t{width / 2u} * (height / 2u), 0);
    cr.assign(cb.size(), 0);
}

}  // namespace sdvr_sim

namespace {

// The overlay of the number on the port, or null.
OverlayModel* FindOverlay(SmoPortModel& port, uint8_t number) {
    auto it = port.overlay_set.overlays.find(number);
    return it == port.overlay_set.overlays.end() ? nullptr : &it->second;
}

// The checks of a call on one overlay: Call::ReadyOverlay, then an overlay
// of that number on the handle's port. On failure answers null and *code is
// the code to answer.
OverlayModel* ReadyNumbered(Call& call, sdvr_overlay_handle_t handle, uint8_t number,
                            sdvr_err_t* code) {
    if (!call.ReadyOverlay(handle)) {
        *code = call.code();
        return nullptr;
    }
    OverlayModel* overlay = FindOverlay(call.port(), number);
    if (overlay == nullptr) *code = SDVR_ERR_INVALID_OVERLAY;
    return overlay;
}

std::string PointerText(const void* pointer) {
    char text[24];
    std::snprintf(text, sizeof text, "%p", pointer);
    return text;
}

uint32_t HeldByHandle(const sdvr_sim::BoardLane& lane, sdvr_overlay_handle_t handle) {
    uint32_t held = 0;
    for (const auto& [address, buffer] : lane.buffers)
        if (buffer->held && buffer->overlay_handle == handle) ++held;
    return held;
}

// Draws a buffer's payload (a frame of the placement's even part) into the
// overlay at the placement.
void DrawPayload(const AvBufferModel& buffer, OverlayModel& overlay) {
    const OverlayPlacement& p = buffer.placement;
    const uint32_t w2 = p.width & ~1u;
    const uint32_t h2 = p.height & ~1u;
    const uint8_t* luma = buffer.payload.data();
    const uint8_t* cb = luma + w2 * h2;
    const uint8_t* cr = cb + (w2 / 2) * (h2 / 2);
    for (uint32_t row = 0; row < h2; ++row) {
        const uint32_t y = p.y + row;
        std::copy(luma + row * w2, luma + (row + 1) * w2,
                  overlay.luma.begin() + y * overlay.width + p.x);
    }
    const uint32_t cw = overlay.width / 2;
    const uint32_t ch = overlay.height / 2;
    for (uint32_t row = 0; row < h2 / 2; ++row) {
        const uint32_t y = p.y / 2 + row;
        for (uint32_t col = 0; col < w2 / 2; ++col) {
            const uint32_t x = p.x / 2 + col;
            if (x >= cw || y >= ch) continue;
            overlay.cb[y * cw + x] = cb[row * (w2 / 2) + col];
            overlay.cr[y * cw + x] = cr[row * (w2 / 2) + col];
        }
    }
}

// Draws a sent buffer into its overlay; answers the send's code.
sdvr_err_t DrawSent(Call& call, const AvBufferModel& b) {
    if (b.header.frame_type != SDVR_FRAME_VIDEO_OVERLAY) return SDVR_ERR_INVALID_ARG;
    OverlayModel* found = FindOverlay(call.port(), b.placement.overlay_num);
    if (found == nullptr) return SDVR_ERR_INVALID_OVERLAY;
    OverlayModel& overlay = *found;
    // The overlay may have been deleted and added again smaller meanwhile.
    if (b.placement.x + b.placement.width > overlay.width ||
        b.placement.y + b.placement.height > overlay.height)
        return SDVR_ERR_INVALID_ARG;
    DrawPayload(b, overlay);
    return SDVR_ERR_NONE;
}

}  // namespace

extern "C" {

SDVR_API sdvr_err_t sdvr_smo_add_overlay(sdvr_overlay_handle_t overlay_handle, uint16_t width,
                                         uint16_t height, uint32_t format, uint8_t* overlay_num) {
    Call call(CallId::sdvr_smo_add_overlay);
    call.ArgHex("overlay_handle", overlay_handle);
    call.Arg("width", width);
    call.Arg("height", height);
    call.Arg("format", format);
    if (!call.ReadyOverlay(overlay_handle, {overlay_num})) return call.Finish();
    SmoPortModel* port = &call.port();
    if (format != SDVR_OVERLAY_FORMAT_YUV420 || width == 0 || height == 0 || width > port->width ||
        height > port->height)
        return call.Finish(SDVR_ERR_INVALID_ARG);
    auto& overlays = port->overlay_set.overlays;
    if (overlays.size() >= OverlaySetModel::kMaxOverlays) return call.Finish(SDVR_ERR_NO_MEMORY);
    uint8_t number = 0;
    while (overlays.count(number) != 0) ++number;
    OverlayModel& overlay = overlays[number];
    overlay.width = width;
    overlay.height = height;
    overlay.Clear();
    *overlay_num = number;
    call.OutNumber("overlay_num", number);
    return call.Finish(SDVR_ERR_NONE);
}

SDVR_API sdvr_err_t sdvr_smo_delete_overlay(sdvr_overlay_handle_t overlay_handle,
                                            uint8_t overlay_num) {
    Call call(CallId::sdvr_smo_delete_overlay);
    call.ArgHex("overlay_handle", overlay_handle);
    call.Arg("overlay_num", overlay_num);
    sdvr_err_t code = SDVR_ERR_NONE;
    OverlayModel* overlay = ReadyNumbered(call, overlay_handle, overlay_num, &code);
    if (overlay == nullptr) return call.Finish(code);
    call.port().overlay_set.overlays.erase(overlay_num);
    return call.Finish(SDVR_ERR_NONE);
}

SDVR_API sdvr_err_t sdvr_smo_set_overlay_pos(sdvr_overlay_handle_t overlay_handle,
                                             uint8_t overlay_num, uint16_t x, uint16_t y) {
    Call call(CallId::sdvr_smo_set_overlay_pos);
    call.ArgHex("overlay_handle", overlay_handle);
    call.Arg("overlay_num", overlay_num);
    call.Arg("x", x);
    call.Arg("y", y);
    sdvr_err_t code = SDVR_ERR_NONE;
    OverlayModel* overlay = ReadyNumbered(call, overlay_handle, overlay_num, &code);
    if (overlay == nullptr) return call.Finish(code);
    const SmoPortModel& port = call.port();
    if (uint32_t{x} + overlay->width > port.width || uint32_t{y} + overlay->height > port.height)
        return call.Finish(SDVR_ERR_INVALID_ARG);
    overlay->x = x;
    overlay->y = y;
    return call.Finish(SDVR_ERR_NONE);
}

SDVR_API sdvr_err_t sdvr_smo_show_overlay(sdvr_overlay_handle_t overlay_handle, uint8_t overlay_num,
                                          uint8_t alpha) {
    Call call(CallId::sdvr_smo_show_overlay);
    call.ArgHex("overlay_handle", overlay_handle);
    call.Arg("overlay_num", overlay_num);
    call.Arg("alpha", alpha);
    sdvr_err_t code = SDVR_ERR_NONE;
    OverlayModel* overlay = ReadyNumbered(call, overlay_handle, overlay_num, &code);
    if (overlay == nullptr) return call.Finish(code);
    overlay->alpha = alpha;
    return call.Finish(SDVR_ERR_NONE);
}

SDVR_API sdvr_err_t sdvr_smo_clear_overlay(sdvr_overlay_handle_t overlay_handle,
                                           uint8_t overlay_num) {
    Call call(CallId::sdvr_smo_clear_overlay);
    call.ArgHex("overlay_handle", overlay_handle);
    call.Arg("overlay_num", overlay_num);
    sdvr_err_t code = SDVR_ERR_NONE;
    OverlayModel* overlay = ReadyNumbered(call, overlay_handle, overlay_num, &code);
    if (overlay == nullptr) return call.Finish(code);
    overlay->Clear();
    return call.Finish(SDVR_ERR_NONE);
}

SDVR_API sdvr_err_t sdvr_get_video_overlay_buffer(sdvr_overlay_handle_t overlay_handle,
                                                  const OverlayPlacement* placement,
                                                  sdvr_av_buffer_t** buffer, uint32_t wait) {
    Call call(CallId::sdvr_get_video_overlay_buffer);
    call.ArgHex("overlay_handle", overlay_handle);
    if (placement == nullptr) {
        call.ArgPointer("placement", placement);
    } else {
        call.ArgRaw("placement", sdvr_sim::FormatRecord(*placement));
    }
    call.Arg("wait", wait);
    if (!call.ReadyOverlay(overlay_handle, {placement, buffer})) return call.Finish();
    const OverlayPlacement& p = *placement;
    OverlayModel* overlay = FindOverlay(call.port(), p.overlay_num);
    if (overlay == nullptr) return call.Finish(SDVR_ERR_INVALID_OVERLAY);
    const bool reserved_zero = p.reserved0[0] == 0 && p.reserved0[1] == 0 && p.reserved0[2] == 0 &&
                               p.reserved1 == 0 && p.flags == 0;
    if (!reserved_zero || p.x < 0 || p.y < 0 || p.x + p.width > overlay->width ||
        p.y + p.height > overlay->height)
        return call.Finish(SDVR_ERR_INVALID_ARG);
    auto& model = call.model();
    if (HeldByHandle(call.lane(), overlay_handle) >= model.overlay_buffer_count)
        return call.Finish(SDVR_ERR_NO_BUFFER);
    AvBufferModel* b = sdvr_sim::MakeBuffer(call.port_board());
    if (b == nullptr) return call.Finish(SDVR_ERR_NO_BUFFER);
    const uint32_t size = (p.width & ~1u) * (p.height & ~1u) * 3 / 2;
    b->header.chan_handle = overlay_handle;
    b->header.payload_size = size;
    b->header.board_index = static_cast<uint8_t>(call.port_board());
    b->payload.assign(size == 0 ? 1 : size, 0);
    b->overlay_handle = overlay_handle;
    b->placement = p;
    b->held = true;
    sdvr_av_buffer_t* out = &b->header;
    call.lane().buffers.emplace(out, b);
    *buffer = out;
    call.Out("buffer", PointerText(out));
    call.OutNumber("payload_size", size);
    return call.Finish(SDVR_ERR_NONE);
}

SDVR_API sdvr_err_t sdvr_set_buffer_frame_type(sdvr_av_buffer_t* buffer, uint8_t frame_type) {
    Call call(CallId::sdvr_set_buffer_frame_type);
    call.ArgPointer("buffer", buffer);
    call.Arg("frame_type", frame_type);
    if (!call.ReadyBuffer(buffer, {buffer})) return call.Finish();
    call.buffer().header.frame_type = frame_type;
    return call.Finish(SDVR_ERR_NONE);
}

SDVR_API sdvr_err_t sdvr_send_video_overlay(sdvr_overlay_handle_t overlay_handle,
                                            sdvr_av_buffer_t* buffer) {
    Call call(CallId::sdvr_send_video_overlay);
    call.ArgHex("overlay_handle", overlay_handle);
    call.ArgPointer("buffer", buffer);
    const bool ready = call.ReadyOverlay(overlay_handle, {buffer});
    if (!call.sim().open) return call.Finish();
    // The buffer's board: the port's when the handle was found (a buffer of
    // the handle is one of its board's), else where the address was made.
    sdvr_sim::BoardLane& lane = ready ? call.lane() : call.BufferLane(buffer);
    auto held = lane.buffers.find(buffer);
    if (held == lane.buffers.end() || held->second->overlay_handle == 0 ||
        held->second->overlay_handle != overlay_handle)
        return call.Finish(ready ? SDVR_ERR_INVALID_BUFFER : call.code());
    // From here on the buffer is the SDK's again, whatever the answer.
    AvBufferModel* b = held->second;
    lane.buffers.erase(held);
    const sdvr_err_t code = ready ? DrawSent(call, *b) : call.code();
    sdvr_sim::FreeBuffer(lane, b);
    return call.Finish(code);
}

}  // extern "C"
