#include "live/live_loop_cache.h"

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace sdvr_sim {
namespace {

constexpr size_t kMaxLoops = 1024;

struct Cache {
    std::mutex mutex;
    std::map<LoopKey, std::shared_future<LoopResult>> loops;
};

Cache& TheCache() {
    // Never destroyed: live threads may ask for loops during process exit.
    static auto* cache = new Cache;
    return *cache;
}

}  // namespace

std::shared_future<LoopResult> RequestLoop(const LoopKey& key) {
    Cache& cache = TheCache();
    std::lock_guard lock(cache.mutex);
    if (auto found = cache.loops.find(key); found != cache.loops.end()) return found->second;
    if (cache.loops.size() >= kMaxLoops) cache.loops.clear();
    // A detached thread of its own: nothing waits for it but the future,
    // and it may still run when the process ends.
    auto promise = std::make_shared<std::promise<LoopResult>>();
    std::shared_future<LoopResult> future = promise->get_future().share();
    std::thread([key, promise] {
        LoopResult result;
        result.loop = EncodeLoop(key, &result.error);
        promise->set_value(std::move(result));
    }).detach();
    cache.loops.emplace(key, future);
    return future;
}

bool LoopReady(const std::shared_future<LoopResult>& future) {
    return future.valid() && future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace sdvr_sim
