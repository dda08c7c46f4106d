#include "live/live_engine.h"

#include <algorithm>
#include <vector>

#include "model/simulator.h"

namespace sdvr_sim {

LiveEngine& LiveEngine::Get() {
    // Never destroyed, as the simulator itself.
    static auto* engine = new LiveEngine;
    return *engine;
}

// The run of the calling thread, found by its thread id (not kept in a
// thread_local: see CurrentDelivery in stream_buffers.cpp).
LiveBoardRun* LiveEngine::CurrentRun() const {
    const auto self = std::this_thread::get_id();
    for (const auto& [board, run] : runs_)
        if (run->thread_id.load() == self) return run.get();
    return nullptr;
}

namespace {

// The body of a thread of the pool: takes the run due first, runs a step of
// it under its board's lock, and puts it back for its next step. One idle
// thread (the leader) sleeps until the first run is due; the others sleep
// until they are handed the lead, so that a due run wakes one thread, not
// every idle one. Runs due within kPoolSlack of each other are taken on
// one wake-up (each buffer keeps its own time in its stamp).
void RunPoolThread(std::shared_ptr<LivePool> pool) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kPoolSlack = std::chrono::milliseconds(4);
    const auto self = std::this_thread::get_id();
    std::unique_lock pool_lock(pool->mutex);
    while (!pool->stop) {
        if (pool->leader) {
            pool->follow.wait(pool_lock);
            continue;
        }
        if (pool->queue.empty() || pool->queue.begin()->first > Clock::now() + kPoolSlack) {
            pool->leader = true;
            if (pool->queue.empty()) {
                pool->lead.wait(pool_lock);
            } else {
                // A copy: the queue's entry may go while the thread sleeps.
                const Clock::time_point due = pool->queue.begin()->first;
                pool->lead.wait_until(pool_lock, due);
            }
            pool->leader = false;
            continue;
        }
        // Of the runs due now, the first of a board no other thread of the
        // pool is on (else the first): two threads meeting on one board's
        // lock wait for each other.
        auto first = pool->queue.begin();
        const auto horizon = Clock::now() + kPoolSlack;
        for (auto it = first; it != pool->queue.end() && it->first <= horizon; ++it) {
            if (pool->busy[it->second->board % kLanes] == 0) {
                first = it;
                break;
            }
        }
        std::shared_ptr<LiveBoardRun> run = std::move(first->second);
        pool->queue.erase(first);
        run->queued = false;
        const uint32_t lane = run->board % kLanes;
        ++pool->busy[lane];
        // Another idle thread takes the lead meanwhile.
        pool->follow.notify_one();
        pool_lock.unlock();
        std::optional<Clock::time_point> next;
        {
            std::unique_lock lock(Simulator::Get().lane(run->board).mutex);
            if (!run->done) {
                run->thread_id.store(self);
                next = StepLiveRun(*run, lock);
                run->thread_id.store(std::thread::id{});
            }
        }
        pool_lock.lock();
        --pool->busy[lane];
        if (!next) continue;  // over: its stopper (if any) sees it done
        // A run asked to end takes its last step at once.
        if (run->stopping.load()) next = Clock::now();
        run->queued = true;
        const bool earliest = pool->queue.empty() || *next < pool->queue.begin()->first;
        pool->queue.emplace(*next, std::move(run));
        // The leader sleeps until the old first run: wake it for this one.
        if (earliest) pool->lead.notify_one();
    }
}

}  // namespace

