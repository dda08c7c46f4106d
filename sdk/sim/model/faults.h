// faults.h - Faults, fault injection rules.
//
// Fault injection: rules that make a named call fail with a chosen code.
// Thread-safe.
#ifndef SDVR_SIM_MODEL_FAULTS_H
#define SDVR_SIM_MODEL_FAULTS_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include "calls/call_table.h"
#include "sdvr_sdk.h"

namespace sdvr_sim {

struct FaultRule {
    std::optional<CallId> call;     // none = every call
    std::optional<uint32_t> board;  // none = any board
    sdvr_err_t code = SDVR_ERR_FAILURE;
    uint32_t from_call = 1;  // first matching call that fails, from 1
    uint32_t times = 0;      // 0 = every call from from_call on
    // Above 0: each call in that range fails only with this probability,
    // drawn from a generator of its own started from seed.
    double rate = 0;
    uint64_t seed = 1;
    bool from_scenario = false;  // replaced when the scenario is loaded again
};

class FaultTable {
public:
    void Add(const FaultRule& rule);
    // Drops the rules of the scenario and adds the new scenario's rules.
    void ReplaceScenarioRules(const std::vector<FaultRule>& rules);
    void Clear();
    // Counts this call against every rule it matches and answers the code of
    // the first rule (in the order added) that fires, if any. A call that
    // addresses no board passes board none and matches only any-board rules.
    std::optional<sdvr_err_t> Check(CallId call, std::optional<uint32_t> board);
    // How many calls of the kind the rules made fail since they were added.
    uint64_t Fired(CallId call);

private:
    struct Entry {
        FaultRule rule;
        uint64_t seen = 0;
        std::mt19937_64 random;
    };
    // Fired calls by call, counted whatever rule made them fail.
    std::vector<uint64_t> fired_ = std::vector<uint64_t>(kCallCount, 0);
    std::mutex mutex_;
    std::vector<Entry> entries_;
    // entries_.size(), read without the lock: a table without rules (the
    // usual case) costs a call one load.
    std::atomic<std::size_t> count_{0};
};

}  // namespace sdvr_sim

#endif  // SDVR_SIM_MODEL_FAULTS_H
