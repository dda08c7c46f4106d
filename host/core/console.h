// console.h - Console, the reference core's printed output.
//
// The reference core's output. The module writes its own log lines to the
// same standard output, so every line of the core carries the prefix
// "host: ". Each line goes out with a single stdio call, so lines printed
// from different threads never interleave within a line.
//
// The live status: on a terminal it is the last line, rewritten in place
// (every other line is printed above it, and it is drawn again below); on
// anything else each update is a plain line.
#ifndef CORVANE_HOST_CORE_CONSOLE_H
#define CORVANE_HOST_CORE_CONSOLE_H

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace corvane::host {

class Console {
public:
    // terminal: standard output is a terminal (status rewritten in place).
    explicit Console(bool quiet, bool terminal = false) : Quiet(quiet), Terminal(terminal) {}

    // An event or progress line; suppressed by --quiet.
    void Line(std::string_view text) const;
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

private:
    // REQUIRES: StatusMutex held.
    void ClearStatus() const;
    void DrawStatus() const;
    void PutAboveStatus(std::FILE* out, std::string_view text) const;

    bool Quiet;
    bool Terminal;
    mutable std::mutex StatusMutex;
    mutable std::string StatusText;  // empty: no status on the terminal
    mutable bool StatusShown = false;
    std::atomic<std::uint64_t> CheckLines{0};
};

}  // namespace corvane::host

#endif  // CORVANE_HOST_CORE_CONSOLE_H
