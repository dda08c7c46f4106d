// The reference core's output. The module writes its own log lines to the
// same standard output, so every line of the core carries the prefix
// "host: ". Each line goes out with a single stdio call, so lines printed
// from different threads never interleave within a line.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

namespace corvane::host {

class Console {
public:
    explicit Console(bool quiet) : Quiet(quiet) {}

    // An event or progress line; suppressed by --quiet.
    void Line(std::string_view text) const;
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
    bool Quiet;
    std::atomic<std::uint64_t> CheckLines{0};
};

}  // namespace corvane::host
