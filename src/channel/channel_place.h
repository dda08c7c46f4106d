// channel_place.h - the board index and channel number an input's channel
// lives at, as printed in log lines and used to create it again.
#ifndef CORVANE_CHANNEL_CHANNEL_PLACE_H
#define CORVANE_CHANNEL_CHANNEL_PLACE_H

#include <cstdint>

#include "channel/corvane_input.h"
#include "sdvr_sdk.h"

struct ChannelPlace {
    std::uint8_t board;
    std::uint8_t channel;
};

// The SDK's answer for the input's handle (sdvr_get_board_index and
// sdvr_get_chan_num, kept to 8 bits). Without a handle (a creation failed)
// there is nothing to ask the SDK about, and the input's own board index and
// camera number are used instead; so they are for an answer the SDK could
// not give (its "invalid" value): every input of a board would otherwise be
// described, addressed and logged as channel 255, and the registry saved
// from that description would give the next start eight inputs of one
// number.
inline ChannelPlace PlaceOf(const CCorvaneInput& input) {
    const sdvr_chan_handle_t handle = input.ChannelHandle;
    if (handle == 0) return {input.BoardIndex, input.CameraIndex};
    const std::uint32_t board = sdvr_get_board_index(handle);
    const std::uint32_t channel = sdvr_get_chan_num(handle);
    return {static_cast<std::uint8_t>(board == SDVR_INVALID_BOARD_INDEX ? input.BoardIndex : board),
            static_cast<std::uint8_t>(channel == SDVR_INVALID_CHAN_NUM ? input.CameraIndex
                                                                       : channel)};
}

#endif  // CORVANE_CHANNEL_CHANNEL_PLACE_H
