/*
 * Turns the command line into a CheckOptions value, or into one message about the first thing it
 * cannot accept. ParseCheckOptions walks the arguments from left to right, settles plain flags at
 * once, and for the other options finds a value and passes it to a number parser, to
 * ParseLoopbacks or straight into a string field. The number parsers check the range and write
 * their output only on success. The usage text is a separate literal that repeats the defaults by
 * hand.
 */
#include "check/check_options.h"

#include <charconv>
#include <cmath>

namespace corvane::host::check {
namespace {

// One day, 86400 seconds. The --seconds error message spells the limit out as text, so the two
// change together.
constexpr double MaxSeconds = 24.0 * 3600;

// Reads the whole of text as a decimal integer from min to max, both included. std::from_chars
// skips no blanks and takes no plus sign, so " 5", "+5" and empty text fail. On failure out keeps
// its old value. T is deduced from the limits and from out, so callers with an unsigned field name
// the type: a literal such as 50 is an int and would clash.
template <typename T>
bool ParseInt(std::string_view text, T min, T max, T& out) {
    T value{};
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, value);
    // p != end catches trailing characters: "12x" converts to 12 but stops at the x.
    if (ec != std::errc() || p != end || value < min || value > max) return false;
    out = value;
    return true;
}

// The same whole-text rule as ParseInt. The fixed format allows no exponent, so "2.5" is read and
// "1e3" is refused.
bool ParseNumber(std::string_view text, double min, double max, double& out) {
    double value = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    // from_chars also reads "inf" and "nan". A NaN compares false with both limits and would pass
    // the range test, hence isfinite.
    if (ec != std::errc() || p != end || !std::isfinite(value) || value < min || value > max) {
        return false;
    }
    out = value;
    return true;
}

}  // namespace

// "2/3:4,5:6" gives {2, 3, 4} and {0, 5, 6}: an item without a slash keeps Device 0. The first bad
// item ends the parse and drops the entries before it. Duplicates are kept, in the order of the
// text.
std::optional<std::vector<Loopback>> ParseLoopbacks(std::string_view text, std::string& error) {
    std::vector<Loopback> list;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        // The item comes off the front before it is read, which is what ends the loop. An empty
        // item between two commas fails below for want of a colon; a comma after the last item
        // leaves nothing to read and is accepted.
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        Loopback l;
        const std::size_t slash = item.find('/');
        if (slash != std::string_view::npos) {
            if (!ParseInt(item.substr(0, slash), 1, 255, l.Device)) {
                error = "--loopback: bad device in '" + std::string(item) + "' (1 to 255)";
                return std::nullopt;
            }
            item = item.substr(slash + 1);
        }
        const std::size_t colon = item.find(':');
        // Without the npos test "5" would pass as 5:5, since substr(0, npos) is the whole item and
        // npos + 1 wraps to 0.
        if (colon == std::string_view::npos || !ParseInt(item.substr(0, colon), 0, 31, l.Relay) ||
            !ParseInt(item.substr(colon + 1), 0, 31, l.Input)) {
            error =
                "--loopback: expected RELAY:INPUT (0 to 31 each, optionally DEVICE/ first), got '" +
                std::string(item) + "'";
            return std::nullopt;
        }
        list.push_back(l);
    }
    if (list.empty()) {
        error = "--loopback: empty list";
        return std::nullopt;
    }
    return list;
}

