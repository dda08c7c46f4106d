#include "model/stream_buffers.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace sdvr_sim {
namespace {

// Buffers are made this many at a time, in blocks of one board.
constexpr std::size_t kBlockBuffers = 256;
// Blocks over all boards: 4 Mi buffers. A delivery beyond it finds no buffer.
constexpr std::size_t kMaxBlocks = 16384;
// A given-back buffer keeps a payload of up to this size for its next use.
constexpr std::size_t kKeptPayload = 256 * 1024;

struct Block {
    uint32_t board = 0;
    std::array<AvBufferModel, kBlockBuffers> buffers;
};

// Every block ever made, in the order made; published by count, never
// removed, so that a lookup reads it without a lock.
struct BlockTable {
    std::mutex mutex;  // for adding
    std::array<std::atomic<Block*>, kMaxBlocks> blocks{};
    std::atomic<std::size_t> count{0};
};

BlockTable& Blocks() {
    // Never destroyed: buffers may be looked at from threads that outlive
    // static destruction at process exit.
    static auto* table = new BlockTable;
    return *table;
}

}  // namespace

std::optional<uint32_t> BufferBoard(const void* address) {
    BlockTable& table = Blocks();
    const auto at = reinterpret_cast<uintptr_t>(address);
    const std::size_t count = table.count.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < count; ++i) {
        const Block* block = table.blocks[i].load(std::memory_order_acquire);
        const auto first = reinterpret_cast<uintptr_t>(block->buffers.data());
        const auto end = reinterpret_cast<uintptr_t>(block->buffers.data() + kBlockBuffers);
        if (at < first || at >= end) continue;
        const std::size_t index = (at - first) / sizeof(AvBufferModel);
        if (reinterpret_cast<uintptr_t>(&block->buffers[index].header) != at) return std::nullopt;
        return block->board;
    }
    return std::nullopt;
}

AvBufferModel* MakeBuffer(uint32_t board) {
    BoardLane& lane = Simulator::Get().lane(board);
    if (lane.spare.empty()) {
        BlockTable& table = Blocks();
        std::lock_guard lock(table.mutex);
        const std::size_t count = table.count.load(std::memory_order_relaxed);
        if (count == kMaxBlocks) return nullptr;
        auto* block = new Block;
        block->board = board;
        lane.spare.reserve(lane.spare.size() + kBlockBuffers);
        for (auto it = block->buffers.rbegin(); it != block->buffers.rend(); ++it)
            lane.spare.push_back(&*it);
        table.blocks[count].store(block, std::memory_order_release);
        table.count.store(count + 1, std::memory_order_release);
    }
    AvBufferModel* buffer = lane.spare.back();
    lane.spare.pop_back();
    return buffer;
}

void FreeBuffer(BoardLane& lane, AvBufferModel* buffer) {
    std::vector<uint8_t> payload = std::move(buffer->payload);
    *buffer = AvBufferModel{};
    if (payload.capacity() <= kKeptPayload) {
        payload.clear();
        buffer->payload = std::move(payload);
    }
    lane.spare.push_back(buffer);
}

uint64_t CurrentDelivery(const BoardLane& lane) {
    // Kept in the lane by thread, not in a thread_local: the library is
    // often loaded with dlopen, and ThreadSanitizer does not follow the
    // dynamic thread-local blocks of such a library from one thread to the
    // next.
    auto found = lane.thread_deliveries.find(std::this_thread::get_id());
    return found == lane.thread_deliveries.end() ? 0 : found->second;
}

uint32_t HeldByChannel(const BoardLane& lane, sdvr_chan_handle_t handle) {
    uint32_t held = 0;
    for (const auto& [address, buffer] : lane.buffers)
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
    const uint32_t board = found->second.board_index;
    BoardLane& lane = sim.lane(board);
    if (HeldByChannel(lane, handle) >= model.stream_buffer_count) return SDVR_ERR_NO_BUFFER;
    AvBufferModel* b = MakeBuffer(board);
    if (b == nullptr) return SDVR_ERR_NO_BUFFER;
    b->header.chan_handle = handle;
    b->header.payload_size = stream.payload_size;
    b->header.frame_type = stream.frame_type;
    b->header.board_index = static_cast<uint8_t>(board);
    b->header.chan_num = static_cast<uint8_t>(found->second.chan_num);
    b->header.motion_value = stream.motion_value;
    b->header.signal_flags = stream.signal_flags;
    b->header.timestamp = stream.timestamp;
    // One byte at least, so that the payload address is never null.
    const auto* bytes = static_cast<const uint8_t*>(stream.payload);
    if (stream.payload_size != 0)
        b->payload.assign(bytes, bytes + stream.payload_size);
    else
        b->payload.assign(1, 0);
    b->context = stream.context;
    *delivery = sim.next_delivery.fetch_add(1, std::memory_order_relaxed);
    b->delivery = *delivery;
    *pending = &b->header;
    lane.buffers.emplace(*pending, b);
    return SDVR_ERR_NONE;
}

uint64_t BeginDelivery(BoardLane& lane, uint64_t delivery) {
    const auto self = std::this_thread::get_id();
    const uint64_t outer = CurrentDelivery(lane);
    lane.thread_deliveries[self] = delivery;
    return outer;
}

bool EndDelivery(Simulator& sim, BoardLane& lane, uint64_t outer, uint64_t delivery,
                 const sdvr_av_buffer_t* pending) {
    const auto self = std::this_thread::get_id();
    if (outer != 0)
        lane.thread_deliveries[self] = outer;
    else
        lane.thread_deliveries.erase(self);
    if (delivery == 0 || pending == nullptr || !sim.model) return false;
    // The SDK may have been closed meanwhile; the address may have been
    // given back and made again by another delivery.
    auto found = lane.buffers.find(pending);
    if (found == lane.buffers.end() || found->second->held || found->second->delivery != delivery)
        return false;
    AvBufferModel* buffer = found->second;
    lane.buffers.erase(found);
    FreeBuffer(lane, buffer);
    return true;
}

bool RunStreamCallback(Simulator& sim, sdvr_stream_callback_t callback, sdvr_chan_handle_t handle,
                       uint8_t frame_type, uint32_t context, uint64_t delivery,
                       const sdvr_av_buffer_t* pending) {
    BoardLane& lane = sim.lane((handle >> 8) & 0xFF);
    uint64_t outer = 0;
    {
        std::lock_guard lock(lane.mutex);
        outer = BeginDelivery(lane, delivery);
    }
    callback(handle, frame_type, context);
    std::lock_guard lock(lane.mutex);
    return EndDelivery(sim, lane, outer, delivery, pending);
}

}  // namespace sdvr_sim
