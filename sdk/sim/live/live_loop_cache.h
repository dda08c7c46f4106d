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
//
// With SDVR_SIM_LOOP_CACHE naming a folder, the loops are also kept there,
// one file per key, and shared by every process that names the same folder:
// a key encoded once (by any of them) is read back instead of encoded
// again. The folder is made when missing; a file that cannot be read, is
// not a loop of its key or is cut short is encoded again and replaced. A
// file is written under a name of the writer's own and renamed into place,
// so a reader never sees half of one. The folder is a cache only: deleting
// it, or any file in it, loses nothing.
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

// The loop file format, exposed for the tests: the key as one line of text
// (every field of LoopKey), and the loop as bytes. ReadLoopFile answers null
// unless the bytes are a whole loop of exactly that key.
std::string LoopKeyText(const LoopKey& key);
std::string LoopFileBytes(const EncodedLoop& loop);
// The name of a key's file in the folder.
std::string LoopFileName(const LoopKey& key);
std::shared_ptr<const EncodedLoop> ReadLoopFile(const std::string& bytes, const LoopKey& key);

}  // namespace sdvr_sim

#endif  // SDVR_SIM_LIVE_LIVE_LOOP_CACHE_H
