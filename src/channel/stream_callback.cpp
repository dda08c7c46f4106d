#include "channel/stream_callback.h"

#include "module/module_state.h"

void StreamCallback(sdvr_chan_handle_t handle, std::uint8_t frameType, std::uint32_t context) {
    if (ClosingFlag.load(std::memory_order_acquire)) return;
    // Hand-off (stream delivery): reach the board with
    //   WithBoardFromCallback(sdvr_get_board_index(handle), [&](CCorvaneBoard& board) {...});
    // then the input by sdvr_get_chan_num(handle); fetch the buffer, post the
    // frame, release the buffer.
    (void)handle;
    (void)frameType;
    (void)context;
}
