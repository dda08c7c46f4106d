// stream_buffers.h - the making of stream buffers and the stream callback's run.
//
// The making of stream buffers and the run of the stream callback, shared by
// the control interface's one-buffer delivery and the live mode's threads.
//
// A delivery first offers a buffer (under the simulator lock): it becomes
// pending for the delivery's number. The callback then runs with no lock
// held; a take on that thread gets that delivery's buffer first. When the
// callback returns, a buffer it did not take is dropped.
#ifndef SDVR_SIM_MODEL_STREAM_BUFFERS_H
#define SDVR_SIM_MODEL_STREAM_BUFFERS_H

#include <cstdint>

#include "model/simulator.h"
#include "sdvr_sim.h"

namespace sdvr_sim {

// REQUIRES: sim.mutex held, the SDK open. Makes the pending buffer of a
// live channel. On success answers SDVR_ERR_NONE, *delivery its number and
// *pending its address;
// SDVR_ERR_NO_BUFFER while the channel holds stream_buffer_count buffers;
// SDVR_ERR_INVALID_ARG for a payload above stream_buffer_size.
sdvr_err_t OfferStreamBuffer(Simulator& sim, sdvr_chan_handle_t handle,
                             const sdvr_sim_stream_t& stream, uint64_t* delivery,
                             const sdvr_av_buffer_t** pending);

// REQUIRES: no simulator lock held. Runs the callback for the delivery
// (0 and null: nothing to take) and drops its buffer when the callback did
// not take it. True when the buffer was dropped.
bool RunStreamCallback(Simulator& sim, sdvr_stream_callback_t callback, sdvr_chan_handle_t handle,
                       uint8_t frame_type, uint32_t context, uint64_t delivery,
                       const sdvr_av_buffer_t* pending);

// REQUIRES: sim.mutex held. The delivery whose callback the calling thread
// runs; 0 when none.
uint64_t CurrentDelivery(const Simulator& sim);

// REQUIRES: sim.mutex held. Buffers of the handle taken and not given back.
uint32_t HeldByChannel(const SdkModel& model, sdvr_chan_handle_t handle);

}  // namespace sdvr_sim

#endif  // SDVR_SIM_MODEL_STREAM_BUFFERS_H
