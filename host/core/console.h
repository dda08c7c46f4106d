// console.h - Console, the reference core's printed output.
//
// The reference core's output. Every line of the core carries the prefix
// "corvane-host: " (the module's own standard output is taken in hand by
// ModuleOutput, so that its log lines show once, through the core). Each
// line goes out with a single stdio call, so lines printed from different
// threads never interleave within a line.
//
// The live status: on a terminal it is the last row, cut to the terminal's
// width and rewritten in place, never wrapped: every other line is printed
// above it (the row is cleared, the line printed, the status drawn again).
// On anything else each update is a plain line.
#ifndef CORVANE_HOST_CORE_CONSOLE_H
#define CORVANE_HOST_CORE_CONSOLE_H

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace corvane::host {

inline constexpr std::string_view LinePrefix = "corvane-host: ";

class Console {
public:
    // terminal: standard output is a terminal (status rewritten in place).
    // verbose: Detail lines are printed too.
    explicit Console(bool quiet, bool terminal = false, bool verbose = false)
        : Quiet(quiet), Terminal(terminal), Verbose(verbose) {}

    // Where the lines for standard output go (default stdout); any thread.
    void SetOutput(std::FILE* out) { Out.store(out); }

    // An event or progress line; suppressed by --quiet.
    void Line(std::string_view text) const;
    // A line only --verbose prints (the steps of the run a person does not
    // need to read: Load accepted, Open done, ...).
    void Detail(std::string_view text) const;
    bool IsVerbose() const { return Verbose && !Quiet; }
    // The live status; suppressed by --quiet.
    void Status(std::string_view text) const;
    // Takes a status line off the terminal (before the summary).
    void EndStatus() const;
    // A summary line; always printed.
    void Summary(std::string_view text) const;
    // An error, on standard error; always printed.
    void Error(std::string_view text) const;
    // A failed check, on standard error. After MaxCheckLines of them the
    // rest are only counted, so a module that breaks every frame does not
    // flood the terminal.
    void CheckFailed(std::string_view what, std::string_view reason);

    static constexpr std::uint64_t MaxCheckLines = 20;

    // The status as drawn on a terminal of width columns: prefix and text cut
    // to width - 1 characters (the last column stays free, so that the
    // terminal never wraps the row); the whole line when width is 0.
    static std::string StatusRow(std::string_view text, int width);

private:
    // REQUIRES: StatusMutex held.
    void ClearStatus() const;
    void DrawStatus() const;
    void PutAboveStatus(std::FILE* out, std::string_view text) const;
    int Width() const;

    bool Quiet;
    bool Terminal;
    bool Verbose;
    std::atomic<std::FILE*> Out{stdout};
    mutable std::mutex StatusMutex;
    mutable std::string StatusText;  // empty: no status on the terminal
    mutable bool StatusShown = false;
    std::atomic<std::uint64_t> CheckLines{0};
};

}  // namespace corvane::host

#endif  // CORVANE_HOST_CORE_CONSOLE_H