void LiveEngine::StartBoards(SimLocks& locks) {
    Simulator& sim = Simulator::Get();
    if (!sim.open || !sim.model || !sim.model->live) return;
    for (uint32_t i = 0; i < sim.model->boards.size(); ++i) {
        if (!sim.model->boards[i].connected) continue;
        // Threads that ended on their own (their board was replaced) are joined first.
        const auto [first, last] = runs_.equal_range(i);
        bool ended = false;
        for (auto it = first; it != last; ++it) ended = ended || it->second->done;
        if (ended) StopBoard(locks, i);
        if (runs_.count(i) != 0) continue;

        auto shared = std::make_shared<LiveBoardShared>();
        shared->origin = std::chrono::steady_clock::now();
        // (lane, lanes, events) of each thread of the board.
        struct Role {
            uint32_t lane, lanes;
            bool events;
        };
        std::vector<Role> roles;
        const uint32_t cameras = std::max<uint32_t>(1, sim.model->boards[i].num_cameras);
        switch (sim.model->delivery) {
        case SdkModel::Delivery::kBoard:
            roles.push_back({0, 1, true});
            break;
        case SdkModel::Delivery::kChannel:
            roles.push_back({0, 0, true});
            for (uint32_t c = 0; c < cameras; ++c) roles.push_back({c, cameras, false});
            break;
        case SdkModel::Delivery::kPool:
            // The events on a thread of the board's own; each camera a run
            // of the pool's.
            roles.push_back({0, 0, true});
            for (uint32_t c = 0; c < cameras; ++c) roles.push_back({c, cameras, false});
            break;
        }
        const bool pooled = sim.model->delivery == SdkModel::Delivery::kPool;
        if (pooled && !pool_) {
            pool_ = std::make_shared<LivePool>();
            const uint32_t n = std::clamp<uint32_t>(sim.model->delivery_threads, 1, 64);
            for (uint32_t k = 0; k < n; ++k) {
                pool_->threads.emplace_back(RunPoolThread, pool_);
                pool_->ids.push_back(pool_->threads.back().get_id());
            }
        }
        for (const Role& role : roles) {
            auto run = std::make_shared<LiveBoardRun>();
            run->board = i;
            run->lane = role.lane;
            run->lanes = role.lanes;
            run->events = role.events;
            run->shared = shared;
            run->stats = &stats_[i];
            if (pooled && !role.events) {
                run->pooled = true;
                std::lock_guard pool_lock(pool_->mutex);
                run->queued = true;
                pool_->queue.emplace(std::chrono::steady_clock::now(), run);
                pool_->lead.notify_one();
                pool_->follow.notify_one();
            } else {
                run->thread = std::thread(RunLiveBoard, run);
                run->thread_id.store(run->thread.get_id());
            }
            runs_.emplace(i, std::move(run));
        }
    }
}

template <class Idle>
void LiveEngine::WaitBoard(SimLocks& locks, uint32_t board, Idle idle) {
    BoardLane& lane = Simulator::Get().lane(board);
    while (!idle()) {
        ++lane.idle_waiters;
        locks.Suspend();
        {
            std::unique_lock lock(lane.mutex);
            lane.changed.wait(lock, idle);
            --lane.idle_waiters;
        }
        locks.Resume();
    }
}

void LiveEngine::StopRun(SimLocks& locks, const std::shared_ptr<LiveBoardRun>& run) {
    run->stop = true;
    run->stopping.store(true);
    Simulator::Get().lane(run->board).changed.notify_all();
    if (run->pooled) {
        // Waiting in the queue: it ends here. Taken by a pool thread (a
        // step runs, or is about to): it ends at that step, or at the next
        // once its callback returns, when called from it.
        if (pool_) {
            std::lock_guard pool_lock(pool_->mutex);
            if (run->queued) {
                for (auto it = pool_->queue.begin(); it != pool_->queue.end(); ++it) {
                    if (it->second != run) continue;
                    pool_->queue.erase(it);
                    break;
                }
                run->queued = false;
                run->done = true;
            }
        }
        if (run.get() != CurrentRun()) WaitBoard(locks, run->board, [&] { return run->done; });
        return;
    }
    if (run.get() == CurrentRun()) {
        // Called from the thread's own callback: it ends when the callback returns.
        if (!run->joining) {
            run->joining = true;
            run->thread.detach();
        }
        return;
    }
    if (run->joining) {
        WaitBoard(locks, run->board, [&] { return run->done; });
        return;
    }
    run->joining = true;
    locks.Suspend();
    run->thread.join();
    locks.Resume();
}

