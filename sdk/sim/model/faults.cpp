/*
 * Keeps the fault rules and decides for a simulated call whether one of them makes it fail. Rules
 * come in singly or as a scenario's set, and Check counts the call against those it matches under
 * one mutex. count_ mirrors the size of entries_, so a change to the list must also store it
 * before the lock is released.
 */
#include "model/faults.h"

#include <algorithm>

namespace sdvr_sim {

void FaultTable::Add(const FaultRule& rule) {
    std::lock_guard lock(mutex_);
    Entry entry{rule, 0, std::mt19937_64(rule.seed)};
    if (entry.rule.from_call == 0) entry.rule.from_call = 1;
    entries_.push_back(entry);
    count_.store(entries_.size(), std::memory_order_release);
}

void FaultTable::ReplaceScenarioRules(const std::vector<FaultRule>& rules) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [](const Entry& e) { return e.rule.from_scenario; });
    // The new rules go behind those kept, so a rule kept from Add wins when both fire on one call.
    for (FaultRule rule : rules) {
        rule.from_scenario = true;
        if (rule.from_call == 0) rule.from_call = 1;
        entries_.push_back(Entry{rule, 0, std::mt19937_64(rule.seed)});
    }
    count_.store(entries_.size(), std::memory_order_release);
}

void FaultTable::Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    std::fill(fired_.begin(), fired_.end(), 0);
    count_.store(0, std::memory_order_release);
}

std::optional<sdvr_err_t> FaultTable::Check(CallId call, std::optional<uint32_t> board) {
    if (count_.load(std::memory_order_acquire) == 0) return std::nullopt;
    std::lock_guard lock(mutex_);
    std::optional<sdvr_err_t> result;
    for (Entry& entry : entries_) {
        const FaultRule& rule = entry.rule;
        if (rule.call && *rule.call != call) continue;
        if (rule.board && (!board || *rule.board != *board)) continue;
        uint64_t n = ++entry.seen;
        // With from_call 3 and times 2 the calls n = 3 and 4 fire; 5 is not below 3 + 2. The sum
        // is 64-bit and cannot wrap.
        bool fires =
            n >= rule.from_call && (rule.times == 0 || n < uint64_t{rule.from_call} + rule.times);
        if (fires && rule.rate > 0 && rule.rate < 1)
            fires = std::uniform_real_distribution<double>(0, 1)(entry.random) < rule.rate;
        // No early exit here: later rules must still count the call, or their ranges would shift.
        if (fires && !result) result = rule.code;
    }
    if (result) ++fired_[static_cast<std::size_t>(call)];
    return result;
}

uint64_t FaultTable::Fired(CallId call) {
    std::lock_guard lock(mutex_);
    return fired_[static_cast<std::size_t>(call)];
}

}  // namespace sdvr_sim
