// host_options.h - HostOptions, the reference core's command line.
//
// The reference core's command line.
#ifndef CORVANE_HOST_APP_HOST_OPTIONS_H
#define CORVANE_HOST_APP_HOST_OPTIONS_H

#include "broker/mqtt_settings.h"
#include "core/command_script.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::host {

// A message read from a file and sent once after Open, in command-line order.
struct SendFile {
    enum class Type { Delta, Command };
    Type What = Type::Delta;
    std::string Path;
    std::string Text;  // filled by ReadSendFiles
};

inline constexpr const char* DefaultOutDir = "corvane-out";
inline constexpr const char* OutDescriptionFile = "module-description.xml";
inline constexpr const char* OutEventLogFile = "events.log";

struct HostOptions {
    std::string ModulePath;  // empty: CorvanePI.so beside the executable
    std::int32_t InterfaceVersion = 4;
    std::uint32_t KickMs = 1000;
    double Seconds = 10.0;
    // Up to how long to wait after Open for every camera of the boards to
    // deliver its first frame before the run's time (Seconds, the script's
    // times) starts; 0: it starts at the end of Open.
    double WaitFramesSeconds = 0;
    std::uint32_t CloseTimeoutMs = 5000;
    std::vector<SendFile> Sends;
    std::string ScriptPath;          // empty: no script
    std::vector<ScriptStep> Script;  // filled by ReadSendFiles
    // Recordings, event log and status line; off with --no-record.
    bool Record = true;
    // Recording segments and retention (recorder.h).
    int SegmentSeconds = 300;
    double KeepHours = 0;          // 0: keep every segment
    std::uint64_t KeepFreeMb = 0;  // 0: no free-space limit
    std::string DescriptionOut;    // empty: the description is not saved
    // Folder for what the run leaves behind: the recordings, the event log
    // (OutEventLogFile) and the last module description
    // (OutDescriptionFile); made when missing.
    std::string OutDir = DefaultOutDir;
    // Spot-monitor snapshots (smo_snapshots.h) at the end of the run and on
    // SIGUSR1, into OutDir.
    bool Snapshots = true;
    // The broker bridge (--mqtt HOST:PORT and the --mqtt-... options); off
    // while Mqtt.Host is empty. The password is read by ReadSendFiles.
    MqttSettings Mqtt;
    // Console: Quiet prints only the summary and errors; Verbose every
    // event (heartbeats, first frames, every device event and module
    // description) where the default prints what changes; module log lines
    // below LogLevel are not printed (they still reach the event log).
    // The live view (--http ADDR:PORT); empty: off. The token file's
    // token is needed for every POST and, away from loopback, for
    // everything; HttpRoot overrides the folder of the page's files.
    std::string HttpListen;
    std::string HttpTokenFile;
    std::string HttpRoot;
    std::string HttpToken;  // filled by ReadSendFiles
    bool Quiet = false;
    bool Verbose = false;
    int LogLevel = 25;
    // A delta or command that is not well-formed XML stops the host before
    // the module is loaded (by default it is reported, counted as a failed
    // check and sent as written).
    bool Strict = false;
    bool Help = false;
    bool Version = false;  // print the version and stop
};

struct ParsedOptions {
    std::optional<HostOptions> Options;  // set on success
    std::string Error;                   // set on failure, one line
};

// Parses the arguments after the program name. Accepts "--name value" and
// "--name=value". On failure Error names the option and what is wrong.
ParsedOptions ParseOptions(std::span<const std::string_view> args);

// Reads every SendFile's text, the script with the files its steps name,
// and the broker's password file.
// On failure returns a message naming the file and the system's reason (for
// a script, its line).
std::optional<std::string> ReadSendFiles(HostOptions& options);

std::string UsageText(std::string_view program);

}  // namespace corvane::host

#endif  // CORVANE_HOST_APP_HOST_OPTIONS_H
