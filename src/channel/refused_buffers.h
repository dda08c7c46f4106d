// refused_buffers.h - RefusedBuffers, the stream buffers of one input that
// the SDK would not take back, kept until it does.
//
// A buffer whose sdvr_release_av_buffer failed is still the module's: the
// SDK counts it against the channel's few stream buffers, and a channel
// whose buffers are all held gets no more frames. So a refused buffer is
// kept here and offered again, on the channel's next frame and on every
// service pass of its board (a channel with every buffer held has no next
// frame), and a last time when the input is destroyed, until the SDK takes
// it.
//
// An episode is the time from the first refusal while nothing is kept to
// the moment the last kept buffer went back. Its first refusal is logged
// once, at level 75, with the SDK's text; its end at level 0 (standard
// output) with its count. Refusals and episodes are counted for the input's
// lifetime.
//
// Thread rules: Keep runs on a stream thread, Retry on a stream thread or a
// core thread (the service pass, the input's destructor), at the same time.
// The lock here is a leaf: it guards the kept list only and is never held
// across an SDK call, a log line or the core's callback. Pending is one
// relaxed load, so that the path of every frame pays nothing else while
// nothing is kept; the list allocates only when a release is refused.
#ifndef CORVANE_CHANNEL_REFUSED_BUFFERS_H
#define CORVANE_CHANNEL_REFUSED_BUFFERS_H

#include <atomic>
#include <cstdint>
#include <vector>

#include "port/mutex.h"
#include "sdvr_sdk.h"

class RefusedBuffers {
public:
    // The board index and channel number that the log lines name.
    RefusedBuffers(std::uint8_t boardIndex, std::uint8_t channelNumber)
        : BoardIndex_(boardIndex), ChannelNumber_(channelNumber) {}
    RefusedBuffers(const RefusedBuffers&) = delete;
    RefusedBuffers& operator=(const RefusedBuffers&) = delete;

    // True while a refused buffer waits to be given back.
    bool Pending() const { return Kept_.load(std::memory_order_relaxed) != 0; }

    // The SDK refused to take buffer back with code: keeps it; the first
    // refusal of an episode is logged.
    void Keep(sdvr_av_buffer_t* buffer, sdvr_err_t code) EXCLUDES(Lock_);

    // Offers every kept buffer to the SDK again; those it refuses stay kept.
    // Returns how many are still kept. The end of an episode is logged.
    std::uint32_t Retry() EXCLUDES(Lock_);

    // Counts since the input was made.
    std::uint64_t Refusals() const { return Refusals_.load(std::memory_order_relaxed); }
    std::uint64_t Episodes() const { return Episodes_.load(std::memory_order_relaxed); }
    std::uint32_t Kept() const { return Kept_.load(std::memory_order_relaxed); }

private:
    const std::uint8_t BoardIndex_;
    const std::uint8_t ChannelNumber_;
    Mutex Lock_;
    std::vector<sdvr_av_buffer_t*> Buffers_ GUARDED_BY(Lock_);
    // Refusals of the episode in progress.
    std::uint64_t EpisodeRefusals_ GUARDED_BY(Lock_) = 0;
    // True while a Retry has the list out of the lock.
    bool Retrying_ GUARDED_BY(Lock_) = false;
    std::atomic<std::uint32_t> Kept_{0};
    std::atomic<std::uint64_t> Refusals_{0};
    std::atomic<std::uint64_t> Episodes_{0};
};

#endif  // CORVANE_CHANNEL_REFUSED_BUFFERS_H
