#include "model/stream_buffers.h"

#include <algorithm>
#include <memory>
#include <thread>

namespace sdvr_sim {

// The delivery the calling thread is running the callback of, if any: its
// buffer is the one a take on this thread gets first, so that deliveries
// on several threads each hand their callback their own buffer. (Kept in
// the simulator by thread, not in a thread_local: the library is often
// loaded with dlopen, and ThreadSanitizer does not follow the dynamic
// thread-local blocks of such a library from one thread to the next.)
uint64_t CurrentDelivery(const Simulator& sim) {
    auto found = sim.thread_deliveries.find(std::this_thread::get_id());
    return found == sim.thread_deliveries.end() ? 0 : found->second;
}

uint32_t HeldByChannel(const SdkModel& model, sdvr_chan_handle_t handle) {
    uint32_t held = 0;
    for (const auto& [address, buffer] : model.stream_buffers)
        if (buffer->held && buffer->overlay_handle == 0 && buffer->header.chan_handle == handle)
            ++held;
    return held;
}

sdvr_err_t OfferStreamBuffer(Simulator& sim, sdvr_chan_handle_t handle,
                             const sdvr_sim_stream_t& stream, uint64_t* delivery,
                             const sdvr_av_buffer_t** pending) {
    SdkModel& model = *sim.model;
    if (stream.payload_size > model.stream_buffer_size) return SDVR_ERR_INVALID_ARG;
    auto found = model.channels.find(handle);
    if (found == model.channels.end()) return SDVR_ERR_INVALID_HANDLE;
    if (HeldByChannel(model, handle) >= model.stream_buffer_count) return SDVR_ERR_NO_BUFFER;
    auto b = std::make_shared<AvBufferModel>();
    b->header.chan_handle = handle;
    b->header.payload_size = stream.payload_size;
    b->header.frame_type = stream.frame_type;
    b->header.board_index = static_cast<uint8_t>(found->second.board_index);
    b->header.chan_num = static_cast<uint8_t>(found->second.chan_num);
    b->header.motion_value = stream.motion_value;
    b->header.signal_flags = stream.signal_flags;
    b->header.timestamp = stream.timestamp;
    // One byte at least, so that the payload address is never null.
    b->payload.resize(stream.payload_size == 0 ? 1 : stream.payload_size);
    const auto* bytes = static_cast<const uint8_t*>(stream.payload);
    if (stream.payload_size != 0) std::copy(bytes, bytes + stream.payload_size, b->payload.begin());
    b->context = stream.context;
    *delivery = model.next_delivery++;
    b->delivery = *delivery;
    *pending = &b->header;
    model.stream_buffers.emplace(*pending, std::move(b));
    return SDVR_ERR_NONE;
}

bool RunStreamCallback(Simulator& sim, sdvr_stream_callback_t callback, sdvr_chan_handle_t handle,
                       uint8_t frame_type, uint32_t context, uint64_t delivery,
                       const sdvr_av_buffer_t* pending) {
    const auto self = std::this_thread::get_id();
    uint64_t outer = 0;
    {
        std::lock_guard lock(sim.mutex);
        outer = CurrentDelivery(sim);
        sim.thread_deliveries[self] = delivery;
    }
    callback(handle, frame_type, context);
    std::lock_guard lock(sim.mutex);
    if (outer != 0)
        sim.thread_deliveries[self] = outer;
    else
        sim.thread_deliveries.erase(self);
    if (delivery == 0 || pending == nullptr || !sim.model) return false;
    // The model may have been closed or replaced meanwhile; the address may
    // have been given back and made again by another delivery.
    auto found = sim.model->stream_buffers.find(pending);
    if (found == sim.model->stream_buffers.end() || found->second->held ||
        found->second->delivery != delivery)
        return false;
    sim.model->stream_buffers.erase(found);
    return true;
}

}  // namespace sdvr_sim
