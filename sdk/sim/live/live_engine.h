// live_engine.h - LiveEngine, the live mode's threads.
//
// The live mode's threads while the SDK is open and the live mode on
// (live_board.cpp is what each runs), and the rules by which SDK calls stop
// them. Per connected board, by the scenario's <Sdk delivery>:
//   board    one thread streams every channel and runs the timed events;
//   channel  one thread per channel streams it, and one more runs the
//            board's timed events (sensors, signals);
//   pool     one pool of delivery_threads threads for the whole process
//            takes the channels of every board in turn (a queue of the
//            channels by the time their next buffer is due), and one more
//            thread per board runs its events.
// A board's threads share its clock origin and the time of its first
// buffer, from which its timed events and episodes count.
//
// Stop rules, each kept by an SDK call before it returns:
//   sdvr_sdk_close, sdvr_board_disconnect  the board's thread has ended;
//   sdvr_destroy_chan, sdvr_enable_encoder off, sdvr_sim_set_live(0)
//       no live callback for the channel (for set_live, none at all) runs
//       any more, and none starts.
// A call made from inside a live callback does not wait for the callback
// it runs in.
//
// The table of threads is guarded by Simulator::mutex and changed only while
// every board's lock is held too; a thread's state (LiveBoardRun) and its
// board's counts by that board's lock (BoardLane::mutex), which is all a
// live thread takes. The calls that wait give back their locks meanwhile
// and hold them again when they return.
#ifndef SDVR_SIM_LIVE_LIVE_ENGINE_H
#define SDVR_SIM_LIVE_LIVE_ENGINE_H

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "model/simulator.h"
#include "sdvr_sim.h"

namespace sdvr_sim {

// What the threads of one board share (guarded by the board's lock).
struct LiveBoardShared {
    std::chrono::steady_clock::time_point origin;                // the stamps count from here
    std::optional<std::chrono::steady_clock::time_point> start;  // the board's first buffer
};

// What a run delivers with between its steps, for a run that the pool's
// threads take in turn (live_board.cpp).
struct LiveStepper {
    virtual ~LiveStepper() = default;
};

// One live thread, or one channel that the pool's threads take in turn,
// and what it is doing.
struct LiveBoardRun {
    uint32_t board = 0;
    // The channels it streams: those whose number mod lanes is lane (none
    // when lanes is 0); events: it runs the board's timed events.
    uint32_t lane = 0;
    uint32_t lanes = 1;
    bool events = true;
    std::shared_ptr<LiveBoardShared> shared;
    std::thread thread;  // the model lock's, with every board's lock; none when pooled
    // The thread running the run: set before the thread looks at it; for a
    // pooled run, the pool thread running a step of it, else none.
    std::atomic<std::thread::id> thread_id{};
    bool pooled = false;  // the pool's threads run it
    // Set with stop: read by the pool without the board's lock.
    std::atomic<bool> stopping{false};
    // The pool's (its mutex): waiting in its queue.
    bool queued = false;
    // The rest: the board's lock.
    std::unique_ptr<LiveStepper> stepper;  // a pooled run's state between steps
    bool stop = false;                     // asked to end
    bool done = false;                     // ended: runs no callback any more
    bool joining = false;                  // a stopper joins (or detached) the thread
    bool in_callback = false;
    sdvr_chan_handle_t callback_handle = 0;  // 0 for the sensor and signal callbacks
    sdvr_sim_live_stats_t* stats = nullptr;  // the engine's counts of the board
};

// REQUIRES: lock owns the run's board's lock. One step of a pooled run:
// what is due now; answers when the run wants its next step, none once it
// is over (the lock is then given back).
std::optional<std::chrono::steady_clock::time_point> StepLiveRun(
    LiveBoardRun& run, std::unique_lock<std::mutex>& lock);

// The pool of the pool mode: threads for the whole process that take the
// pooled runs of every board in turn, earliest due first. Its mutex is
// taken after the board locks (a leaf) and held only to take a run out of
// the queue or put it back.
struct LivePool {
    std::mutex mutex;
    std::condition_variable lead;    // the leader: sleeps until the first run is due
    std::condition_variable follow;  // the other idle threads: wait for the lead
    bool leader = false;             // an idle thread leads
    // Threads of the pool delivering for each board lock.
    std::array<uint32_t, kLanes> busy{};
    std::multimap<std::chrono::steady_clock::time_point, std::shared_ptr<LiveBoardRun>> queue;
    bool stop = false;
    std::vector<std::thread> threads;  // the engine's (model lock, every board's)
    std::vector<std::thread::id> ids;  // set before a thread runs
};

class LiveEngine {
public:
    static LiveEngine& Get();

    // REQUIRES: locks hold the model lock and every board's (Start, Stop,
    // ResetStats, Stats).
    // Starts the threads of every connected board without them, when the
    // SDK is open and the live mode on.
    void StartBoards(SimLocks& locks);
    // Ends the board's threads (see the stop rules).
    void StopBoard(SimLocks& locks, uint32_t board);
    void StopAll(SimLocks& locks);
    // REQUIRES: locks hold the model lock and the handle's board's lock (or
    // every board's). Returns once no live thread runs a callback for the
    // handle.
    void WaitChannelIdle(SimLocks& locks, sdvr_chan_handle_t handle);
    // REQUIRES: locks hold the model lock and every board's. Returns once
    // no live thread runs a callback.
    void WaitAllIdle(SimLocks& locks);
    // Counts back to zero (sdvr_sdk_init).
    void ResetStats();
    sdvr_sim_live_stats_t Stats(uint32_t board);
    // REQUIRES: the board's lock held (every board's for ChangedAll).
    // Wakes the board's live threads: what they stream may have changed.
    void Changed(uint32_t board);
    void ChangedAll();

    // REQUIRES: the model lock held. The run of the calling thread; null on
    // other threads.
    LiveBoardRun* CurrentRun() const;

private:
    LiveEngine() = default;
    // Ends one thread of the board.
    void StopRun(SimLocks& locks, const std::shared_ptr<LiveBoardRun>& run);
    // Returns once idle() holds for the board's threads, read under the
    // board's lock; the locks are given back while it waits.
    template <class Idle>
    void WaitBoard(SimLocks& locks, uint32_t board, Idle idle);

    // Ends the pool's threads (every run of it ended first).
    void StopPool(SimLocks& locks);

    std::multimap<uint32_t, std::shared_ptr<LiveBoardRun>> runs_;
    std::map<uint32_t, sdvr_sim_live_stats_t> stats_;
    std::shared_ptr<LivePool> pool_;  // made by the first board in the pool mode
};

// The body of a board's live thread.
void RunLiveBoard(std::shared_ptr<LiveBoardRun> run);

}  // namespace sdvr_sim

#endif  // SDVR_SIM_LIVE_LIVE_ENGINE_H
