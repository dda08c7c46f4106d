// Spot-monitor ports: background colour, panes and pauses of channels,
// starting and stopping the overlays of a port. Ports count from 1.
#include <cstdio>

#include "calls/record_format.h"
#include "model/simulator.h"
#include "sdvr_sdk.h"

using sdvr_sim::BoardModel;
using sdvr_sim::Call;
using sdvr_sim::CallId;
using sdvr_sim::SmoPortModel;

namespace {

// The port of a connected board, or the code to answer.
sdvr_err_t FindPort(Call& call, uint32_t board_index, uint32_t port, SmoPortModel** found) {
    // The index is used as given, so callers must have had it checked by Ready or taken it from an
    // existing channel.
    BoardModel& b = call.board(board_index);
    if (!b.connected) return SDVR_ERR_BOARD_NOT_CONNECTED;
    // Zero needs its own test because port - 1 would wrap around. On a board with four ports, 1 to
    // 4 map to elements 0 to 3, and 0 and 5 are refused.
    if (port == 0 || port > b.smo_ports.size()) return SDVR_ERR_INVALID_SMO_PORT;
    *found = &b.smo_ports[port - 1];
    return SDVR_ERR_NONE;
}

// The port of the channel's board, or the code to answer: an unknown handle
// is SDVR_ERR_INVALID_HANDLE.
sdvr_err_t FindChannelPort(Call& call, sdvr_chan_handle_t handle, uint32_t port,
                           SmoPortModel** found) {
    // The board comes from the channel, which is why the callers pass std::nullopt to Ready. The
    // handle is looked up first, so an unknown one is reported ahead of a disconnected board or a
    // bad port.
    const auto& channels = call.model().channels;
    auto it = channels.find(handle);
    if (it == channels.end()) return SDVR_ERR_INVALID_HANDLE;
    return FindPort(call, it->second.board_index, port, found);
}

}  // namespace

