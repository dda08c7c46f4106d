// live_loop_cache.h - the live mode's encoded loops, each encoded once.
//
// The encoded loops of the live mode, each encoded once per key (kind,
// size, rate, group of pictures, quality, picture text and variant) and
// shared by every stream that plays it, also across runs of the SDK.
//
// A request for a key not yet encoded starts its encoding on a detached
// thread of its own and answers at once; the live threads never wait for an
// encoder. The cache holds at most kMaxLoops loops and forgets them all
// when it is full.
#ifndef SDVR_SIM_LIVE_LIVE_LOOP_CACHE_H
#define SDVR_SIM_LIVE_LIVE_LOOP_CACHE_H

#include <future>
#include <memory>
#include <string>

#include "live/live_encoder.h"

namespace sdvr_sim {

struct LoopResult {
    std::shared_ptr<const EncodedLoop> loop;  // null when the encoding failed
    std::string error;
};

// Thread-safe; takes no simulator lock.
std::shared_future<LoopResult> RequestLoop(const LoopKey& key);

// True when the future holds its result.
bool LoopReady(const std::shared_future<LoopResult>& future);

}  // namespace sdvr_sim

#endif  // SDVR_SIM_LIVE_LIVE_LOOP_CACHE_H
