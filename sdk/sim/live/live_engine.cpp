#include "live/live_engine.h"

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

void LiveEngine::StartBoards(std::unique_lock<std::mutex>& lock) {
    Simulator& sim = Simulator::Get();
    if (!sim.open || !sim.model || !sim.model->live) return;
    for (uint32_t i = 0; i < sim.model->boards.size(); ++i) {
        if (!sim.model->boards[i].connected) continue;
        auto found = runs_.find(i);
        // A thread that ended on its own (its board was replaced) is joined first.
        if (found != runs_.end() && found->second->done) StopBoard(lock, i);
        if (runs_.count(i) != 0) continue;
        auto run = std::make_shared<LiveBoardRun>();
        run->board = i;
        run->stats = &stats_[i];
        run->thread = std::thread(RunLiveBoard, run);
        run->thread_id = run->thread.get_id();
        runs_.emplace(i, std::move(run));
    }
}

void LiveEngine::StopBoard(std::unique_lock<std::mutex>& lock, uint32_t board) {
    auto found = runs_.find(board);
    if (found == runs_.end()) return;
    std::shared_ptr<LiveBoardRun> run = found->second;
    run->stop = true;
    changed_.notify_all();
    if (run.get() == CurrentRun()) {
        // Called from the board's own callback: it ends when the callback returns.
        if (!run->joining) {
            run->joining = true;
            run->thread.detach();
        }
        runs_.erase(board);
        return;
    }
    if (run->joining) {
        ++idle_waiters_;
        changed_.wait(lock, [&] { return run->done; });
        --idle_waiters_;
        return;
    }
    run->joining = true;
    lock.unlock();
    run->thread.join();
    lock.lock();
    if (auto again = runs_.find(board); again != runs_.end() && again->second == run)
        runs_.erase(again);
}

void LiveEngine::StopAll(std::unique_lock<std::mutex>& lock) {
    while (!runs_.empty()) {
        // StopBoard releases the lock: take the first board afresh each time.
        const uint32_t board = runs_.begin()->first;
        StopBoard(lock, board);
        runs_.erase(board);
    }
}

void LiveEngine::WaitChannelIdle(std::unique_lock<std::mutex>& lock, sdvr_chan_handle_t handle) {
    const LiveBoardRun* self = CurrentRun();
    ++idle_waiters_;
    changed_.wait(lock, [&] {
        for (const auto& [board, run] : runs_)
            if (run.get() != self && run->in_callback && run->callback_handle == handle)
                return false;
        return true;
    });
    --idle_waiters_;
}

void LiveEngine::WaitAllIdle(std::unique_lock<std::mutex>& lock) {
    const LiveBoardRun* self = CurrentRun();
    ++idle_waiters_;
    changed_.wait(lock, [&] {
        for (const auto& [board, run] : runs_)
            if (run.get() != self && run->in_callback) return false;
        return true;
    });
    --idle_waiters_;
}

void LiveEngine::ResetStats() {
    for (auto& [board, stats] : stats_) stats = sdvr_sim_live_stats_t{};
}

sdvr_sim_live_stats_t LiveEngine::Stats(uint32_t board) {
    auto found = stats_.find(board);
    return found == stats_.end() ? sdvr_sim_live_stats_t{} : found->second;
}

}  // namespace sdvr_sim