extern "C" {

SDVR_API sdvr_err_t sdvr_set_smo_bkg_color(uint32_t board_index, uint32_t port, uint8_t y,
                                           uint8_t cb, uint8_t cr) {
    Call call(CallId::sdvr_set_smo_bkg_color);
    call.Arg("board_index", board_index);
    call.Arg("port", port);
    call.ArgHex("y", y);
    call.ArgHex("cb", cb);
    call.ArgHex("cr", cr);
    if (!call.Ready(board_index)) return call.Finish();
    SmoPortModel* p = nullptr;
    if (sdvr_err_t code = FindPort(call, board_index, port, &p)) return call.Finish(code);
    // The three components are stored as given; every byte value is accepted.
    p->bkg_y = y;
    p->bkg_cb = cb;
    p->bkg_cr = cr;
    return call.Finish(SDVR_ERR_NONE);
}

// enable 1 places or moves the channel's pane; enable 0 removes it (and its
// pause flag). Any other enable value is SDVR_ERR_INVALID_ARG.
SDVR_API sdvr_err_t sdvr_set_smo_grid_ex(sdvr_chan_handle_t handle, uint32_t port,
                                         const SmoGridRecord* grid) {
    Call call(CallId::sdvr_set_smo_grid_ex);
    call.ArgHex("handle", handle);
    call.Arg("port", port);
    if (grid == nullptr) {
        call.ArgPointer("grid", grid);
    } else {
        call.ArgRaw("grid", sdvr_sim::FormatRecord(*grid));
    }
    if (!call.Ready(std::nullopt, {grid})) return call.Finish();
    SmoPortModel* p = nullptr;
    if (sdvr_err_t code = FindChannelPort(call, handle, port, &p)) return call.Finish(code);
    // Checked after the port lookup, so a call with both a bad port and a bad enable answers the
    // port's code. Nothing has been changed at this point.
    if (grid->enable > 1) return call.Finish(SDVR_ERR_INVALID_ARG);
    // Erasing an absent key does nothing, so removing a pane that was never placed also succeeds.
    if (grid->enable == 0) {
        p->grid.erase(handle);
        p->paused.erase(handle);
    } else {
        // The record is copied under the channel's handle: a channel has at most one pane per
        // port, and placing it again replaces the whole record. The pause flag is kept apart, so a
        // paused pane stays paused when it is moved.
        p->grid[handle] = *grid;
    }
    return call.Finish(SDVR_ERR_NONE);
}

SDVR_API sdvr_err_t sdvr_pause_smo_grid(sdvr_chan_handle_t handle, uint32_t port, uint32_t pause) {
    Call call(CallId::sdvr_pause_smo_grid);
    call.ArgHex("handle", handle);
    call.Arg("port", port);
    call.Arg("pause", pause);
    if (!call.Ready(std::nullopt)) return call.Finish();
    SmoPortModel* p = nullptr;
    if (sdvr_err_t code = FindChannelPort(call, handle, port, &p)) return call.Finish(code);
    // Unlike enable in sdvr_set_smo_grid_ex, every nonzero value counts as 1, so 7 pauses too.
    // Resuming stores false and keeps the entry. The flag does not depend on a pane being there.
    p->paused[handle] = pause != 0;
    return call.Finish(SDVR_ERR_NONE);
}

// One overlay handle per port: starting a port that already has one is
// SDVR_ERR_BUSY.
SDVR_API sdvr_err_t sdvr_start_video_overlay(uint32_t board_index, uint32_t port, uint32_t layer,
                                             sdvr_overlay_handle_t* overlay_handle) {
    Call call(CallId::sdvr_start_video_overlay);
    call.Arg("board_index", board_index);
    call.Arg("port", port);
    call.Arg("layer", layer);
    // A null output pointer is refused here, before a handle is used up or the port marked as
    // taken.
    if (!call.Ready(board_index, {overlay_handle})) return call.Finish();
    SmoPortModel* p = nullptr;
    if (sdvr_err_t code = FindPort(call, board_index, port, &p)) return call.Finish(code);
    if ((p->capabilities & SDVR_SMO_CAP_OVERLAY) == 0) return call.Finish(SDVR_ERR_UNSUPPORTED);
    // Zero in overlay_handle marks a port with no overlay started.
    if (p->overlay_handle != 0) return call.Finish(SDVR_ERR_BUSY);
    // The counter belongs to the model and not to a port, so handles differ across all boards. If
    // it stands at 5, this port gets 5 and the next start anywhere gets 6; refused starts use up
    // no number, and stopping gives none back.
    p->overlay_handle = call.model().next_overlay_handle++;
    p->overlay_layer = layer;
    *overlay_handle = p->overlay_handle;
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(*overlay_handle));
    call.Out("overlay_handle", text);
    return call.Finish(SDVR_ERR_NONE);
}

// An unknown handle (0 included) is SDVR_ERR_INVALID_OVERLAY.
SDVR_API sdvr_err_t sdvr_stop_video_overlay(sdvr_overlay_handle_t overlay_handle) {
    Call call(CallId::sdvr_stop_video_overlay);
    call.ArgHex("overlay_handle", overlay_handle);
    if (!call.Ready(std::nullopt)) return call.Finish();
    // Idle ports hold 0, so without this test a handle of 0 would match the first idle port and be
    // answered as a successful stop.
    if (overlay_handle != 0) {
        // The handle carries no board or port, so every port is searched. The connected flag is
        // not consulted: an overlay can still be stopped after its board was disconnected.
        for (auto& b : call.model().boards) {
            for (auto& p : b.smo_ports) {
                if (p.overlay_handle == overlay_handle) {
                    // Zero frees the port for the next sdvr_start_video_overlay, and the overlays
                    // set up under the old handle go with it. Stopping the same handle again finds
                    // nothing and answers SDVR_ERR_INVALID_OVERLAY.
                    p.overlay_handle = 0;
                    p.overlay_layer = 0;
                    p.overlay_set.overlays.clear();
                    return call.Finish(SDVR_ERR_NONE);
                }
            }
        }
    }
    return call.Finish(SDVR_ERR_INVALID_OVERLAY);
}

}  // extern "C"
