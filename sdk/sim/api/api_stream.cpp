// Stream buffers: a delivery announces one buffer of a channel through the
// stream callback; the callback takes it with sdvr_get_stream_buffer, reads
// its payload and timestamp, and gives it back with sdvr_release_av_buffer.
//
// Buffer model:
// - sdvr_sim_deliver_stream makes the buffer (header and a copy of the
//   payload) and keeps it pending while the callback runs. A buffer the
//   callback did not take is dropped when the callback returns. Taking,
//   reading and giving back a buffer allocate nothing, and with the journal
//   off (sdvr_sim_journal_enable) nothing is formatted either.
// - sdvr_get_stream_buffer hands out the pending buffer of that handle and
//   frame type; from then on it is held until sdvr_release_av_buffer. A
//   channel holds at most stream_buffer_count buffers; a delivery beyond
//   that answers SDVR_ERR_NO_BUFFER and runs no callback.
// - A buffer given back twice, or an address never handed out, is
//   SDVR_ERR_INVALID_BUFFER; so is an overlay buffer (api_overlay.cpp). Buffers still held at sdvr_sdk_close are
//   reported there (SDVR_ERR_BUFFER_NOT_RETURNED) and freed.
// A held buffer outlives its channel: it is still read and given back after
// sdvr_destroy_chan.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "model/simulator.h"
#include "model/stream_buffers.h"
#include "sdvr_sdk.h"
#include "sdvr_sim.h"

using sdvr_sim::AvBufferModel;
using sdvr_sim::Call;
using sdvr_sim::CallId;
using sdvr_sim::Simulator;

