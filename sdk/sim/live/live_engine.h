// live_engine.h - LiveEngine, the live mode's threads.
//
// The live mode's threads: one per connected board while the SDK is open
// and the live mode on (live_board.cpp is what each runs), and the rules
// by which SDK calls stop them.
//
// Stop rules, each kept by an SDK call before it returns:
//   sdvr_sdk_close, sdvr_board_disconnect  the board's thread has ended;
//   sdvr_destroy_chan, sdvr_enable_encoder off, sdvr_sim_set_live(0)
//       no live callback for the channel (for set_live, none at all) runs
//       any more, and none starts.
// A call made from inside a live callback does not wait for the callback
// it runs in.
//
// Every member is guarded by Simulator::mutex; the calls that wait release
// it meanwhile and hold it again when they return.
#ifndef SDVR_SIM_LIVE_LIVE_ENGINE_H
#define SDVR_SIM_LIVE_LIVE_ENGINE_H

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "sdvr_sim.h"

namespace sdvr_sim {

// One board's live thread and what it is doing.
struct LiveBoardRun {
    uint32_t board = 0;
    std::thread thread;
    std::thread::id thread_id;  // set before the thread looks at the run
    bool stop = false;          // asked to end
    bool done = false;          // ended: runs no callback any more
    bool joining = false;       // a stopper joins (or detached) the thread
    bool in_callback = false;
    sdvr_chan_handle_t callback_handle = 0;  // 0 for the sensor and signal callbacks
    sdvr_sim_live_stats_t* stats = nullptr;  // the engine's counts of the board
};

class LiveEngine {
public:
    static LiveEngine& Get();

    // REQUIRES: lock owns Simulator::mutex (for all below).
    // Starts a thread for every connected board without one, when the
    // SDK is open and the live mode on.
    void StartBoards(std::unique_lock<std::mutex>& lock);
    // Ends the board's thread (see the stop rules).
    void StopBoard(std::unique_lock<std::mutex>& lock, uint32_t board);
    void StopAll(std::unique_lock<std::mutex>& lock);
    // Returns once no live thread runs a callback for the handle.
    void WaitChannelIdle(std::unique_lock<std::mutex>& lock, sdvr_chan_handle_t handle);
    // Returns once no live thread runs a callback.
    void WaitAllIdle(std::unique_lock<std::mutex>& lock);
    // Counts back to zero (sdvr_sdk_init).
    void ResetStats();
    sdvr_sim_live_stats_t Stats(uint32_t board);
    // Wakes the live threads: what they stream may have changed.
    void Changed() { changed_.notify_all(); }
    // A live callback ended: wakes only a caller that waits for the live
    // threads to be idle (not every live thread, once per buffer).
    void CallbackEnded() {
        if (idle_waiters_ != 0) changed_.notify_all();
    }

    // For the live threads themselves.
    std::condition_variable& changed() { return changed_; }
    // The run of the calling thread; null on other threads.
    LiveBoardRun* CurrentRun() const;

private:
    LiveEngine() = default;
    std::map<uint32_t, std::shared_ptr<LiveBoardRun>> runs_;
    std::map<uint32_t, sdvr_sim_live_stats_t> stats_;
    std::condition_variable changed_;
    // Callers waiting in WaitChannelIdle, WaitAllIdle or for a thread to end.
    int idle_waiters_ = 0;
};

// The body of a board's live thread.
void RunLiveBoard(std::shared_ptr<LiveBoardRun> run);

}  // namespace sdvr_sim

#endif  // SDVR_SIM_LIVE_LIVE_ENGINE_H
