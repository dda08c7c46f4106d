// frame_buffers.h - FrameBuffers, the reused payload buffers of frames queued for the recorder.
//
// Every frame the recorder takes is copied once, on the posting thread,
// into a packet that the writer thread hands to the muxer and then lets go.
// Left to the C library, each such buffer is a fresh allocation of tens of
// kilobytes made on one thread and freed on another, and the heap's top is
// given back to the kernel and taken again as the queue empties and fills:
// pages faulted in and zeroed for every frame. FrameBuffers keeps the
// buffers that come back and gives them out again, newest first (the ones
// most likely still in the cache), in size classes a quarter of a power of
// two apart, so a buffer is at most a quarter larger than its frame.
//
// What it keeps is bounded (KeepBytes of buffers not in use); a buffer that
// comes back beyond that is freed. Buffers larger than the largest class are
// allocated and freed as they are.
//
// Thread-safe: Copy from any thread, a packet's buffer let go on any thread.
// A packet may outlive the FrameBuffers it came from; the buffers' shared
// state goes with the last of them.
#ifndef CORVANE_HOST_RECORDING_FRAME_BUFFERS_H
#define CORVANE_HOST_RECORDING_FRAME_BUFFERS_H

#include <cstddef>
#include <cstdint>

struct AVPacket;

namespace corvane::host {

class FrameBuffers {
public:
    // Buffers not in use kept for reuse, at most.
    static constexpr std::size_t DefaultKeepBytes = 16u << 20;
    // Frames up to this size get reused buffers.
    static constexpr std::size_t LargestClass = 4u << 20;

    explicit FrameBuffers(std::size_t keepBytes = DefaultKeepBytes);
    ~FrameBuffers();
    FrameBuffers(const FrameBuffers&) = delete;
    FrameBuffers& operator=(const FrameBuffers&) = delete;

    // A new packet holding a copy of size bytes at data (with the zeroed
    // padding libavcodec expects after them); nullptr when out of memory or
    // size is 0 or beyond INT32_MAX. The caller frees it with
    // av_packet_free; its buffer then comes back here.
    AVPacket* Copy(const std::uint8_t* data, std::size_t size);

    // Figures for tests and benchmarks.
    struct Figures {
        std::uint64_t Reused = 0;     // buffers given out again
        std::uint64_t Allocated = 0;  // buffers newly allocated
        std::size_t KeptBytes = 0;    // buffers not in use, kept now
    };
    Figures Counts() const;

    // The size of the buffer a frame of size bytes gets (its class), without
    // the padding; size itself beyond LargestClass.
    static std::size_t ClassBytes(std::size_t size);

private:
    struct Shared;
    Shared* State;
};

}  // namespace corvane::host

#endif  // CORVANE_HOST_RECORDING_FRAME_BUFFERS_H
