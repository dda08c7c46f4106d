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
        if (run->thread_id == self) return run.get();
    return nullptr;
}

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
        case SdkModel::Delivery::kPool: {
            const uint32_t n = std::clamp<uint32_t>(sim.model->delivery_threads, 1, 64);
            roles.push_back({0, 0, true});
            for (uint32_t k = 0; k < n; ++k) roles.push_back({k, n, false});
            break;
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
            run->thread = std::thread(RunLiveBoard, run);
            run->thread_id = run->thread.get_id();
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
    Simulator::Get().lane(run->board).changed.notify_all();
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
    for (const auto& [board, runs] : boards) {
        WaitBoard(locks, board, [&] {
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