// The result holds either Options or Error: o is filled on the side and moved in only after the
// last argument has passed. A value option given twice takes the later value, except --loopback,
// which adds up. --help and --version just set a flag, so a mistake further along still fails the
// parse.
ParsedCheckOptions ParseCheckOptions(std::span<const std::string_view> args) {
    CheckOptions o;
    ParsedCheckOptions result;
    auto fail = [&](std::string message) {
        result.Error = std::move(message);
        return result;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            o.Help = true;
            continue;
        }
        if (arg == "--version") {
            o.Version = true;
            continue;
        }
        if (arg == "-E" || arg == "--exit-on-fail") {
            o.StopAtFirstFailure = true;
            continue;
        }
        if (arg == "--all") {
            o.All = true;
            continue;
        }
        if (arg == "-v" || arg == "--verbose") {
            o.Verbose = true;
            continue;
        }
        std::string_view name = arg;
        // An optional tells "--json=" from "--json": the first has an empty value and is refused,
        // the second takes the next argument.
        std::optional<std::string_view> inlineValue;
        if (arg.substr(0, 2) == "--") {
            // The split is at the first '=', so "--out=a=b" has the value "a=b". Single-dash names
            // are not split, which leaves "-d=3" an unknown option.
            if (const std::size_t eq = arg.find('='); eq != std::string_view::npos) {
                name = arg.substr(0, eq);
                inlineValue = arg.substr(eq + 1);
            }
        }
        // This list must agree with the if chain below, whose last branch takes whatever is left:
        // a name added here alone would be read as a device number.
        static constexpr std::string_view WithValue[] = {"--module",
                                                         "--seconds",
                                                         "--kick-ms",
                                                         "--close-timeout-ms",
                                                         "--rate-tolerance",
                                                         "--stall-ms",
                                                         "--jitter-ms",
                                                         "--loopback",
                                                         "--out",
                                                         "--json",
                                                         "--junit",
                                                         "--known-issues",
                                                         "-d",
                                                         "--device"};
        bool known = false;
        for (std::string_view w : WithValue) known = known || name == w;
        if (!known) return fail("unknown option '" + std::string(arg) + "' (see --help)");
        std::string_view value;
        if (inlineValue) {
            value = *inlineValue;
        } else if (i + 1 < args.size()) {
            // Moves i on so that the loop does not read the value as an option. The next argument
            // is taken whatever it looks like: "--json --all" sets JsonPath to "--all".
            value = args[++i];
        } else {
            return fail("option '" + std::string(name) + "' needs a value");
        }
        const std::string bad =
            "option '" + std::string(name) + "': bad value '" + std::string(value) + "'";
        if (name == "--module") {
            if (value.empty()) return fail(bad);
            o.ModulePath = std::string(value);
        } else if (name == "--seconds") {
            if (!ParseNumber(value, 1, MaxSeconds, o.Seconds)) return fail(bad + " (1 to 86400)");
        } else if (name == "--kick-ms") {
            // For an unsigned type from_chars takes no minus sign, so "-1" fails instead of
            // wrapping to a large number.
            if (!ParseInt<std::uint32_t>(value, 50, 60000, o.KickMs)) {
                return fail(bad + " (50 to 60000)");
            }
        } else if (name == "--close-timeout-ms") {
            if (!ParseInt<std::uint32_t>(value, 1, 600000, o.CloseTimeoutMs)) {
                return fail(bad + " (1 to 600000)");
            }
        } else if (name == "--rate-tolerance") {
            if (!ParseNumber(value, 0, 100, o.RateTolerancePercent)) {
                return fail(bad + " (percent, 0 to 100)");
            }
        } else if (name == "--stall-ms") {
            if (!ParseInt<std::uint32_t>(value, 1, 3600000, o.StallMs)) {
                return fail(bad + " (1 to 3600000)");
            }
        } else if (name == "--jitter-ms") {
            if (!ParseInt<std::uint32_t>(value, 0, 10000, o.JitterMs)) {
                return fail(bad + " (0 to 10000)");
            }
        } else if (name == "--loopback") {
            std::string error;
            auto list = ParseLoopbacks(value, error);
            // The message already starts with the option's name, so bad is not used.
            if (!list) return fail(error);
            o.Loopbacks.insert(o.Loopbacks.end(), list->begin(), list->end());
        } else if (name == "--out") {
            if (value.empty()) return fail(bad);
            o.OutDir = std::string(value);
        } else if (name == "--json") {
            if (value.empty()) return fail(bad);
            o.JsonPath = std::string(value);
        } else if (name == "--junit") {
            if (value.empty()) return fail(bad);
            o.JunitPath = std::string(value);
        } else if (name == "--known-issues") {
            if (value.empty()) return fail(bad);
            o.KnownIssuesPath = std::string(value);
        } else {  // -d, --device
            if (!ParseInt(value, 1, 255, o.Device)) return fail(bad + " (1 to 255)");
        }
    }
    result.Options = std::move(o);
    return result;
}

// The defaults named here are typed in, not taken from CheckOptions; a changed initializer there
// needs the same change in this text.
std::string CheckUsageText(std::string_view program) {
    return "usage: " + std::string(program) +
           " [options]\n"
           "Runs the Corvane device module on the boards the SDK reports, as a DVR core does,\n"
           "and checks board by board and channel by channel that it works (docs/acceptance.md).\n"
           "The registry CorvanePI.xml (and .pending) in the working folder is saved before the\n"
           "run and put back byte for byte afterwards; nothing is recorded without --out.\n"
           "\n"
           "  --module PATH          the module to load (default: CorvanePI.so beside the "
           "program,\n"
           "                         else the installed one)\n"
           "  --seconds S            run time after Open (default 20)\n"
           "  --kick-ms MS           watchdog message period, the board service's (default 1000)\n"
           "  --rate-tolerance PCT   allowed deviation of a channel's frame rate (default 10)\n"
           "  --stall-ms MS          longest time without a frame (default 2000)\n"
           "  --jitter-ms MS         host scheduling delay allowed in frame times (default 40)\n"
           "  --loopback R:I,...     relay R is wired to alarm input I (D/R:I for device D only)\n"
           "  --out DIR              record the run: recordings, events.log, module output\n"
           "  --json FILE            the results as JSON\n"
           "  --junit FILE           the results as JUnit XML\n"
           "  --known-issues FILE    expected failures, one check name per line (\"device N: \"\n"
           "                         before it for one device, '*' as a wildcard): listed, not\n"
           "                         counted\n"
           "  -E, --exit-on-fail     stop at the first failure\n"
           "  -d, --device N         check device N only\n"
           "  --all                  also try every codec, resolution and rate the description\n"
           "                         offers, on the first channel of each device\n"
           "  --close-timeout-ms MS  how long Close may take to end the heartbeat (default 5000)\n"
           "  -v, --verbose          show the module's own output (on standard error)\n"
           "  -h, --help             this text\n"
           "  --version              the release version\n"
           "\n"
           "Exit status: 0 every check passed, 1 a check failed, 2 bad command line or file,\n"
           "3 the module could not be loaded.\n";
}

}  // namespace corvane::host::check
