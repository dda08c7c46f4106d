#include "channel/stream_callback.h"

#include "board/corvane_board.h"
#include "module/board_access.h"
#include "module/module_state.h"

void StreamCallback(sdvr_chan_handle_t handle, std::uint8_t frameType, std::uint32_t context) {
    if (ClosingFlag.load(std::memory_order_acquire)) return;
    // An unknown handle gives an index beyond the count: nothing is done.
    const std::uint32_t boardIndex = sdvr_get_board_index(handle);
    WithBoardFromCallback(boardIndex, [&](CCorvaneBoard& board) {
        // Hand-off (stream delivery): the input by sdvr_get_chan_num(handle),
        // fetch the buffer, post the frame, release the buffer.
        (void)board;
        (void)frameType;
        (void)context;
    });
}
