/*
 * Sends one pane of an input to the board or pauses it, and keeps a per-port record of accepted
 * cells. A change goes to the SDK first and into the map second, so a refused cell leaves the
 * earlier entry for GetGridCell to return. Pausing does not touch that record.
 */
#include "channel/grid_cells.h"

#include "base/log_message.h"
#include "base/sdk_error.h"
#include "channel/corvane_input.h"
#include "sdvr_sdk.h"

namespace {

SmoGridRecord ToRecord(const SmoGridCell& cell) {
    // Starts zeroed, so a record field not copied below reaches the SDK as 0.
    SmoGridRecord record{};
    record.x = cell.X;
    record.y = cell.Y;
    record.reserved_cell = cell.Reserved;
    record.enable = cell.Enable;
    record.width = cell.Width;
    record.height = cell.Height;
    record.show = cell.Show;
    return record;
}

unsigned BoardByte(sdvr_chan_handle_t handle) {
    return static_cast<std::uint8_t>(sdvr_get_board_index(handle));
}

unsigned ChannelByte(sdvr_chan_handle_t handle) {
    return static_cast<std::uint8_t>(sdvr_get_chan_num(handle));
}

}  // namespace

bool SetGridCell(CCorvaneInput& input, std::uint8_t port, const SmoGridCell& cell) {
    // Read once, so the SDK call and the numbers in the error line refer to the same channel.
    const sdvr_chan_handle_t handle = input.ChannelHandle.load();
    const SmoGridRecord record = ToRecord(cell);
    const sdvr_err_t code = sdvr_set_smo_grid_ex(handle, port, &record);
    if (code != SDVR_ERR_NONE) {
        LogMessage(LogError, "board %u output %u enable %u channel %u error %s", BoardByte(handle),
                   static_cast<unsigned>(port), static_cast<unsigned>(cell.Enable),
                   ChannelByte(handle), SdkErrorText(code));
        return false;
    }
    if (cell.Enable != 0) {
        input.GridCells[port] = cell;
    } else {
        // Erasing a port that has no entry does nothing, so a pane can be disabled twice.
        input.GridCells.erase(port);
    }
    return true;
}

SmoGridCell GetGridCell(const CCorvaneInput& input, std::uint8_t port) {
    // Uses find because a lookup must not add an entry for a port without a pane.
    auto it = input.GridCells.find(port);
    return it == input.GridCells.end() ? SmoGridCell{} : it->second;
}

void PauseGridCell(CCorvaneInput& input, std::uint8_t port, bool pause) {
    const sdvr_chan_handle_t handle = input.ChannelHandle.load();
    const sdvr_err_t code = sdvr_pause_smo_grid(handle, port, pause ? 1u : 0u);
    if (code != SDVR_ERR_NONE) {
        LogMessage(LogError, "board %u output %u pause channel %u error %s", BoardByte(handle),
                   static_cast<unsigned>(port), ChannelByte(handle), SdkErrorText(code));
    }
}