void LiveEngine::StopBoard(SimLocks& locks, uint32_t board) {
    // Taken out of the table first: StopRun gives back the locks.
    std::vector<std::shared_ptr<LiveBoardRun>> runs;
    const auto [first, last] = runs_.equal_range(board);
    for (auto it = first; it != last; ++it) {
        it->second->stop = true;
        runs.push_back(it->second);
    }
    if (runs.empty()) return;
    // The calling thread's own run (when it is one of them) stays in the
    // table until the others ended, so that CurrentRun still finds it.
    for (const auto& run : runs)
        if (run.get() != CurrentRun()) StopRun(locks, run);
    for (const auto& run : runs)
        if (run.get() == CurrentRun()) StopRun(locks, run);
    for (auto it = runs_.begin(); it != runs_.end();) {
        if (std::find(runs.begin(), runs.end(), it->second) != runs.end())
            it = runs_.erase(it);
        else
            ++it;
    }
}

void LiveEngine::StopAll(SimLocks& locks) {
    while (!runs_.empty()) {
        // StopBoard gives back the locks: take the first board afresh each time.
        const uint32_t board = runs_.begin()->first;
        StopBoard(locks, board);
        runs_.erase(board);
    }
    StopPool(locks);
}

void LiveEngine::StopPool(SimLocks& locks) {
    if (!pool_) return;
    std::shared_ptr<LivePool> pool = std::move(pool_);
    {
        std::lock_guard pool_lock(pool->mutex);
        pool->stop = true;
        pool->queue.clear();
    }
    pool->lead.notify_all();
    pool->follow.notify_all();
    const auto self = std::this_thread::get_id();
    locks.Suspend();
    for (std::size_t k = 0; k < pool->threads.size(); ++k) {
        // Called from a callback the pool runs: that thread ends when it returns.
        if (pool->ids[k] == self)
            pool->threads[k].detach();
        else
            pool->threads[k].join();
    }
    locks.Resume();
}

void LiveEngine::WaitChannelIdle(SimLocks& locks, sdvr_chan_handle_t handle) {
    const LiveBoardRun* self = CurrentRun();
    const uint32_t board = (handle >> 8) & 0xFF;
    std::vector<std::shared_ptr<LiveBoardRun>> runs;
    const auto [first, last] = runs_.equal_range(board);
    for (auto it = first; it != last; ++it)
        if (it->second.get() != self) runs.push_back(it->second);
    WaitBoard(locks, board, [&] {
        for (const auto& run : runs)
            if (run->in_callback && run->callback_handle == handle) return false;
        return true;
    });
}

void LiveEngine::WaitAllIdle(SimLocks& locks) {
    const LiveBoardRun* self = CurrentRun();
    std::map<uint32_t, std::vector<std::shared_ptr<LiveBoardRun>>> boards;
    for (const auto& [board, run] : runs_)
        if (run.get() != self) boards[board].push_back(run);
    for (const auto& entry : boards) {
        // Named outside the lambda: Clang before 16 cannot capture a
        // structured binding.
        const std::vector<std::shared_ptr<LiveBoardRun>>& runs = entry.second;
        WaitBoard(locks, entry.first, [&] {
            for (const auto& run : runs)
                if (run->in_callback) return false;
            return true;
        });
    }
}

void LiveEngine::Changed(uint32_t board) { Simulator::Get().lane(board).changed.notify_all(); }

void LiveEngine::ChangedAll() {
    for (BoardLane& lane : Simulator::Get().lanes) lane.changed.notify_all();
}

void LiveEngine::ResetStats() {
    for (auto& [board, stats] : stats_) stats = sdvr_sim_live_stats_t{};
}

sdvr_sim_live_stats_t LiveEngine::Stats(uint32_t board) {
    auto found = stats_.find(board);
    return found == stats_.end() ? sdvr_sim_live_stats_t{} : found->second;
}

}  // namespace sdvr_sim
