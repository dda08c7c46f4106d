// The control calls of the live mode (sdvr_sim.h).
#include <string>

#include "live/live_engine.h"
#include "model/simulator.h"
#include "sdvr_sim.h"

using sdvr_sim::LiveEngine;
using sdvr_sim::Simulator;

extern "C" {

SDVR_API sdvr_err_t sdvr_sim_set_live(int on) {
    auto& sim = Simulator::Get();
    sdvr_err_t code = SDVR_ERR_NONE;
    {
        // This scope ends before the journal write, so the entry is written after this call's
        // locks are released, for failed calls too.
        sdvr_sim::SimLocks lock;
        lock.LockAll();
        code = sim.EnsureModelForRead();
        if (code == SDVR_ERR_NONE) {
            // Set before StartBoards, which returns at once while the model's live flag is off.
            sim.model->live = on != 0;
            auto& live = LiveEngine::Get();
            if (on != 0) {
                live.StartBoards(lock);
            } else {
                // The threads stay and idle; the callbacks they run end first.
                live.WaitAllIdle(lock);
            }
            // Wakes the waiting live threads of each lane, so that they see the new mode now and
            // not at their next timeout.
            live.ChangedAll();
        }
    }
    sim.journal.Write("sim: set_live(on=" + std::to_string(on != 0 ? 1 : 0) +
                      ") = " + std::to_string(code));
    return code;
}

SDVR_API int sdvr_sim_live(void) {
    auto& sim = Simulator::Get();
    sdvr_sim::SimLocks lock;
    lock.LockAll();
    // A model that cannot be had reads as live mode off, since this call has no way to return an
    // error.
    if (sim.EnsureModelForRead() != SDVR_ERR_NONE) return 0;
    return sim.model->live ? 1 : 0;
}

SDVR_API sdvr_err_t sdvr_sim_live_stats(uint32_t board_index, sdvr_sim_live_stats_t* stats) {
    if (stats == nullptr) return SDVR_ERR_INVALID_ARG;
    auto& sim = Simulator::Get();
    sdvr_sim::SimLocks lock;
    lock.LockAll();
    if (sdvr_err_t code = sim.EnsureModelForRead()) return code;
    // Stats answers zero counts for a board it does not know, so this check is what tells a bad
    // index from a board that has streamed nothing.
    if (board_index >= sim.model->boards.size()) return SDVR_ERR_INVALID_BOARD;
    *stats = LiveEngine::Get().Stats(board_index);
    return SDVR_ERR_NONE;
}

}  // extern "C"
