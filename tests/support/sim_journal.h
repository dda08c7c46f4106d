// sim_journal.h - the simulated SDK's call journal, read in process.
//
// Each line is one SDK call as the simulator journalled it: the call's name,
// its arguments in parentheses (records as their named fields) and the
// result. Tests read it to see which calls the module made, in which order
// and with which records.
#ifndef CORVANE_TESTS_SUPPORT_SIM_JOURNAL_H
#define CORVANE_TESTS_SUPPORT_SIM_JOURNAL_H

#include <cstddef>
#include <string>
#include <vector>

#include "sdvr_sim.h"

namespace corvane_test {

// Every journal line the simulator holds, oldest first.
inline std::vector<std::string> SimJournal() {
    std::vector<std::string> lines;
    const std::size_t count = sdvr_sim_journal_size();
    lines.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t length = sdvr_sim_journal_line(i, nullptr, 0);
        std::string line(length + 1, '\0');
        sdvr_sim_journal_line(i, line.data(), line.size());
        line.resize(length);
        lines.push_back(std::move(line));
    }
    return lines;
}

// The journal lines of one call, in order.
inline std::vector<std::string> SimJournalOf(const std::string& call) {
    std::vector<std::string> found;
    for (auto& line : SimJournal())
        if (line.rfind(call + "(", 0) == 0) found.push_back(std::move(line));
    return found;
}

}  // namespace corvane_test

#endif  // CORVANE_TESTS_SUPPORT_SIM_JOURNAL_H
