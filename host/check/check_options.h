// check_options.h - corvane-check's command line.
#ifndef CORVANE_HOST_CHECK_CHECK_OPTIONS_H
#define CORVANE_HOST_CHECK_CHECK_OPTIONS_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::host::check {

// A relay wired to an alarm input on the site: switching the relay must
// switch the input. Device 0 means every device checked.
struct Loopback {
    int Device = 0;
    int Relay = 0;
    int Input = 0;
};

struct CheckOptions {
    std::string ModulePath;  // empty: the default module of the host
    double Seconds = 20.0;
    std::uint32_t KickMs = 1000;
    std::uint32_t CloseTimeoutMs = 5000;
    double RateTolerancePercent = 10.0;
    std::uint32_t StallMs = 2000;
    // A key frame is timed by its arrival at the core: the delay of the
    // host's scheduling is allowed on top of twice the frame interval, and
    // as much backwards.
    std::uint32_t JitterMs = 40;
    std::vector<Loopback> Loopbacks;
    std::string OutDir;  // empty: nothing recorded
    std::string JsonPath;
    std::string JunitPath;
    std::string KnownIssuesPath;
    bool StopAtFirstFailure = false;  // -E
    int Device = 0;                   // -d N; 0: every device
    bool All = false;                 // every codec, resolution and rate
    bool Verbose = false;             // the module's own output on standard error
    bool Help = false;
    bool Version = false;
};

struct ParsedCheckOptions {
    std::optional<CheckOptions> Options;
    std::string Error;
};

// Accepts "--name value" and "--name=value"; -E, -d N, -v and -h as well.
ParsedCheckOptions ParseCheckOptions(std::span<const std::string_view> args);

// "R:I[,R:I...]", each optionally "D/R:I". On failure returns none and sets
// error.
std::optional<std::vector<Loopback>> ParseLoopbacks(std::string_view text, std::string& error);

std::string CheckUsageText(std::string_view program);

}  // namespace corvane::host::check

#endif  // CORVANE_HOST_CHECK_CHECK_OPTIONS_H
