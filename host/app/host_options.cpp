/*
 * Turns the command line into checked host options and then loads the files those options name.
 * ParseOptions walks the arguments once: flags are set directly, and an option with a value goes
 * through SetValueOption, which tries the file options, then the broker options, then its own
 * numeric and HTTP ones. Rules that span several options wait for CheckTogether, because the
 * options may come in any order. ReadSendFiles is a second step for the caller to run on the
 * parsed options; it fills in the password, the token, the texts to send and the script. The first
 * error ends either step and comes back as a text for the user.
 */
#include "app/host_options.h"

#include "web/web_access.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvane::host {
namespace {

// Seven days, 604800 seconds. The error texts and the usage text spell this number out, so a
// change here must be repeated there.
constexpr double MaxSeconds = 7.0 * 24 * 3600;

// Accepts text only when the whole of it is a decimal integer from min to max, both included. On
// refusal out keeps its earlier value. Callers name T themselves so that the literal bounds
// convert to the type of the target field.
template <typename T>
bool ParseInt(std::string_view text, T min, T max, T& out) {
    T value{};
    const char* end = text.data() + text.size();
    // from_chars skips no blanks and takes no plus sign, and for an unsigned T it takes no minus
    // sign either, so "-1" is refused rather than wrapped to a large number.
    auto [p, ec] = std::from_chars(text.data(), end, value);
    // A stop before the end means trailing characters: "10ms" parses as 10 but leaves p at the "m"
    // and is refused. Empty text and a number too large for T show up in ec.
    if (ec != std::errc() || p != end || value < min || value > max) {
        return false;
    }
    out = value;
    return true;
}

// Reads a duration from 0 to MaxSeconds, fractions allowed, and leaves out alone when it refuses.
// Zero passes, so an option that gives zero no meaning has to refuse it itself.
bool ParseSeconds(std::string_view text, double& out) {
    double value = 0;
    const char* end = text.data() + text.size();
    // The fixed format leaves exponents unread: for "1e3" the parse stops at the "e", and the
    // check for leftover text then refuses it.
    auto [p, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    // from_chars also accepts "inf" and "nan". The isfinite test is needed for nan in particular,
    // since both range comparisons are false for it and would let it through.
    if (ec != std::errc() || p != end || !std::isfinite(value) || value < 0 || value > MaxSeconds) {
        return false;
    }
    out = value;
    return true;
}

// Ten years at most; fractions allowed (0.25 is a quarter of an hour).
bool ParseHours(std::string_view text, double& out) {
    double value = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    // 87600 is 10 * 365 * 24 hours. The same text rules hold as for ParseSeconds: no exponent, no
    // unit, no infinity.
    if (ec != std::errc() || p != end || !std::isfinite(value) || value < 0 || value > 87600) {
        return false;
    }
    out = value;
    return true;
}

// The options that take a value (--name=value or --name value).
constexpr std::string_view ValueOptions[] = {"--module",
                                             "--interface-version",
                                             "--kick-ms",
                                             "--seconds",
                                             "--wait-frames",
                                             "--delta",
                                             "--command",
                                             "--close-timeout-ms",
                                             "--save-description",
                                             "--out",
                                             "--script",
                                             "--log-level",
                                             "--mqtt",
                                             "--mqtt-prefix",
                                             "--mqtt-user",
                                             "--mqtt-password-file",
                                             "--mqtt-cafile",
                                             "--mqtt-capath",
                                             "--mqtt-certfile",
                                             "--mqtt-keyfile",
                                             "--mqtt-stats-seconds",
                                             "--mqtt-queue",
                                             "--http",
                                             "--http-token-file",
                                             "--http-root",
                                             "--segment-seconds",
                                             "--keep-hours",
                                             "--keep-free-mb"};

// Decides whether ParseOptions may consume a value for this name. A new option with a value needs
// an entry in the table as well as a branch in one of the Set functions; without the entry it is
// reported as unknown.
bool TakesValue(std::string_view name) {
    for (std::string_view n : ValueOptions) {
        if (n == name) return true;
    }
    return false;
}

// Sets the flag arg names; false when arg is not a flag.
bool SetFlag(HostOptions& o, std::string_view arg) {
    // Flags match as whole words only. "--quiet=1" falls through and is refused later as an
    // unknown option, and joined short flags such as "-qv" are refused as an unexpected argument.
    if (arg == "--help" || arg == "-h") {
        o.Help = true;
    } else if (arg == "--version") {
        o.Version = true;
    } else if (arg == "--quiet" || arg == "-q") {
        o.Quiet = true;
    } else if (arg == "--verbose" || arg == "-v") {
        o.Verbose = true;
    } else if (arg == "--strict") {
        o.Strict = true;
    } else if (arg == "--no-snapshots") {
        o.Snapshots = false;
    } else if (arg == "--no-record") {
        o.Record = false;
    } else {
        return false;
    }
    return true;
}

// The options that name a file. True when name is one of them; error set
// when its value is refused.
bool SetFileOption(HostOptions& o, std::string_view name, const std::string& v,
                   std::optional<std::string>& error) {
    // This list and the branches below must agree: a name added here without a branch of its own
    // would land in the last one and be stored as a command to send.
    if (name != "--module" && name != "--delta" && name != "--command" &&
        name != "--save-description" && name != "--out" && name != "--script") {
        return false;
    }
    // Reached by "--out=" or by an empty argument after the option. Refusing it here lets later
    // code read an empty path as "option not given".
    if (v.empty()) {
        error = "option " + std::string(name) + " needs a file name";
    } else if (name == "--module") {
        o.ModulePath = v;
    } else if (name == "--save-description") {
        o.DescriptionOut = v;
    } else if (name == "--out") {
        o.OutDir = v;
    } else if (name == "--script") {
        // The other single-file options let a later value replace an earlier one; a second script
        // is refused. The test can rely on an empty path because an empty value was turned away
        // above.
        if (!o.ScriptPath.empty()) {
            error = "option --script given twice";
        } else {
            o.ScriptPath = v;
        }
    } else {
        // Deltas and commands share one list, which is what keeps them in command-line order. The
        // text stays empty until ReadSendFiles loads it.
        o.Sends.push_back(
            {name == "--delta" ? SendFile::Type::Delta : SendFile::Type::Command, v, {}});
    }
    // True means the name belongs here, even when its value was refused; the caller must look at
    // error to tell the two apart.
    return true;
}

// The broker bridge's options (--mqtt...). True when name is one of them;
// error set when its value is refused.
bool SetMqttOption(MqttSettings& mqtt, std::string_view name, const std::string& v,
                   std::optional<std::string>& error) {
    const std::string n(name);
    if (name == "--mqtt") {
        if (auto refused = ParseMqttAddress(v, mqtt)) {
            error = "option " + n + ": " + *refused;
        }
    } else if (name == "--mqtt-prefix") {
        // Stored without a check at this point, an empty prefix included; the settings are checked
        // as a whole in CheckTogether.
        mqtt.Prefix = v;
    } else if (name == "--mqtt-user") {
        if (v.empty()) {
            error = "option " + n + " needs a user name";
        } else {
            mqtt.User = v;
        }
    } else if (name == "--mqtt-password-file" || name == "--mqtt-cafile" ||
               name == "--mqtt-capath" || name == "--mqtt-certfile" || name == "--mqtt-keyfile") {
        if (v.empty()) {
            error = "option " + n + " needs a file name";
        } else {
            // Picks the target field by name, with the key file as the remaining case. A name
            // added to the condition above needs its own arm here, or its value would overwrite
            // KeyFile.
            std::string& field = name == "--mqtt-password-file" ? mqtt.PasswordFile
                                 : name == "--mqtt-cafile"      ? mqtt.CaFile
                                 : name == "--mqtt-capath"      ? mqtt.CaPath
                                 : name == "--mqtt-certfile"    ? mqtt.CertFile
                                                                : mqtt.KeyFile;
            field = v;
        }
    } else if (name == "--mqtt-stats-seconds") {
        // Zero is let through as "no stats", while 0.05 parses and is then refused for being under
        // 0.1. By then the field already holds 0.05, but ParseOptions returns the error without
        // handing out the options.
        if (!ParseSeconds(v, mqtt.StatsSeconds) ||
            (mqtt.StatsSeconds > 0 && mqtt.StatsSeconds < 0.1)) {
            error = "option " + n + ": '" + v +
                    "' is not 0 (no stats) or a number of seconds from 0.1 to 604800";
        }
    } else if (name == "--mqtt-queue") {
        std::uint32_t messages = 0;
        if (!ParseInt<std::uint32_t>(v, 1, 1'000'000, messages)) {
            error = "option " + n + ": '" + v + "' is not a number from 1 to 1000000";
        } else {
            mqtt.QueueMessages = messages;
        }
    } else {
        return false;
    }
    return true;
}

// Every other option with a value: numbers, the live view, the recordings.
// The error when its value is refused.
std::optional<std::string> SetValueOption(HostOptions& o, std::string_view name,
                                          const std::string& v) {
    std::optional<std::string> error;
    // Each helper returns true for a name it owns, so the second runs only if the first did not
    // claim it. The returned error is empty when the value was accepted.
    if (SetFileOption(o, name, v, error) || SetMqttOption(o.Mqtt, name, v, error)) {
        return error;
    }
    const std::string n(name);
    if (name == "--log-level") {
        if (!ParseInt<int>(v, 0, 1000, o.LogLevel)) {
            return "option " + n + ": '" + v + "' is not a level from 0 to 1000";
        }
    } else if (name == "--interface-version") {
        // The bounds are the whole 32-bit range, negative versions included, so only malformed or
        // overflowing text is refused here.
        if (!ParseInt<std::int32_t>(v, INT32_MIN, INT32_MAX, o.InterfaceVersion)) {
            return "option " + n + ": '" + v + "' is not a 32-bit integer";
        }
    } else if (name == "--kick-ms") {
        if (!ParseInt<std::uint32_t>(v, 1, 3'600'000, o.KickMs)) {
            return "option " + n + ": '" + v + "' is not a number from 1 to 3600000";
        }
    } else if (name == "--close-timeout-ms") {
        if (!ParseInt<std::uint32_t>(v, 1, 600'000, o.CloseTimeoutMs)) {
            return "option " + n + ": '" + v + "' is not a number from 1 to 600000";
        }
    } else if (name == "--http") {
        std::string refused;
        // Parsed here only to refuse a bad address early. The text itself is stored, and
        // CheckTogether parses it again to learn whether it is a loopback address.
        if (!ParseListenAddress(v, refused)) {
            return "option " + n + ": " + refused;
        }
        o.HttpListen = v;
    } else if (name == "--http-token-file" || name == "--http-root") {
        if (v.empty()) {
            return "option " + n + " needs a file name";
        }
        (name == "--http-root" ? o.HttpRoot : o.HttpTokenFile) = v;
    } else if (name == "--segment-seconds") {
        if (!ParseInt<int>(v, 1, 86'400, o.SegmentSeconds)) {
            return "option " + n + ": '" + v + "' is not a number from 1 to 86400";
        }
    } else if (name == "--keep-hours") {
        if (!ParseHours(v, o.KeepHours)) {
            return "option " + n + ": '" + v +
                   "' is not a number of hours from 0 to 87600 (0: keep all)";
        }
    } else if (name == "--keep-free-mb") {
        // The upper bound is 2^40 MB. With 2^20 bytes to the MB that makes 2^60 bytes, which still
        // fits in 64 bits.
        if (!ParseInt<std::uint64_t>(v, 0, 1ull << 40, o.KeepFreeMb)) {
            return "option " + n + ": '" + v + "' is not a number of MB (0: no limit)";
        }
    } else if (name == "--seconds") {
        if (!ParseSeconds(v, o.Seconds)) {
            return "option " + n + ": '" + v + "' is not a number of seconds from 0 to 604800";
        }
    } else if (name == "--wait-frames") {
        if (!ParseSeconds(v, o.WaitFramesSeconds)) {
            return "option " + n + ": '" + v + "' is not a number of seconds from 0 to 604800";
        }
    }
    // Also reached by a name that no branch matched, so a table entry without a branch would be
    // accepted and silently have no effect.
    return std::nullopt;
}

// The checks of options together, once every option is read.
std::optional<std::string> CheckTogether(const HostOptions& o) {
    // Runs whether or not a broker was given, since it is handed the settings as they stand after
    // the last argument.
    if (auto error = CheckMqttSettings(o.Mqtt)) {
        return *error;
    }
    // A token file or a root folder means nothing without a listening address. When both were
    // given, the message names the token file.
    if (o.HttpListen.empty() && (!o.HttpTokenFile.empty() || !o.HttpRoot.empty())) {
        return std::string("option ") +
               (o.HttpTokenFile.empty() ? "--http-root" : "--http-token-file") + " needs --http";
    }
    if (!o.HttpListen.empty() && o.HttpTokenFile.empty()) {
        std::string error;
        // The result can be dereferenced without a test because SetValueOption stores only
        // addresses that this same function accepted. For a loopback address the token file stays
        // optional.
        if (!ParseListenAddress(o.HttpListen, error)->Loopback) {
            return "option --http: listening on " + o.HttpListen +
                   ", an address other than loopback, needs --http-token-file";
        }
    }
    return std::nullopt;
}

}  // namespace

// Parses arguments that must not include the program name, since a first word without dashes is
// refused. Options in the result is filled only on success; on failure the result carries just the
// error text.
ParsedOptions ParseOptions(std::span<const std::string_view> args) {
    HostOptions o;
    ParsedOptions result;
    // Each failure path returns through this, which leaves result.Options unassigned, so half-read
    // options do not reach the caller.
    auto fail = [&](std::string message) {
        result.Error = std::move(message);
        return result;
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // A flag does not end the loop: "--help --bogus" yields the error for the unknown option,
        // not a result with Help set.
        if (SetFlag(o, arg)) {
            continue;
        }
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test. It turns away plain words and unknown short options such as "-x".
        if (arg.rfind("--", 0) != 0) {
            return fail("unexpected argument '" + std::string(arg) + "'");
        }
        std::string_view name = arg;
        std::optional<std::string_view> value;
        // Splits at the first equals sign only, so a value may contain more of them: "--out=a=b"
        // gives the name "--out" and the value "a=b".
        if (auto eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        // Checked before a value is taken, so that an unknown option is reported by its own name
        // and does not swallow the argument after it.
        if (!TakesValue(name)) {
            return fail("unknown option '" + std::string(name) + "' (see --help)");
        }
        // The optional separates "--mqtt-prefix=", which has a value that is empty, from
        // "--mqtt-prefix", which takes the next argument.
        if (!value) {
            if (i + 1 >= args.size()) {
                return fail("option " + std::string(name) + " needs a value");
            }
            // The next argument is taken as it is, leading dashes included. That makes
            // "--interface-version -1" work, and it also means "--out --quiet" names a folder
            // "--quiet". Advancing i keeps the loop from reading the value as an option.
            value = args[++i];
        }
        if (auto error = SetValueOption(o, name, std::string(*value))) {
            return fail(*error);
        }
    }
    if (auto error = CheckTogether(o)) {
        return fail(*error);
    }
    result.Options = std::move(o);
    return result;
}

// Loads into options what the command line only named, and returns the first error or nothing.
// Call it after ParseOptions succeeded and before the texts or the script are used. After an
// error, options may be partly filled.
std::optional<std::string> ReadSendFiles(HostOptions& options) {
    if (auto error = ReadMqttPassword(options.Mqtt)) {
        return error;
    }
    if (!options.HttpTokenFile.empty()) {
        std::string error;
        const std::optional<std::string> token = ReadTokenFile(options.HttpTokenFile, error);
        if (!token) {
            return error;
        }
        options.HttpToken = *token;
    }
    for (SendFile& f : options.Sends) {
        // Binary mode keeps the bytes as they are in the file, line ends included. An empty file
        // is no error here and leaves an empty text.
        std::ifstream in(f.Path, std::ios::binary);
        if (!in) {
            return "cannot read " +
                   std::string(f.What == SendFile::Type::Delta ? "delta" : "command") + " file '" +
                   f.Path + "': " + std::strerror(errno);
        }
        std::ostringstream text;
        text << in.rdbuf();
        if (in.bad()) {
            return "error reading '" + f.Path + "'";
        }
        f.Text = std::move(text).str();
        // The limit is 2147483647 bytes, so that the length of each text fits in a signed 32-bit
        // integer.
        if (f.Text.size() > static_cast<std::size_t>(INT32_MAX)) {
            return "file '" + f.Path + "' is too large to send";
        }
    }
    // The script is optional and comes last, so this early return skips nothing else. Further
    // loading steps belong above it.
    if (options.ScriptPath.empty()) {
        return std::nullopt;
    }
    std::ifstream in(options.ScriptPath, std::ios::binary);
    if (!in) {
        return "cannot read script '" + options.ScriptPath + "': " + std::strerror(errno);
    }
    std::ostringstream text;
    text << in.rdbuf();
    // The script's folder goes to the parser along with its text: "runs/night.txt" gives "runs",
    // and a bare "night.txt" gives an empty folder.
    const std::filesystem::path script(options.ScriptPath);
    ParsedScript parsed =
        ParseScript(text.str(), options.ScriptPath, script.parent_path().string());
    if (!parsed.Error.empty()) {
        return parsed.Error;
    }
    // The files named by the steps are read while the steps are still local, so options.Script
    // receives them only once all of that succeeded.
    if (auto error = ReadScriptFiles(parsed.Steps, options.ScriptPath)) {
        return error;
    }
    options.Script = std::move(parsed.Steps);
    return std::nullopt;
}

// Builds the help text around the given program name. The defaults and ranges in it are plain
// text, not derived from the checks above or from HostOptions, so a change to either must be made
// here by hand as well.
std::string UsageText(std::string_view program) {
    std::string u = "usage: " + std::string(program) + " [options]\n";
    // The raw string begins with the line break after its opening parenthesis, which ends up as
    // the blank line under the usage line. The text may hold parentheses and quotes, but a closing
    // parenthesis directly followed by a double quote would end it.
    u += R"(
Reference DVR core: loads the Corvane device module, drives it as a core does
(Load, Open, a heartbeat thread in IOCTL 1, watchdog messages through Write,
Close, Unload), checks every event record it receives and prints a summary.

options:
  --module PATH             module to load (default: CorvanePI.so in the
                            folder of this program, or, for an installed
                            program, in the installed module folder)
  --interface-version N     core interface version handed to Load (default 4)
  --kick-ms MS              period of the watchdog messages, 1-3600000 ms
                            (default 1000)
  --seconds S               how long to run after Open, 0-604800, fractions
                            allowed (default 10)
  --wait-frames S           before the run's time starts, wait up to S seconds
                            for every camera to deliver its first frame; the
                            run's --seconds and the script's times count from
                            then (default 0: from the end of Open)
  --delta FILE              send FILE's text as a configuration delta
                            (IOCTL code 2) once after Open; repeatable
  --command FILE            send FILE's text as a device command (Write kind 4,
                            XML) once after Open; repeatable. Deltas and
                            commands go out in command-line order
  --script FILE             send the commands and deltas of a command script
                            at their times after Open (format in
                            docs/reference-core.md)
  --save-description FILE   write the last module description received to FILE
  --out DIR                 folder for the run's files (default corvane-out,
                            made when missing): the recordings (segments
                            named by channel and start time), the run's
                            recording index, events.log,
                            module-description.xml
  --segment-seconds N       cut each channel's recording at the first key
                            frame at or after every N seconds, 1-86400
                            (default 300)
  --keep-hours H            delete closed segments older than H hours,
                            oldest first; fractions allowed (default 0: keep)
  --keep-free-mb M          delete the oldest closed segments while less than
                            M MB are free on the output folder's file system
                            (default 0: no limit)
  --no-record               no recordings, no event log, no status line
  --no-snapshots            do not write the spot monitors' pictures (by
                            default each is written as smo-<board>-<port>.png
                            in the --out folder at the end of the run, and
                            again whenever the process gets SIGUSR1)
  --mqtt HOST:PORT          publish the module's events on this MQTT broker and
                            take relay and spot-monitor commands from it (off
                            by default; topics in docs/reference-core.md);
                            HOST alone: port 1883, 8883 with TLS
  --mqtt-prefix P           the topics' first levels (default corvane)
  --mqtt-user NAME          log in to the broker as NAME
  --mqtt-password-file F    the password: the first line of F
  --mqtt-cafile F           TLS: check the broker's certificate against the
  --mqtt-capath DIR         CA certificates of F or DIR (and its name)
  --mqtt-certfile F         TLS: a client certificate, with its key
  --mqtt-keyfile F          (not encrypted)
  --mqtt-stats-seconds S    publish the stats document every S seconds
                            (default 10; 0: none)
  --mqtt-queue N            messages that may wait for the broker (default
                            1000); past that the oldest event is dropped
  --http ADDR:PORT          serve the live view (the page, /api/stats,
                            /metrics, commands) at ADDR:PORT, e.g.
                            127.0.0.1:8090 (port 0: any free port); off by
                            default. An address other than loopback needs
                            --http-token-file
  --http-token-file FILE    the token (first line of FILE, 16 characters or
                            more) that every POST and, away from loopback,
                            every request must carry
  --http-root DIR           folder of the live view's files (default: the
                            installed one, or the source tree's)
  --close-timeout-ms MS     how long to wait after Close for the heartbeat
                            thread to leave IOCTL (default 5000)
  -q, --quiet               print only the summary and errors
  -v, --verbose             print every event (heartbeats, the first frame of
                            each channel, every device event and module
                            description); by default only what changes
  --log-level N             print the module's log lines of level N and
                            above (default 25; 0 also shows its debug lines)
  --strict                  stop, before loading the module, on a delta or
                            command that is not well-formed XML (by default
                            it is reported, counted as a failed check and
                            sent as written)
  -h, --help                print this text
  --version                 print the version and stop

environment:
  SDVR_SIM_CONFIG           scenario file of the simulated SDK (its boards,
                            events and faults); unset: its built-in boards.
                            Checked before the module is loaded
  SDVR_SIM_JOURNAL          file the simulated SDK writes a journal of every
                            SDK call into
  SDVR_SIM_LOOP_CACHE       folder where the simulated SDK keeps the video
                            loops it encodes, for the next run to reuse
  CORVANE_CONFIG_FILE       the module's configuration file (default
                            /etc/corvane.conf)
  MALLOC_ARENA_MAX          the C library's heaps for the process's threads
                            (unset: the host uses 2)

exit status: 0 all checks passed; 1 a check failed, or no board came up;
2 bad command line, unreadable file, scenario or (with --strict) message
that is not well-formed XML; 3 the module could not be loaded or lacks an
export; 4 Load refused the core; 5 the checks passed but output could not
be written (a full disk or another write error: some frames, event log
lines or files are missing).
)";
    return u;
}

}  // namespace corvane::host
