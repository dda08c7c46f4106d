/*
 * Gathers benchmark times as they are reported and prints them as one table at the end. ReportRuns
 * files each repetition under its function name and forwards only medians and errors to the
 * console. Of works out the figures for one name from those samples, and PrintFrameTable asks it
 * for the rows and, through SumOfMinimums, for the ratios. Print only after the benchmarks have
 * run, since a name without samples shows as skipped.
 */
#include "frame_table.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace bench {

FrameTableReporter::FrameTableReporter()
    : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_Color : OO_None) {}

void FrameTableReporter::ReportRuns(const std::vector<Run>& runs) {
    std::vector<Run> shown;
    for (const Run& run : runs) {
        // The function name carries no arguments or repetition suffix, so all repetitions share
        // one key; benchmarks that differ only in their arguments would share it too.
        const std::string& name = run.run_name.function_name;
        if (run.error_occurred) {
            errors_[name] = run.error_message;
            shown.push_back(run);
        } else if (run.run_type == Run::RT_Iteration) {
            // Real time per iteration in the benchmark's own time unit: the table's ns headings
            // hold only for benchmarks that keep nanoseconds.
            samples_[name].push_back(run.GetAdjustedRealTime());
        } else if (run.aggregate_name == "median") {
            shown.push_back(run);
        }
    }
    // A benchmark run only once has no median, so the console stays silent about it, though its
    // sample is kept for the table.
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
}

Timing FrameTableReporter::Of(const std::string& name) const {
    Timing t;
    // An error does not discard samples from other repetitions, so callers must test error before
    // they use the times.
    if (auto e = errors_.find(name); e != errors_.end()) t.error = e->second;
    auto found = samples_.find(name);
    if (found == samples_.end() || found->second.empty()) return t;
    std::vector<double> v = found->second;
    std::sort(v.begin(), v.end());
    t.min = v.front();
    const std::size_t n = v.size();
    // An even count averages the two middle samples: 10, 12, 14, 20 gives (12 + 14) / 2 = 13. An
    // odd count takes the middle one.
    t.median = n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    t.repetitions = static_cast<int>(n);
    return t;
}

namespace {

// The sum of the minimums, or a negative value when one is missing.
double SumOfMinimums(const FrameTableReporter& results, const std::vector<std::string>& names) {
    // An empty list sums to 0, not to the negative marker, which lets a ratio with no
    // lessNumerator through unchanged.
    double sum = 0;
    for (const auto& name : names) {
        const Timing t = results.Of(name);
        if (t.repetitions == 0 || !t.error.empty()) return -1;
        sum += t.min;
    }
    return sum;
}

}  // namespace

void PrintFrameTable(const FrameTableReporter& results, const std::vector<TableRow>& rows,
                     const std::vector<TableRatio>& ratios, const std::vector<std::string>& notes) {
    std::printf(
        "\nPer-frame path, ns per frame (minimum and median over interleaved repetitions)\n\n");
    std::printf("| %-52s | %10s | %10s | %5s |\n", "what", "min ns", "median ns", "reps");
    std::printf("|%s|%s|%s|%s|\n", std::string(54, '-').c_str(), std::string(12, '-').c_str(),
                std::string(12, '-').c_str(), std::string(7, '-').c_str());
    for (const TableRow& row : rows) {
        const Timing t = results.Of(row.benchmark);
        if (!t.error.empty()) {
            std::printf("| %-52s | %s |\n", row.label.c_str(), ("FAILED: " + t.error).c_str());
        } else if (t.repetitions == 0) {
            std::printf("| %-52s | %10s | %10s | %5s |\n", row.label.c_str(), "skipped", "-", "-");
        } else {
            std::printf("| %-52s | %10.1f | %10.1f | %5d |\n", row.label.c_str(), t.min, t.median,
                        t.repetitions);
        }
    }
    std::printf("\n| %-52s | %10s | %10s | %5s |\n", "ratio (of minimums)", "ratio", "goal", "met");
    std::printf("|%s|%s|%s|%s|\n", std::string(54, '-').c_str(), std::string(12, '-').c_str(),
                std::string(12, '-').c_str(), std::string(7, '-').c_str());
    for (const TableRatio& ratio : ratios) {
        const double less = SumOfMinimums(results, ratio.lessNumerator);
        // With minimums of 130 in the numerator, 30 to take off and 50 below, the ratio is (130 -
        // 30) / 50 = 2.00. A missing numerator gives -1 minus less, still negative, so the check
        // below catches it.
        const double n = less < 0 ? -1 : SumOfMinimums(results, ratio.numerator) - less;
        const double d = SumOfMinimums(results, ratio.denominator);
        const bool hasGoal = ratio.goal > 0;
        // to_string writes six decimals and the cut keeps four characters: 1.5 becomes 1.500000,
        // then 1.50.
        const std::string goal =
            hasGoal ? (ratio.atMost ? "<= " : ">= ") + std::to_string(ratio.goal).substr(0, 4)
                    : "-";
        if (n < 0 || d <= 0) {
            std::printf("| %-52s | %10s | %10s | %5s |\n", ratio.label.c_str(), "-", goal.c_str(),
                        "-");
            continue;
        }
        const double value = n / d;
        const bool met = ratio.atMost ? value <= ratio.goal : value >= ratio.goal;
        std::printf("| %-52s | %10.2f | %10s | %5s |\n", ratio.label.c_str(), value, goal.c_str(),
                    !hasGoal ? "-"
                    : met    ? "yes"
                             : "no");
    }
    if (!notes.empty()) std::printf("\n");
    for (const auto& note : notes) std::printf("%s\n", note.c_str());
    std::fflush(stdout);
}

}  // namespace bench
