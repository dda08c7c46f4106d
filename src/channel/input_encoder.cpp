/*
 * Turns a request to run or stop an input's encoder into one SDK call, looking up the board and
 * channel numbers only when a refusal has to be logged.
 */
#include "channel/input_encoder.h"

#include "base/log_message.h"
#include "base/sdk_error.h"
#include "channel/channel_place.h"
#include "channel/corvane_input.h"
#include "sdvr_sdk.h"

void EnableEncoder(CCorvaneInput& input, bool on) {
    const std::uint32_t value = on && input.VideoEnabled ? 1 : 0;
    const sdvr_err_t err = sdvr_enable_encoder(input.ChannelHandle, 0, value);
    if (err == SDVR_ERR_NONE) return;
    const ChannelPlace place = PlaceOf(input);
    LogMessage(LogError, "board %u %s channel %u error %s", static_cast<unsigned>(place.board),
               on ? "enable" : "disable", static_cast<unsigned>(place.channel), SdkErrorText(err));
}
