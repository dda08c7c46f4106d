/*
 * Turns a motion mask text into the SDK's per-block map and sets it on an input's channel.
 * ApplyMotionMask derives the block grid from the picture size, refuses a text of the wrong
 * length, then passes the packed bits of DecodeMotionMask through BuildMotionMap. The input's
 * stored text is replaced last, once the SDK has accepted the map.
 */
#include "channel/motion_mask.h"

#include <algorithm>
#include <new>
#include <string>

#include "base/log_message.h"
#include "base/sdk_error.h"
#include "channel/channel_place.h"
#include "channel/corvane_input.h"
#include "sdvr_sdk.h"

// Divisions truncate, so a partial block at the right or bottom edge belongs to no column or row.
// 704 x 576 gives 44 columns, 36 rows and a pitch of 6 bytes, whose last 4 bits go unused.
MaskGeometry MaskGeometry::Of(std::uint32_t width, std::uint32_t height) {
    MaskGeometry g;
    g.cols = width / SDVR_REGION_BLOCK;
    g.rows = height / SDVR_REGION_BLOCK;
    g.pitch = (g.cols + 7) / 8;
    return g;
}

std::vector<std::uint8_t> DecodeMotionMask(std::string_view text, std::size_t bytes) {
    std::vector<std::uint8_t> mask(bytes, 0);
    std::size_t out = 0;
    for (std::size_t at = 0; at < text.size() && out < bytes; at += 4) {
        const std::size_t have = std::min<std::size_t>(4, text.size() - at);
        // Six-bit values of the group; characters the text lacks count 0.
        unsigned s[4] = {0, 0, 0, 0};
        for (std::size_t i = 0; i < have; ++i)
            s[i] = static_cast<std::uint8_t>(static_cast<unsigned char>(text[at + i]) - 32u);
        // The casts to eight bits drop what the shifts push out on the left. Values 63 and 16 give
        // 252 | 1 = 253 as first byte.
        const std::uint8_t group[3] = {
            static_cast<std::uint8_t>((s[0] << 2) | (s[1] >> 4)),
            static_cast<std::uint8_t>((s[1] << 4) | (s[2] >> 2)),
            static_cast<std::uint8_t>((s[2] << 6) | s[3]),
        };
        // Four characters complete three bytes, three two, two one, one none.
        const std::size_t complete = have * 3 / 4;
        for (std::size_t i = 0; i < complete && out < bytes; ++i) mask[out++] = group[i];
    }
    return mask;
}

std::vector<std::uint8_t> BuildMotionMap(const std::vector<std::uint8_t>& mask,
                                         const MaskGeometry& g) {
    std::vector<std::uint8_t> map(static_cast<std::size_t>(g.cols) * g.rows, 0);
    for (std::uint32_t row = 0; row < g.rows; ++row) {
        for (std::uint32_t col = 0; col < g.cols; ++col) {
            const std::uint8_t byte = mask[static_cast<std::size_t>(row) * g.pitch + col / 8];
            // Column 10 is read from byte 1 of its row, bit 5.
            if ((byte >> (7 - col % 8)) & 1u) map[static_cast<std::size_t>(row) * g.cols + col] = 1;
        }
    }
    return map;
}

void ApplyMotionMask(CCorvaneInput& input, std::string_view text, std::uint32_t width,
                     std::uint32_t height) {
    const MaskGeometry g = MaskGeometry::Of(width, height);
    // Rounds down as the decoder does, so a matching length means that the text fills the whole
    // mask. 704 x 576 needs 216 bytes, thus 288 characters.
    const std::size_t decoded = text.size() * 3 / 4;
    if (decoded != g.MaskBytes()) {
        LogMessage(LogAttention, "%s invalid mask length %u expected %d", input.Name.c_str(),
                   static_cast<unsigned>(decoded), static_cast<int>(g.MaskBytes()));
        return;
    }
    std::vector<std::uint8_t> map;
    try {
        map = BuildMotionMap(DecodeMotionMask(text, g.MaskBytes()), g);
    } catch (const std::bad_alloc&) {
        return;  // no room for the buffers: the mask is dropped
    }
    const sdvr_err_t err =
        sdvr_set_regions_map(input.ChannelHandle, SDVR_REGION_MOTION, map.data());
    if (err != SDVR_ERR_NONE) {
        const ChannelPlace place = PlaceOf(input);
        LogMessage(LogError, "board %u set channel %u motion error %s", place.board, place.channel,
                   SdkErrorText(err));
        return;
    }
    input.MotionMask.assign(text);
}
