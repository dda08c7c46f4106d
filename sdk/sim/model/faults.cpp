#include "model/faults.h"

#include <algorithm>

namespace sdvr_sim {

void FaultTable::Add(const FaultRule& rule) {
    std::lock_guard lock(mutex_);
    Entry entry{rule, 0};
    if (entry.rule.from_call == 0) entry.rule.from_call = 1;
    entries_.push_back(entry);
    count_.store(entries_.size(), std::memory_order_release);
}

void FaultTable::ReplaceScenarioRules(const std::vector<FaultRule>& rules) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [](const Entry& e) { return e.rule.from_scenario; });
    for (FaultRule rule : rules) {
        rule.from_scenario = true;
        if (rule.from_call == 0) rule.from_call = 1;
        entries_.push_back(Entry{rule, 0});
    }
    count_.store(entries_.size(), std::memory_order_release);
}

void FaultTable::Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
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
        bool fires =
            n >= rule.from_call && (rule.times == 0 || n < uint64_t{rule.from_call} + rule.times);
        if (fires && !result) result = rule.code;
    }
    return result;
}

}  // namespace sdvr_sim
