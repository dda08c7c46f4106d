/*
 * Keeps the buffers the SDK refused and offers them again. Keep appends to the list and may open
 * an episode; Retry takes the whole list out, offers it unlocked, then merges what is left with
 * what Keep added meanwhile. Kept_ also counts the buffers a Retry has out, so an episode cannot
 * end while they are undecided.
 */
#include "channel/refused_buffers.h"

#include <utility>

#include "base/log_message.h"
#include "base/sdk_error.h"

void RefusedBuffers::Keep(sdvr_av_buffer_t* buffer, sdvr_err_t code) {
    bool opens = false;
    {
        MutexLock lock(Lock_);
        // Buffers_ being empty would not do as the test: it is also empty while a Retry has the
        // list out.
        opens = Kept_.load(std::memory_order_relaxed) == 0;
        if (opens) EpisodeRefusals_ = 0;
        Buffers_.push_back(buffer);
        ++EpisodeRefusals_;
        // A separate load and store lose no update because Kept_ is written only under Lock_; it
        // is atomic for the readers that take no lock.
        Kept_.store(Kept_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    Refusals_.fetch_add(1, std::memory_order_relaxed);
    if (!opens) return;
    Episodes_.fetch_add(1, std::memory_order_relaxed);
    LogMessage(LogError, "board %u release buffer channel %u error %s",
               static_cast<unsigned>(BoardIndex_), static_cast<unsigned>(ChannelNumber_),
               SdkErrorText(code));
}

std::uint32_t RefusedBuffers::Retry() {
    std::vector<sdvr_av_buffer_t*> offered;
    {
        MutexLock lock(Lock_);
        // One retry at a time; the other caller leaves the list to it.
        if (Retrying_ || Buffers_.empty()) return Kept_.load(std::memory_order_relaxed);
        Retrying_ = true;
        offered.swap(Buffers_);
    }
    // Given back oldest first, outside the lock: the SDK may wait for its
    // own threads, and those may be delivering into Keep.
    std::vector<sdvr_av_buffer_t*> refused;
    std::uint32_t returned = 0;
    for (sdvr_av_buffer_t* buffer : offered) {
        if (sdvr_release_av_buffer(buffer) == SDVR_ERR_NONE) {
            ++returned;
        } else {
            refused.push_back(buffer);
        }
    }
    if (!refused.empty()) Refusals_.fetch_add(refused.size(), std::memory_order_relaxed);
    const std::size_t refusedAgain = refused.size();
    std::uint32_t kept = 0;
    std::uint64_t episodeRefusals = 0;
    bool closes = false;
    {
        MutexLock lock(Lock_);
        Retrying_ = false;
        // Those refused again go first: they are the oldest.
        refused.insert(refused.end(), Buffers_.begin(), Buffers_.end());
        Buffers_ = std::move(refused);
        EpisodeRefusals_ += refusedAgain;
        // Kept_ is read afresh since Keep may have raised it during the offers: 3 offered, 2
        // returned and 1 added gives 4 - 2 = 2.
        kept = Kept_.load(std::memory_order_relaxed) - returned;
        Kept_.store(kept, std::memory_order_relaxed);
        closes = kept == 0;
        // Copied under the lock, as a Keep right after it may start a new episode and reset the
        // count.
        episodeRefusals = EpisodeRefusals_;
    }
    if (closes)
        LogMessage(LogDebug,
                   "board %u channel %u: every refused buffer given back (%llu refused releases)",
                   static_cast<unsigned>(BoardIndex_), static_cast<unsigned>(ChannelNumber_),
                   static_cast<unsigned long long>(episodeRefusals));
    return kept;
}
