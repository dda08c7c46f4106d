#include "prepared_sdk.h"

#include <map>
#include <utility>

#include "next_sdk_call.h"

namespace bench {
namespace {

SdkMode g_mode = SdkMode::Simulated;
PreparedCounts g_counts;

// The prepared buffer: the header the module reads through the pointer
// handed out, and where its payload lies.
struct PreparedBuffer {
    sdvr_av_buffer_t header{};
    std::uint8_t* payload = nullptr;
    std::uint64_t stampStep = 0;
    bool held = false;
};
PreparedBuffer g_buffer;

sdvr_stream_callback_t g_streamCallback = nullptr;
std::map<std::pair<std::uint32_t, std::uint32_t>, sdvr_chan_handle_t> g_channels;

bool Prepared() { return g_mode == SdkMode::Prepared; }

}  // namespace

void SetSdkMode(SdkMode mode) { g_mode = mode; }

const PreparedCounts& PreparedCallCounts() { return g_counts; }

void ResetPreparedCounts() { g_counts = PreparedCounts{}; }

void PrepareBuffer(std::uint8_t frameType, const std::uint8_t* payload, std::uint32_t size,
                   std::uint64_t stampStep) {
    g_buffer.header = sdvr_av_buffer_t{};
    g_buffer.header.frame_type = frameType;
    g_buffer.header.payload_size = size;
    // The module never writes a video payload; the SDK's signature is not
    // const because audio is compacted in place.
    g_buffer.payload = const_cast<std::uint8_t*>(payload);
    g_buffer.stampStep = stampStep;
    g_buffer.held = false;
}

bool PreparedBufferHeld() { return g_buffer.held; }

sdvr_stream_callback_t RegisteredStreamCallback() { return g_streamCallback; }

sdvr_chan_handle_t CreatedChannel(std::uint32_t boardIndex, std::uint32_t chanNum) {
    auto found = g_channels.find({boardIndex, chanNum});
    return found == g_channels.end() ? 0 : found->second;
}

}  // namespace bench

using bench::g_buffer;
using bench::g_channels;
using bench::g_counts;
using bench::g_streamCallback;
using bench::Prepared;

extern "C" {

sdvr_err_t sdvr_set_stream_callback(sdvr_stream_callback_t callback) {
    static const auto next =
        NextSdkCall<sdvr_err_t (*)(sdvr_stream_callback_t)>("sdvr_set_stream_callback");
    const sdvr_err_t code = next(callback);
    if (code == SDVR_ERR_NONE) g_streamCallback = callback;
    return code;
}

sdvr_err_t sdvr_create_chan(const ChannelDefinition* definition, sdvr_chan_handle_t* handle) {
    static const auto next =
        NextSdkCall<sdvr_err_t (*)(const ChannelDefinition*, sdvr_chan_handle_t*)>(
            "sdvr_create_chan");
    const sdvr_err_t code = next(definition, handle);
    if (code == SDVR_ERR_NONE)
        g_channels[{definition->board_index, definition->chan_num}] = *handle;
    return code;
}

uint32_t sdvr_get_board_index(sdvr_chan_handle_t handle) {
    if (!Prepared()) {
        static const auto next =
            NextSdkCall<uint32_t (*)(sdvr_chan_handle_t)>("sdvr_get_board_index");
        return next(handle);
    }
    ++g_counts.boardIndex;
    return bench::BoardIndexOf(handle);
}

uint32_t sdvr_get_chan_num(sdvr_chan_handle_t handle) {
    if (!Prepared()) {
        static const auto next = NextSdkCall<uint32_t (*)(sdvr_chan_handle_t)>("sdvr_get_chan_num");
        return next(handle);
    }
    ++g_counts.chanNum;
    return bench::ChanNumOf(handle);
}

sdvr_err_t sdvr_get_stream_buffer(sdvr_chan_handle_t handle, uint8_t frame_type, uint32_t context,
                                  sdvr_av_buffer_t** buffer) {
    if (!Prepared()) {
        static const auto next =
            NextSdkCall<sdvr_err_t (*)(sdvr_chan_handle_t, uint8_t, uint32_t, sdvr_av_buffer_t**)>(
                "sdvr_get_stream_buffer");
        return next(handle, frame_type, context, buffer);
    }
    if (buffer == nullptr) return SDVR_ERR_INVALID_ARG;
    if (g_buffer.held || frame_type != g_buffer.header.frame_type) {
        ++g_counts.refusals;
        return SDVR_ERR_NO_BUFFER;
    }
    ++g_counts.takes;
    g_buffer.held = true;
    g_buffer.header.chan_handle = handle;
    g_buffer.header.board_index = static_cast<uint8_t>(bench::BoardIndexOf(handle));
    g_buffer.header.chan_num = static_cast<uint8_t>(bench::ChanNumOf(handle));
    g_buffer.header.timestamp += g_buffer.stampStep;
    *buffer = &g_buffer.header;
    return SDVR_ERR_NONE;
}

sdvr_err_t sdvr_av_buf_payload(sdvr_av_buffer_t* buffer, uint8_t** payload, uint32_t* size) {
    if (!Prepared()) {
        static const auto next =
            NextSdkCall<sdvr_err_t (*)(sdvr_av_buffer_t*, uint8_t**, uint32_t*)>(
                "sdvr_av_buf_payload");
        return next(buffer, payload, size);
    }
    if (buffer != &g_buffer.header || !g_buffer.held || payload == nullptr || size == nullptr)
        return SDVR_ERR_INVALID_BUFFER;
    ++g_counts.payloads;
    *payload = g_buffer.payload;
    *size = g_buffer.header.payload_size;
    return SDVR_ERR_NONE;
}

sdvr_err_t sdvr_get_buffer_timestamp(sdvr_av_buffer_t* buffer, uint64_t* timestamp) {
    if (!Prepared()) {
        static const auto next =
            NextSdkCall<sdvr_err_t (*)(sdvr_av_buffer_t*, uint64_t*)>("sdvr_get_buffer_timestamp");
        return next(buffer, timestamp);
    }
    if (buffer != &g_buffer.header || !g_buffer.held || timestamp == nullptr)
        return SDVR_ERR_INVALID_BUFFER;
    ++g_counts.stamps;
    *timestamp = g_buffer.header.timestamp;
    return SDVR_ERR_NONE;
}

sdvr_err_t sdvr_release_av_buffer(sdvr_av_buffer_t* buffer) {
    if (!Prepared()) {
        static const auto next =
            NextSdkCall<sdvr_err_t (*)(sdvr_av_buffer_t*)>("sdvr_release_av_buffer");
        return next(buffer);
    }
    if (buffer != &g_buffer.header || !g_buffer.held) {
        ++g_counts.misuses;
        return SDVR_ERR_INVALID_BUFFER;
    }
    ++g_counts.releases;
    g_buffer.held = false;
    return SDVR_ERR_NONE;
}

}  // extern "C"
