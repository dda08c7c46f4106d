// frame_table.h - the per-frame table of the stream benchmark: every
// repetition of every benchmark is collected as it is reported, and at the
// end one table gives, per row, the minimum and the median time over the
// repetitions and the ratios that the per-frame path is judged by.
//
// The console shows each benchmark's median as it finishes; the table
// follows.
#ifndef CORVANE_BENCH_FRAME_TABLE_H
#define CORVANE_BENCH_FRAME_TABLE_H

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

// Nanoseconds per item of one benchmark over its repetitions.
struct Timing {
    double min = 0;
    double median = 0;
    int repetitions = 0;
    std::string error;  // set when a repetition failed its check
};

// Collects the repetitions by the benchmark's registered name; passes the
// medians (and errors) on to the console reporter.
class FrameTableReporter : public benchmark::ConsoleReporter {
public:
    FrameTableReporter();
    void ReportRuns(const std::vector<Run>& runs) override;
    // Timing of the benchmark of that name; repetitions 0 when it did not run.
    Timing Of(const std::string& name) const;

private:
    std::map<std::string, std::vector<double>> samples_;
    std::map<std::string, std::string> errors_;
};

// One line of the table: a label and the benchmark it shows.
struct TableRow {
    std::string label;
    std::string benchmark;
};

// A ratio the table reports: numerator / denominator (each the minimum of a
// row's benchmark, or the sum of several; the numerator less others where
// given), compared with a goal.
struct TableRatio {
    std::string label;
    std::vector<std::string> numerator;      // benchmarks whose minimums are summed
    std::vector<std::string> denominator;    // the same
    double goal = 0;                         // 0: shown for information, with no goal
    bool atMost = true;                      // the goal is met when ratio <= goal (else >= goal)
    std::vector<std::string> lessNumerator;  // minimums taken off the numerator
};

// Prints the table to standard output: rows, then ratios; notes (skipped
// rows and why, the CPU pinned to, ...) below.
void PrintFrameTable(const FrameTableReporter& results, const std::vector<TableRow>& rows,
                     const std::vector<TableRatio>& ratios, const std::vector<std::string>& notes);

}  // namespace bench

#endif  // CORVANE_BENCH_FRAME_TABLE_H
