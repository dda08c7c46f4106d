// channel_address.h - the address of an encoder channel: the "ID" of its
// Channel and AudioChannel elements and the Address of its PES events.
//
//   bits 16..31  ModuleId (0x270000)
//   bits  8..15  the board's device number
//   bits  0..7   the channel code: bits 0..3 the channel number's low four
//                bits, bit 4 set for audio, bits 5..6 the channel number's
//                bits 4..5, bit 7 clear
// Example: device 2, channel 3: video 0x270203, audio 0x270213.
#ifndef CORVANE_CHANNEL_CHANNEL_ADDRESS_H
#define CORVANE_CHANNEL_CHANNEL_ADDRESS_H

#include <cstdint>

#include "base/host_records.h"

enum class ChannelKind : std::uint8_t { Video, Audio };

// The 8-bit code of SDK channel number channel (only its low six bits
// count).
constexpr std::uint8_t ChannelCode(std::uint32_t channel, ChannelKind kind) {
    return static_cast<std::uint8_t>((channel & 15u) | (kind == ChannelKind::Audio ? 16u : 0u) |
                                     (((channel >> 4) & 3u) << 5));
}

constexpr std::uint32_t ChannelAddress(std::uint32_t deviceNumber, std::uint8_t code) {
    return static_cast<std::uint32_t>(ModuleId) | ((deviceNumber * 256u) & 0xFF00u) | code;
}

static_assert(ChannelAddress(2, ChannelCode(3, ChannelKind::Video)) == 0x270203);
static_assert(ChannelAddress(2, ChannelCode(3, ChannelKind::Audio)) == 0x270213);
static_assert(ChannelCode(0x35, ChannelKind::Video) == 0x65);

#endif  // CORVANE_CHANNEL_CHANNEL_ADDRESS_H
