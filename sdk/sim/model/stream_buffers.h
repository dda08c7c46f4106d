// stream_buffers.h - the making of stream buffers and the stream callback's run.
//
// The making of stream buffers and the run of the stream callback, shared by
// the control interface's one-buffer delivery and the live mode's threads,
// and the store the buffers come from.
//
// A delivery first offers a buffer (under its board's lock): it becomes
// pending for the delivery's number. The callback then runs with no lock
// held; a take on that thread gets that delivery's buffer first. When the
// callback returns, a buffer it did not take is dropped.
//
// Buffers are made in blocks that belong to one board index and are never
// freed: a given-back buffer is made again by a later delivery of the same
// board. So the board of any address (one handed out, one given back, or
// one the SDK never made) is found without a lock and without reading the
// caller's bytes, and a per-buffer call takes only that board's lock.
#ifndef SDVR_SIM_MODEL_STREAM_BUFFERS_H
#define SDVR_SIM_MODEL_STREAM_BUFFERS_H

#include <cstdint>
#include <optional>

#include "model/simulator.h"
#include "sdvr_sim.h"

namespace sdvr_sim {

// The board index whose blocks hold the address, if any. No lock needed.
std::optional<uint32_t> BufferBoard(const void* address);

// REQUIRES: the board's lane locked. A fresh buffer of the board (header
// and fields zero, payload empty); null when no more can be made. Not in
// lane.buffers yet.
AvBufferModel* MakeBuffer(uint32_t board);
// REQUIRES: the lane locked. Gives a buffer (already out of lane.buffers)
// back to the lane's spares.
void FreeBuffer(BoardLane& lane, AvBufferModel* buffer);

// REQUIRES: the lane of the channel's board locked (alone or with the model
// lock), the SDK open. Makes the pending buffer of a live channel. On
// success answers SDVR_ERR_NONE, *delivery its number and *pending its
// address; SDVR_ERR_NO_BUFFER while the channel holds stream_buffer_count
// buffers; SDVR_ERR_INVALID_ARG for a payload above stream_buffer_size.
sdvr_err_t OfferStreamBuffer(Simulator& sim, sdvr_chan_handle_t handle,
                             const sdvr_sim_stream_t& stream, uint64_t* delivery,
                             const sdvr_av_buffer_t** pending);

// REQUIRES: the lane locked. Marks the calling thread as running the
// delivery's callback; answers the delivery it ran before (0: none), for
// EndDelivery.
uint64_t BeginDelivery(BoardLane& lane, uint64_t delivery);
// REQUIRES: the lane locked. Ends what BeginDelivery began and drops the
// delivery's buffer when the callback did not take it. True when the
// buffer was dropped.
bool EndDelivery(Simulator& sim, BoardLane& lane, uint64_t outer, uint64_t delivery,
                 const sdvr_av_buffer_t* pending);

// REQUIRES: no simulator lock held. Runs the callback for the delivery
// (0 and null: nothing to take) between BeginDelivery and EndDelivery on
// the lane of the handle's board. True when the buffer was dropped.
bool RunStreamCallback(Simulator& sim, sdvr_stream_callback_t callback, sdvr_chan_handle_t handle,
                       uint8_t frame_type, uint32_t context, uint64_t delivery,
                       const sdvr_av_buffer_t* pending);

// REQUIRES: the lane locked. The delivery whose callback the calling thread
// runs; 0 when none.
uint64_t CurrentDelivery(const BoardLane& lane);

// REQUIRES: the lane locked. Stream buffers of the handle taken and not
// given back.
uint32_t HeldByChannel(const BoardLane& lane, sdvr_chan_handle_t handle);

}  // namespace sdvr_sim

#endif  // SDVR_SIM_MODEL_STREAM_BUFFERS_H
