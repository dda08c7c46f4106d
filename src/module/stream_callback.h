// stream_callback.h - the SDK's stream callback: one encoded buffer of a
// channel is ready.
//
// Called on the SDK's stream thread(s), for every encoded buffer. Returns at
// once once ClosingFlag is set; otherwise finds the board through
// sdvr_get_board_index(handle) and a StreamBoardPass (stream_gate.h), which
// keeps it alive without the BoardList lock, then the input by
// sdvr_get_chan_num(handle), and hands the buffer to DeliverFrame.
#ifndef CORVANE_MODULE_STREAM_CALLBACK_H
#define CORVANE_MODULE_STREAM_CALLBACK_H

#include <cstdint>

#include "sdvr_sdk.h"

void StreamCallback(sdvr_chan_handle_t handle, std::uint8_t frameType, std::uint32_t context);

#endif  // CORVANE_MODULE_STREAM_CALLBACK_H
