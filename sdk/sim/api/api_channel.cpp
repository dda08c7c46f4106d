// Encoder channels: creation and destruction with real handles, the
// handle's board and channel number, encoder parameters per kind, encoder
// on/off, motion detection and region maps.
//
// A handle is (serial << 16) | (board index << 8) | channel number, with a
// serial that counts up from 1 for every channel created, so no handle is 0
// and a destroyed handle is not handed out again by the next creation.
// Every call on a destroyed or unknown handle answers SDVR_ERR_INVALID_HANDLE.
#include <cstdio>
#include <string>

#include "calls/record_format.h"
#include "live/live_engine.h"
#include "model/simulator.h"
#include "model/video_standard.h"
#include "sdvr_sdk.h"

using sdvr_sim::Call;
using sdvr_sim::CallId;
using sdvr_sim::ChannelModel;

namespace {

// Sub-encoders of a channel: 0 the primary, 1 the secondary.
constexpr uint32_t kSubEncoders = 2;
// Highest frame rate a channel accepts.
constexpr uint32_t kMaxFrameRate = 60;

std::string HexText(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// Picture of the board's video standard (its configuration standard, which
// is also what the board reports to callers); false when it has none.
bool BoardPicture(const sdvr_sim::BoardModel& board, uint32_t* width, uint32_t* height,
                  uint32_t* frame_rate) {
    return sdvr_sim::StandardPicture(board.video_std, width, height, frame_rate);
}

// What a new channel starts with: the board's frame rate, the full picture,
// and a middle quality of its kind. The H.264 word starts in variable-bit-
// rate mode (mode field 1) with a group of 30 pictures in bits 16 to 24.
EncoderParams DefaultEncoderParams(uint32_t video_format, uint32_t frame_rate) {
    EncoderParams p{};
    p.frame_rate = static_cast<uint8_t>(frame_rate);
    p.res_decimation = SDVR_RES_DECIMATION_EQUAL;
    switch (video_format) {
    case SDVR_VIDEO_ENC_JPEG:
        p.jpeg_quality = 50;
        break;
    case SDVR_VIDEO_ENC_MPEG4:
        p.codec.mpeg4.rate_control = 1;
        p.codec.mpeg4.frame_rate = static_cast<uint8_t>(frame_rate);
        p.codec.mpeg4.quality = 50;
        break;
    default:
        p.codec.h264 = (frame_rate & 0x7Fu) << SDVR_H264_FRAME_RATE_SHIFT |
                       20u << SDVR_H264_QUALITY_SHIFT | 30u << 16 | 1u << SDVR_H264_MODE_SHIFT;
        break;
    }
    return p;
}

bool ValidDecimation(uint32_t d) {
    return d == SDVR_RES_DECIMATION_EQUAL || d == SDVR_RES_DECIMATION_HALF ||
           d == SDVR_RES_DECIMATION_QUARTER || d == SDVR_RES_DECIMATION_HALF_HEIGHT;
}

// The map as rows of '0' and '1', rows separated by '/'.
std::string FormatMap(const std::vector<uint8_t>& map, uint32_t cols, uint32_t rows) {
    std::string text =
        "{cols=" + std::to_string(cols) + ", rows=" + std::to_string(rows) + ", blocks=\"";
    for (uint32_t r = 0; r < rows; ++r) {
        if (r != 0) text += '/';
        for (uint32_t c = 0; c < cols; ++c) text += map[r * cols + c] != 0 ? '1' : '0';
    }
    return text + "\"}";
}

}  // namespace

extern "C" {

// The board must be connected, the channel number below its camera count and
// not in use, the kind one of H.264, JPEG, MPEG-4 and the audio flag 0 or 1.
SDVR_API sdvr_err_t sdvr_create_chan(const ChannelDefinition* definition,
                                     sdvr_chan_handle_t* handle) {
    Call call(CallId::sdvr_create_chan);
    if (definition == nullptr) {
        call.ArgPointer("definition", definition);
    } else {
        call.ArgRaw("definition", sdvr_sim::FormatRecord(*definition));
    }
    std::optional<uint32_t> board_index;
    if (definition != nullptr) board_index = definition->board_index;
    if (!call.Ready(board_index, {definition, handle})) return call.Finish();
    const ChannelDefinition& d = *definition;
    auto& board = call.board(d.board_index);
    if (!board.connected) return call.Finish(SDVR_ERR_BOARD_NOT_CONNECTED);
    if (d.chan_type != SDVR_CHAN_TYPE_ENCODER || d.audio_format > 1 ||
        (d.video_format != SDVR_VIDEO_ENC_H264 && d.video_format != SDVR_VIDEO_ENC_JPEG &&
         d.video_format != SDVR_VIDEO_ENC_MPEG4)) {
        return call.Finish(SDVR_ERR_INVALID_ARG);
    }
    if (d.chan_num >= board.num_cameras) return call.Finish(SDVR_ERR_INVALID_CHANNEL);
    auto& channels = call.model().channels;
    for (const auto& [h, c] : channels) {
        if (c.board_index == d.board_index && c.chan_num == d.chan_num) {
            return call.Finish(SDVR_ERR_INVALID_CHANNEL);
        }
    }
    uint32_t width = 0, height = 0, frame_rate = 0;
    if (!BoardPicture(board, &width, &height, &frame_rate)) frame_rate = 25;

    auto& serial = call.model().next_channel_serial;
    sdvr_chan_handle_t h = 0;
    do {
        h = serial << 16 | uint32_t{d.board_index} << 8 | d.chan_num;
        serial = serial >= 0xFFFF ? 1 : serial + 1;
    } while (channels.count(h) != 0);

    ChannelModel c;
    c.board_index = d.board_index;
    c.chan_num = d.chan_num;
    c.video_format = d.video_format;
    c.audio = d.audio_format != 0;
    c.encoder = DefaultEncoderParams(d.video_format, frame_rate);
    channels.emplace(h, c);
    *handle = h;
    call.Out("handle", HexText(h));
    return call.Finish(SDVR_ERR_NONE);
}

SDVR_API sdvr_err_t sdvr_destroy_chan(sdvr_chan_handle_t handle) {
    Call call(CallId::sdvr_destroy_chan);
    call.ArgHex("handle", handle);
    if (!call.ReadyChannel(handle)) return call.Finish();
    // The channel's panes leave its board's monitors with it.
    for (auto& port : call.board(call.channel().board_index).smo_ports) {
        port.grid.erase(handle);
        port.paused.erase(handle);
    }
    call.model().channels.erase(handle);
    // A live callback for the channel that is running ends before this
    // call returns; no other starts.
    sdvr_sim::LiveEngine::Get().WaitChannelIdle(call.lock(), handle);
    return call.Finish(SDVR_ERR_NONE);
}

SDVR_API uint32_t sdvr_get_board_index(sdvr_chan_handle_t handle) {
    Call call(CallId::sdvr_get_board_index);
    call.ArgHex("handle", handle);
    uint32_t answer = SDVR_INVALID_BOARD_INDEX;
    if (call.ReadyChannel(handle)) answer = call.channel().board_index;
    call.OutNumber("board_index", answer);
    call.Finish();
    return answer;
}

SDVR_API uint32_t sdvr_get_chan_num(sdvr_chan_handle_t handle) {
    Call call(CallId::sdvr_get_chan_num);
    call.ArgHex("handle", handle);
    uint32_t answer = SDVR_INVALID_CHAN_NUM;
    if (call.ReadyChannel(handle)) answer = call.channel().chan_num;
    call.OutNumber("chan_num", answer);
    call.Finish();
    return answer;
}

SDVR_API sdvr_err_t sdvr_enable_encoder(sdvr_chan_handle_t handle, uint32_t sub_encoder,
                                        uint32_t enable) {
    Call call(CallId::sdvr_enable_encoder);
    call.ArgHex("handle", handle);
    call.Arg("sub_encoder", sub_encoder);
    call.Arg("enable", enable);
    if (!call.ReadyChannel(handle)) return call.Finish();
    if (sub_encoder >= kSubEncoders || enable > 1) return call.Finish(SDVR_ERR_INVALID_ARG);
    call.channel().encoder_enabled[sub_encoder] = enable != 0;
    auto& live = sdvr_sim::LiveEngine::Get();
    if (sub_encoder == 0 && enable == 0) {
        // Switched off: a live callback for the channel ends before the call returns.
        live.WaitChannelIdle(call.lock(), handle);
    } else {
        live.Changed(call.channel().board_index);
    }
    return call.Finish(SDVR_ERR_NONE);
}

// Only the primary encoder (sub_encoder 0) has parameters.
SDVR_API sdvr_err_t sdvr_get_video_encoder_channel_params(sdvr_chan_handle_t handle,
                                                          uint32_t sub_encoder,
                                                          EncoderParams* params) {
    Call call(CallId::sdvr_get_video_encoder_channel_params);
    call.ArgHex("handle", handle);
    call.Arg("sub_encoder", sub_encoder);
    if (!call.ReadyChannel(handle, {params})) return call.Finish();
    if (sub_encoder != 0) return call.Finish(SDVR_ERR_INVALID_ARG);
    *params = call.channel().encoder;
    call.Out("params", sdvr_sim::FormatRecord(*params));
    return call.Finish(SDVR_ERR_NONE);
}

// Accepts a frame rate of 1 to 60 and one of the four decimations; the
// other fields are stored as given.
SDVR_API sdvr_err_t sdvr_set_video_encoder_channel_params(sdvr_chan_handle_t handle,
                                                          uint32_t sub_encoder,
                                                          const EncoderParams* params) {
    Call call(CallId::sdvr_set_video_encoder_channel_params);
    call.ArgHex("handle", handle);
    call.Arg("sub_encoder", sub_encoder);
    if (params == nullptr) {
        call.ArgPointer("params", params);
    } else {
        call.ArgRaw("params", sdvr_sim::FormatRecord(*params));
    }
    if (!call.ReadyChannel(handle, {params})) return call.Finish();
    if (sub_encoder != 0 || params->frame_rate == 0 || params->frame_rate > kMaxFrameRate ||
        !ValidDecimation(params->res_decimation)) {
        return call.Finish(SDVR_ERR_INVALID_ARG);
    }
    call.channel().encoder = *params;
    sdvr_sim::LiveEngine::Get().Changed(call.channel().board_index);
    return call.Finish(SDVR_ERR_NONE);
}

// enable 0 or 1; the threshold is a motion value, 0 to 255. Switching off
// keeps the threshold last set.
SDVR_API sdvr_err_t sdvr_enable_motion_detection(sdvr_chan_handle_t handle, uint32_t enable,
                                                 uint32_t threshold) {
    Call call(CallId::sdvr_enable_motion_detection);
    call.ArgHex("handle", handle);
    call.Arg("enable", enable);
    call.Arg("threshold", threshold);
    if (!call.ReadyChannel(handle)) return call.Finish();
    if (enable > 1 || threshold > 0xFF) return call.Finish(SDVR_ERR_INVALID_ARG);
    ChannelModel& c = call.channel();
    c.motion_enabled = enable != 0;
    if (enable != 0) c.motion_threshold = threshold;
    return call.Finish(SDVR_ERR_NONE);
}

SDVR_API sdvr_err_t sdvr_get_motion_detection(sdvr_chan_handle_t handle, MotionQuery* query) {
    Call call(CallId::sdvr_get_motion_detection);
    call.ArgHex("handle", handle);
    if (!call.ReadyChannel(handle, {query, query != nullptr ? query->threshold : nullptr})) {
        return call.Finish();
    }
    const ChannelModel& c = call.channel();
    uint8_t* threshold = query->threshold;
    *query = MotionQuery{};
    query->enabled = c.motion_enabled ? 1 : 0;
    query->threshold = threshold;
    *threshold = static_cast<uint8_t>(c.motion_threshold);
    call.OutNumber("enabled", query->enabled);
    call.OutNumber("threshold", *threshold);
    return call.Finish(SDVR_ERR_NONE);
}

// kind SDVR_REGION_MOTION or SDVR_REGION_PRIVACY; the map has one byte, 0 or
// 1, per 16 x 16 block of the board's full picture, row after row.
SDVR_API sdvr_err_t sdvr_set_regions_map(sdvr_chan_handle_t handle, uint32_t kind,
                                         const uint8_t* map) {
    Call call(CallId::sdvr_set_regions_map);
    call.ArgHex("handle", handle);
    call.Arg("kind", kind);
    if (!call.ReadyChannel(handle, {map})) {
        call.ArgPointer("map", map);
        return call.Finish();
    }
    ChannelModel& c = call.channel();
    uint32_t width = 0, height = 0, frame_rate = 0;
    if (!BoardPicture(call.board(c.board_index), &width, &height, &frame_rate)) {
        call.ArgPointer("map", map);
        return call.Finish(SDVR_ERR_UNSUPPORTED);
    }
    const uint32_t cols = width / SDVR_REGION_BLOCK;
    const uint32_t rows = height / SDVR_REGION_BLOCK;
    std::vector<uint8_t> copy(map, map + static_cast<size_t>(cols) * rows);
    call.ArgRaw("map", FormatMap(copy, cols, rows));
    if (kind != SDVR_REGION_MOTION && kind != SDVR_REGION_PRIVACY) {
        return call.Finish(SDVR_ERR_INVALID_ARG);
    }
    for (uint8_t b : copy) {
        if (b > 1) return call.Finish(SDVR_ERR_INVALID_ARG);
    }
    (kind == SDVR_REGION_MOTION ? c.motion_map : c.privacy_map) = std::move(copy);
    return call.Finish(SDVR_ERR_NONE);
}

}  // extern "C"
