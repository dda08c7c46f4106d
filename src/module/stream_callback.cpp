#include "module/stream_callback.h"

#include "board/corvane_board.h"
#include "channel/stream_delivery.h"
#include "module/module_state.h"
#include "module/stream_gate.h"

// Every encoded frame enters here: the delivery is folded into this one
// function where the build can see it (link-time optimisation), so that a
// frame makes no call of the module's own but into the SDK and the core.
[[gnu::flatten]] void StreamCallback(sdvr_chan_handle_t handle, std::uint8_t frameType,
                                     std::uint32_t context) {
    if (ClosingFlag.load(std::memory_order_acquire)) return;
    // An unknown handle gives index 0xFF, beyond the count: nothing is done.
    const std::uint8_t boardIndex = static_cast<std::uint8_t>(sdvr_get_board_index(handle));
    const StreamBoardPass pass(boardIndex);
    CCorvaneBoard* board = pass.board();
    if (board == nullptr) return;
    const std::uint8_t channel = static_cast<std::uint8_t>(sdvr_get_chan_num(handle));
    // The Inputs list is fixed once the board is constructed, so the stream
    // thread reads it without the board's lock.
    if (channel >= board->Inputs.get_count()) return;
    CCorvaneInput* input = board->Inputs[channel];
    if (input == nullptr) return;
    DeliverFrame(*input, handle, frameType, context,
                 board->DeviceNumber.load(std::memory_order_relaxed));
}
