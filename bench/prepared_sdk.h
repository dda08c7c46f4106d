// prepared_sdk.h - the SDK's per-frame calls answered by the benchmark
// program itself, so that a stream benchmark measures the module alone.
//
// The benchmark program defines the six calls the stream path makes
// (sdvr_get_board_index, sdvr_get_chan_num, sdvr_get_stream_buffer,
// sdvr_av_buf_payload, sdvr_get_buffer_timestamp, sdvr_release_av_buffer)
// and exports them: the module that the program loads (CorvanePI.so, with
// dlopen, as a core loads it) binds to these definitions before the
// simulated SDK's. In the Simulated mode each forwards to the simulated SDK
// (the next definition in the process); in the Prepared mode each answers
// at once from one prepared buffer, as a vendor SDK answers from its ring
// of DMA buffers: no lock, no allocation, no journal.
//
// Two more calls are watched on their way to the simulated SDK: the stream
// callback the module registers and the channel handles it is given.
//
// The prepared buffer is handed out once per announcement and must come
// back before it is handed out again; every call is counted, so that a
// benchmark can check that the module really took, read and gave back a
// buffer for every frame it was timed on.
//
// Thread rules: one benchmark thread at a time; not thread-safe.
#ifndef CORVANE_BENCH_PREPARED_SDK_H
#define CORVANE_BENCH_PREPARED_SDK_H

#include <cstdint>

#include "sdvr_sdk.h"

namespace bench {

enum class SdkMode {
    Simulated,  // every call goes to the simulated SDK
    Prepared,   // the six stream calls answer from the prepared buffer
};

void SetSdkMode(SdkMode mode);

// What the Prepared calls were asked, since the last ResetPreparedCounts.
struct PreparedCounts {
    std::uint64_t boardIndex = 0;  // sdvr_get_board_index
    std::uint64_t chanNum = 0;     // sdvr_get_chan_num
    std::uint64_t takes = 0;       // sdvr_get_stream_buffer answered with the buffer
    std::uint64_t refusals = 0;    // sdvr_get_stream_buffer answered SDVR_ERR_NO_BUFFER
    std::uint64_t payloads = 0;    // sdvr_av_buf_payload
    std::uint64_t stamps = 0;      // sdvr_get_buffer_timestamp
    std::uint64_t releases = 0;    // sdvr_release_av_buffer of the buffer handed out
    std::uint64_t misuses = 0;     // a buffer given back twice or never handed out
};
const PreparedCounts& PreparedCallCounts();
void ResetPreparedCounts();

// Prepares the buffer that the next takes hand out: its frame type, its
// payload (the caller keeps the bytes alive and unchanged) and the step by
// which its SDK timestamp grows at every take. A take of another frame
// type is refused.
void PrepareBuffer(std::uint8_t frameType, const std::uint8_t* payload, std::uint32_t size,
                   std::uint64_t stampStep);

// True while the prepared buffer is handed out and not given back.
bool PreparedBufferHeld();

// The stream callback the module registered last (null before).
sdvr_stream_callback_t RegisteredStreamCallback();
// The handle the module was last given for camera chanNum of board
// boardIndex; 0 when none.
sdvr_chan_handle_t CreatedChannel(std::uint32_t boardIndex, std::uint32_t chanNum);

// The handle layout the simulated SDK gives its channels (and that the
// Prepared mode reads back): bits 8 to 15 the board index, bits 0 to 7 the
// channel number.
inline std::uint32_t BoardIndexOf(sdvr_chan_handle_t handle) { return (handle >> 8) & 0xFF; }
inline std::uint32_t ChanNumOf(sdvr_chan_handle_t handle) { return handle & 0xFF; }

}  // namespace bench

#endif  // CORVANE_BENCH_PREPARED_SDK_H