namespace {

std::string HexText(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

std::string FormatStream(const sdvr_sim_stream_t& s) {
    return "{frame_type=" + std::to_string(s.frame_type) +
           ", context=" + std::to_string(s.context) +
           ", payload_size=" + std::to_string(s.payload_size) +
           ", timestamp=" + std::to_string(s.timestamp) +
           ", motion_value=" + std::to_string(s.motion_value) +
           ", signal_flags=" + HexText(s.signal_flags) + "}";
}

}  // namespace

extern "C" {

// Hands out the pending buffer of the handle whose frame type is
// frame_type; none is SDVR_ERR_NO_BUFFER. A context other than the one the
// callback was given is SDVR_ERR_INVALID_ARG.
SDVR_API sdvr_err_t sdvr_get_stream_buffer(sdvr_chan_handle_t handle, uint8_t frame_type,
                                           uint32_t context, sdvr_av_buffer_t** buffer) {
    Call call(CallId::sdvr_get_stream_buffer);
    call.ArgHex("handle", handle);
    call.Arg("frame_type", frame_type);
    call.Arg("context", context);
    if (!call.ReadyChannel(handle, {buffer})) return call.Finish();
    // This thread's own delivery first, else the oldest pending one.
    AvBufferModel* found = nullptr;
    sdvr_sim::BoardLane& lane = call.lane();
    const uint64_t own = sdvr_sim::CurrentDelivery(lane);
    for (const auto& [address, b] : lane.buffers) {
        if (b->held || b->header.chan_handle != handle || b->header.frame_type != frame_type)
            continue;
        if (b->delivery == own) {
            found = b;
            break;
        }
        if (found == nullptr || b->delivery < found->delivery) found = b;
    }
    if (found == nullptr) return call.Finish(SDVR_ERR_NO_BUFFER);
    if (found->context != context) return call.Finish(SDVR_ERR_INVALID_ARG);
    found->held = true;
    *buffer = &found->header;
    call.OutPointer("buffer", *buffer);
    call.OutNumber("payload_size", found->header.payload_size);
    return call.Finish(SDVR_ERR_NONE);
}

SDVR_API sdvr_err_t sdvr_av_buf_payload(sdvr_av_buffer_t* buffer, uint8_t** payload,
                                        uint32_t* size) {
    Call call(CallId::sdvr_av_buf_payload);
    call.ArgPointer("buffer", buffer);
    if (!call.ReadyBuffer(buffer, {buffer, payload, size})) return call.Finish();
    AvBufferModel& b = call.buffer();
    *payload = b.payload.data();
    *size = b.header.payload_size;
    call.OutNumber("size", *size);
    return call.Finish(SDVR_ERR_NONE);
}

SDVR_API sdvr_err_t sdvr_get_buffer_timestamp(sdvr_av_buffer_t* buffer, uint64_t* timestamp) {
    Call call(CallId::sdvr_get_buffer_timestamp);
    call.ArgPointer("buffer", buffer);
    if (!call.ReadyBuffer(buffer, {buffer, timestamp})) return call.Finish();
    *timestamp = call.buffer().header.timestamp;
    call.OutNumber("timestamp", *timestamp);
    return call.Finish(SDVR_ERR_NONE);
}

SDVR_API sdvr_err_t sdvr_release_av_buffer(sdvr_av_buffer_t* buffer) {
    Call call(CallId::sdvr_release_av_buffer);
    call.ArgPointer("buffer", buffer);
    if (!call.ReadyBuffer(buffer, {buffer})) return call.Finish();
    // An overlay buffer goes back through sdvr_send_video_overlay only.
    if (call.buffer().overlay_handle != 0) return call.Finish(SDVR_ERR_INVALID_BUFFER);
    call.lane().buffers.erase(buffer);
    sdvr_sim::FreeBuffer(call.lane(), &call.buffer());
    return call.Finish(SDVR_ERR_NONE);
}

SDVR_API sdvr_err_t sdvr_sim_deliver_stream(sdvr_chan_handle_t handle,
                                            const sdvr_sim_stream_t* stream) {
    if (stream == nullptr || (stream->payload == nullptr && stream->payload_size != 0))
        return SDVR_ERR_INVALID_ARG;
    auto& sim = Simulator::Get();
    sdvr_err_t code = SDVR_ERR_NONE;
    sdvr_stream_callback_t callback = nullptr;
    uint64_t delivery = 0;
    const sdvr_av_buffer_t* pending = nullptr;
    {
        // The model lock and the lane of the handle's board, as a call on
        // the channel.
        sdvr_sim::SimLocks locks;
        locks.LockModel();
        locks.LockBoard((handle >> 8) & 0xFF);
        callback = sim.stream_callback.load();
        if (!sim.open) {
            code = SDVR_ERR_SDK_NOT_INIT;
        } else if (callback == nullptr) {
            code = SDVR_ERR_SIM_NO_CALLBACK;
        } else if (stream->payload_size > sim.model->stream_buffer_size) {
            code = SDVR_ERR_INVALID_ARG;
        } else if (sim.model->channels.count(handle) != 0) {
            code = sdvr_sim::OfferStreamBuffer(sim, handle, *stream, &delivery, &pending);
        }
        // A handle that is no live channel still reaches the callback, with
        // nothing to take: a test sees how the callback treats it.
    }
    if (sim.journal.On())
        sim.journal.Write("sim: deliver_stream(handle=" + HexText(handle) +
                          ", stream=" + FormatStream(*stream) + ") = " + std::to_string(code));
    if (code != SDVR_ERR_NONE) return code;
    // The callback runs with no simulator lock held: it calls the SDK.
    const bool dropped = sdvr_sim::RunStreamCallback(sim, callback, handle, stream->frame_type,
                                                     stream->context, delivery, pending);
    if (dropped && sim.journal.On())
        sim.journal.Write("sim: deliver_stream: buffer not taken (handle=" + HexText(handle) + ")");
    return SDVR_ERR_NONE;
}

SDVR_API uint32_t sdvr_sim_held_buffers(void) {
    auto& sim = Simulator::Get();
    sdvr_sim::SimLocks locks;
    locks.LockAll();
    uint32_t held = 0;
    if (sim.model)
        for (const sdvr_sim::BoardLane& lane : sim.lanes)
            for (const auto& [address, buffer] : lane.buffers)
                if (buffer->held) ++held;
    return held;
}

}  // extern "C"
