// corvane-host: the reference DVR core. Loads the device module, drives it
// through its six entry points as a core does, checks every record it gets
// back, records every channel to a file, logs every XML event, and prints a
// live status and a summary. See docs/reference-core.md.
#include <corvane_version.h>
#include "app/core_session.h"
#include "app/host_options.h"
#include "app/preflight.h"
#include "broker/mqtt_bridge.h"
#include "broker/mqtt_stats.h"
#include "core/console.h"
#include "core/event_sink.h"
#include "core/event_tally.h"
#include "core/module_loader.h"
#include "core/module_output.h"
#include "core/stats_json.h"
#include "events/device_table.h"
#include "recording/recorder.h"
#include "recording/recording_table.h"
#include "recording/smo_snapshots.h"
#include "web/live_hub.h"
#include "web/web_server.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace host = corvane::host;

enum ExitCode : int {
    ExitOk = 0,
    ExitCheckFailed = 1,
    ExitUsage = 2,
    ExitModule = 3,
    ExitRefused = 4,
    // Every check passed, but some of the run's output could not be written
    // (a full disk, another write error): a problem of the site, not of the
    // module.
    ExitOutputIncomplete = 5,
};

std::atomic<bool> StopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnStopSignal(int) { StopRequested.store(true); }

void InstallStopHandlers() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Writes text to path through a side file that replaces path only once it
// is whole, so that a full disk leaves the old file or none, never an empty
// or cut one. On failure prints why and returns false.
bool SaveDescription(const std::string& path, const std::string& text,
                     const host::Console& console) {
    if (text.empty()) {
        console.Error("no module description received; '" + path + "' not written");
        return true;
    }
    // The side file is this process's own: two runs that share an output
    // folder must not rename each other's away.
    const std::string side = path + ".part-" + std::to_string(getpid());
    bool ok = false;
    {
        std::ofstream out(side, std::ios::binary | std::ios::trunc);
        out << text << '\n';
        out.close();
        ok = static_cast<bool>(out);
    }
    std::error_code error;
    if (ok) {
        std::filesystem::rename(side, path, error);
        ok = !error;
    }
    if (!ok) {
        std::filesystem::remove(side, error);
        console.Error("cannot write module description to '" + path + "'" +
                      (error ? ": " + error.message() : std::string()));
        return false;
    }
    console.Detail("module description saved to " + path);
    return true;
}

// Where the recorder's reports go: the console and the event log.
void ReportRecording(const host::Console& console, host::EventLog& log, const std::string& line) {
    console.Line(line);
    constexpr std::string_view Prefix = "recording: ";
    std::string_view text = line;
    if (text.rfind(Prefix, 0) == 0) {
        text.remove_prefix(Prefix.size());
    }
    log.Note("recording", text);
}

// Makes the output folder when missing. On failure prints why and returns
// false.
bool MakeOutFolder(const std::string& dir, const host::Console& console) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        console.Error("cannot make output folder '" + dir + "': " + error.message());
        return false;
    }
    return true;
}

std::string AbsoluteFolder(const std::string& dir) {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(dir, error);
    return error ? dir : path.lexically_normal().string();
}

// What the run left in the output folder, one line.
std::string OutFolderLine(const std::string& folder, std::size_t recordings, bool eventLog,
                          bool description, const std::string& index) {
    std::string line = "output folder " + folder + ": " + std::to_string(recordings) +
                       " recording segment" + (recordings == 1 ? "" : "s");
    if (!index.empty() && std::filesystem::exists(index)) {
        line += ", " + std::filesystem::path(index).filename().string();
    }
    if (eventLog) {
        line += ", " + std::string(host::OutEventLogFile);
    }
    if (description) {
        line += ", " + std::string(host::OutDescriptionFile);
    }
    return line;
}

// A private folder for the spot monitors' pictures the live view draws;
// removed with what it holds at the end.
struct PngFolder {
    std::string Path;
    std::mutex Mutex;
    ~PngFolder() {
        if (!Path.empty()) {
            std::error_code error;
            std::filesystem::remove_all(Path, error);
        }
    }
    // Made on first use; empty when it cannot be made.
    std::string Get() {
        std::lock_guard lock(Mutex);
        if (Path.empty()) {
            std::error_code error;
            std::string pattern =
                (std::filesystem::temp_directory_path(error) / "corvane-live-XXXXXX").string();
            if (!error && mkdtemp(pattern.data()) != nullptr) {
                Path = pattern;
            }
        }
        return Path;
    }
};

std::unique_ptr<host::WebServer> StartWeb(const host::HostOptions& options, host::EventTally& tally,
                                          const host::DeviceState& state, host::LiveHub& hub,
                                          host::CommandInbox& inbox, PngFolder& pngFolder,
                                          std::string& error) {
    host::WebConfig config;
    config.Listen = *host::ParseListenAddress(options.HttpListen, error);
    config.Token = options.HttpToken;
    config.StaticRoot = options.HttpRoot.empty() ? host::DefaultStaticRoot() : options.HttpRoot;
    host::WebSources sources{
        tally, state, hub, inbox, CORVANE_VERSION, std::chrono::steady_clock::now(), {}, {}};
    sources.Monitors = [] {
        std::vector<host::MonitorPort> ports;
        for (const host::SpotMonitorPort& p : host::ListSpotMonitorPorts()) {
            ports.push_back({p.Board, p.Port, p.Serial});
        }
        return ports;
    };
    sources.MonitorPng = [&pngFolder](const host::MonitorPort& port, std::vector<std::uint8_t>& png,
                                      std::string& reason) {
        const std::string folder = pngFolder.Get();
        if (folder.empty()) {
            reason = "no folder for the pictures";
            return false;
        }
        const std::string path = folder + "/" + host::SnapshotFileName(port.Board, port.Port);
        if (!host::WriteSpotMonitorPng(port.Board, port.Port, path, reason)) {
            return false;
        }
        std::ifstream in(path, std::ios::binary);
        png.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (png.empty()) {
            reason = "the picture could not be read back";
            return false;
        }
        return true;
    };
    return host::WebServer::Start(std::move(config), std::move(sources), error);
}

// What is checked before the module is loaded: help and version, the files
// to send, the scenario, the messages' XML. The exit code when the run ends
// here; malformed gets the messages that are not well-formed XML.
std::optional<int> CheckBeforeLoading(host::HostOptions& options, std::string_view program,
                                      std::vector<std::string>& malformed) {
    if (options.Help) {
        std::fputs(host::UsageText(program).c_str(), stdout);
        return ExitOk;
    }
    if (options.Version) {
        std::puts("corvane-host " CORVANE_VERSION);
        return ExitOk;
    }
    if (auto error = host::ReadSendFiles(options)) {
        std::fprintf(stderr, "corvane-host: %s\n", error->c_str());
        return ExitUsage;
    }
    // A scenario the simulated SDK cannot read would bring no board up: the
    // run stops here, naming the file.
    if (auto error = host::CheckScenarioFile(std::getenv(host::ScenarioEnvironment))) {
        std::fprintf(stderr, "corvane-host: %s\n", error->c_str());
        return ExitUsage;
    }
    // A message that is not well-formed XML is reported and counted as a
    // failed check; it is still sent as written (the module's own handling
    // of it is part of what a run shows), unless --strict.
    malformed = host::CheckSendTexts(options);
    if (options.Strict && !malformed.empty()) {
        for (const std::string& line : malformed) {
            std::fprintf(stderr, "corvane-host: %s\n", line.c_str());
        }
        std::fprintf(stderr, "corvane-host: --strict: nothing sent, the module not loaded\n");
        return ExitUsage;
    }
    return std::nullopt;
}

// The module's standard output goes through the core: each of its log
// messages is printed once, from its event, with its level; what it writes
// without an event (its debug lines) is level 0.
void StartModuleOutput(host::ModuleOutput& moduleOutput, host::Console& console, int logLevel) {
    std::string outputError;
    if (moduleOutput.Start(
            [&console, logLevel](const std::string& line) {
                if (logLevel == 0) {
                    console.Line("log [0] " + line);
                }
            },
            outputError)) {
        console.SetOutput(moduleOutput.HostOut());
    } else {
        console.Error(outputError + "; the module's lines are shown as it writes them");
    }
}

// The recorder of the run, its reports going to the console and the event
// log, its frame rates read from the last module description.
std::unique_ptr<host::Recorder> MakeRecorder(const host::HostOptions& options,
                                             host::Console& console, host::EventLog& eventLog,
                                             host::EventTally& tally) {
    host::RecorderOptions recording;
    recording.SegmentSeconds = options.SegmentSeconds;
    recording.Retention.KeepHours = options.KeepHours;
    recording.Retention.KeepFreeMb = options.KeepFreeMb;
    recording.Report = [&console, &eventLog](const std::string& line) {
        ReportRecording(console, eventLog, line);
    };
    recording.FrameRate = [&tally](std::uint64_t address) {
        return host::ChannelFrameRate(tally.LastDescription(), host::AddressDevice(address),
                                      host::ChannelCodeNumber(host::AddressChannelCode(address)));
    };
    return std::make_unique<host::Recorder>(options.OutDir, std::move(recording));
}

// The sink's consumers, in the order they take each event: the recorder and
// the event log (when recording), the status line's device state, the
// broker bridge, the live view.
std::vector<host::EventConsumer*> ConsumersOf(const host::HostOptions& options,
                                              host::Recorder* recorder, host::EventLog& eventLog,
                                              host::DeviceState& state, host::MqttBridge* bridge,
                                              host::LiveHub* hub) {
    std::vector<host::EventConsumer*> consumers;
    if (options.Record) {
        consumers.push_back(recorder);
        consumers.push_back(&eventLog);
    }
    consumers.push_back(&state);
    if (bridge != nullptr) {
        consumers.push_back(bridge);
    }
    if (hub != nullptr) {
        consumers.push_back(hub);
    }
    return consumers;
}

// The broker bridge at the end of the session: "offline", then what still
// waits, while the broker takes it.
void StopBridge(host::MqttBridge* bridge, const host::Console& console) {
    if (bridge == nullptr) return;
    bridge->Stop();
    if (const std::size_t late = bridge->TakeCommands().size(); late > 0) {
        console.Line("mqtt: " + std::to_string(late) +
                     " command(s) not sent: they came after the end of the run");
    }
}

// The end of a run: the description saved, the device and recording
// tables, the output folder and the summary. True when some of the run's
// output could not be written.
bool ReportRun(const host::HostOptions& options, const host::SessionResult& session,
               host::Console& console, host::EventTally& tally, const host::DeviceState& state,
               const host::Recorder* recorder, const host::EventLog& eventLog,
               const host::MqttBridge* bridge, const std::string& folder) {
    bool outputFailed = host::SnapshotFailures() > 0;
    const std::string description = tally.LastDescription();
    if (!options.DescriptionOut.empty()) {
        outputFailed |= !SaveDescription(options.DescriptionOut, description, console);
    }
    bool descriptionSaved = false;
    if (!description.empty()) {
        descriptionSaved = SaveDescription(
            (std::filesystem::path(options.OutDir) / host::OutDescriptionFile).string(),
            description, console);
        outputFailed |= !descriptionSaved;
    }
    const std::vector<host::DeviceRow> devices = host::ReadDeviceRows(description);
    for (const std::string& line : host::DeviceTableLines(devices)) {
        console.Summary(line);
    }
    // A run in which no board came up (no start-up report said Fail 0) has
    // failed, whatever else went right.
    if (session.Result != host::SessionResult::Outcome::Refused && state.Now().BoardsUp == 0) {
        const std::string cause = tally.FirstError();
        const std::string line =
            "no board came up" + (cause.empty() ? std::string(" (the module reported no error)")
                                                : ": the module's first error was " + cause);
        console.Error(line);
        tally.AddFailure(line);
    }
    std::size_t recordings = 0;
    if (recorder) {
        const std::vector<host::RecordingRow> rows = recorder->Rows();
        for (const std::string& line : host::RecordingTableLines(rows, folder)) {
            console.Summary(line);
        }
        for (const host::RecordingRow& row : rows) {
            recordings += row.Segments;
        }
        for (const std::string& line : host::RecordingHealthLines(recorder->Health())) {
            console.Summary(line);
        }
        outputFailed |= recorder->WriteFailed();
    }
    if (options.Record && eventLog.LostLines() > 0) {
        console.Summary("event log: " + std::to_string(eventLog.LostLines()) +
                        " line(s) could not be written");
        outputFailed = true;
    }
    console.Summary(OutFolderLine(folder, recordings, options.Record, descriptionSaved,
                                  recorder ? recorder->IndexPath() : std::string()));
    console.Summary("summary:");
    for (const std::string& line : tally.Summary(!recorder)) {
        console.Summary("  " + line);
    }
    if (bridge) {
        console.Summary("  " + bridge->SummaryLine());
    }
    return outputFailed;
}

int ExitCodeOf(const host::EventTally& tally, const host::SessionResult& session, bool outputFailed,
               const host::Console& console) {
    int code = ExitOk;
    if (tally.Failures() > 0) {
        code = ExitCheckFailed;
    } else if (session.Result == host::SessionResult::Outcome::Refused) {
        code = ExitRefused;
    } else if (outputFailed) {
        console.Summary(
            "output incomplete: the checks passed, but some of the run's output "
            "could not be written (see above)");
        code = ExitOutputIncomplete;
    }
    return code;
}

// Where a run's events and frames go besides the console: the event log
// and the recorder, the broker bridge, the live view. They are declared in
// the order they must be made; they go away in the reverse order, the
// live view's server first, whose threads use the hub, the picture folder
// and the inbox until it stops.
struct RunOutputs {
    host::EventLog EventLog;
    std::unique_ptr<host::Recorder> Recorder;
    std::unique_ptr<host::MqttBridge> Bridge;
    host::CommandInbox Inbox;
    PngFolder Pictures;
    std::unique_ptr<host::LiveHub> Hub;
    std::unique_ptr<host::WebServer> Web;
};

// Opens what the options ask for, reporting on the console why one could
// not be; false stops the run before the module is loaded.
bool StartOutputs(const host::HostOptions& options, host::Console& console, host::EventTally& tally,
                  host::DeviceState& state, RunOutputs& outputs) {
    if (!MakeOutFolder(options.OutDir, console)) {
        return false;
    }
    if (options.Record) {
        std::string logError;
        if (!outputs.EventLog.Open(
                (std::filesystem::path(options.OutDir) / host::OutEventLogFile).string(),
                logError)) {
            console.Error(logError);
            return false;
        }
        if (const std::string kept = outputs.EventLog.KeptAside(); !kept.empty()) {
            console.Line("the earlier run's event log is kept as " + kept);
        }
        outputs.Recorder = MakeRecorder(options, console, outputs.EventLog, tally);
    }
    // The broker bridge connects in the background from here on, so that
    // the events of Open find it.
    if (options.Mqtt.Enabled()) {
        const auto started = std::chrono::steady_clock::now();
        std::unique_ptr<host::MqttBridge>& bridge = outputs.Bridge;
        bridge = std::make_unique<host::MqttBridge>(
            options.Mqtt, console, options.Record ? &outputs.EventLog : nullptr,
            [&tally, &state, &bridge, started] {
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
                        .count();
                return host::MqttStatsJson(
                    host::StatsJson(host::TakeStatsSnapshot(tally, state, CORVANE_VERSION, seconds,
                                                            host::SteadyMillis())),
                    bridge->Now());
            });
        std::string bridgeError;
        if (!bridge->Start(bridgeError)) {
            console.Error(bridgeError);
            return false;
        }
    }
    // The live view: the hub takes frames and events from the sink, the
    // server serves browsers and hands their commands to the session.
    if (!options.HttpListen.empty()) {
        outputs.Hub = std::make_unique<host::LiveHub>(tally);
        std::string webError;
        outputs.Web = StartWeb(options, tally, state, *outputs.Hub, outputs.Inbox, outputs.Pictures,
                               webError);
        if (!outputs.Web) {
            console.Error("live view: " + webError);
            return false;
        }
        console.Line("live view at " + outputs.Web->Url() + " (files from " +
                     outputs.Web->StaticRoot() +
                     (options.HttpToken.empty() ? ")" : "; POSTs and remote use need the token)"));
    }
    return true;
}

// The C library gives each thread that allocates an arena of its own, up to
// eight per core. The host's frames are copied on the boards' threads and
// freed on the recorder's, and its muxers come and go on the recorder's
// threads, so that every arena holds a share of the working set and each
// keeps growing at its own pace: resident memory was still climbing at the
// end of a 30-minute run of 8 x 16 cameras. Two arenas hold the same
// working set with a flat and smaller footprint; the frames' allocations are a few per frame, far
// too few to contend. MALLOC_ARENA_MAX, or the glibc.malloc.arena_max
// tunable, set by the user wins.
void BoundMallocArenas() {
    constexpr int HostMallocArenas = 2;
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (std::getenv("MALLOC_ARENA_MAX") != nullptr ||
        (tunables != nullptr && std::strstr(tunables, "glibc.malloc.arena_max") != nullptr)) {
        return;
    }
    mallopt(M_ARENA_MAX, HostMallocArenas);
}

}  // namespace

int main(int argc, char** argv) {
    BoundMallocArenas();
    const std::string_view program = argc > 0 ? argv[0] : "corvane-host";
    std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    host::ParsedOptions parsed = host::ParseOptions(args);
    if (!parsed.Options) {
        std::fprintf(stderr, "corvane-host: %s\n", parsed.Error.c_str());
        return ExitUsage;
    }
    host::HostOptions& options = *parsed.Options;
    std::vector<std::string> malformed;
    if (const std::optional<int> code = CheckBeforeLoading(options, program, malformed)) {
        return *code;
    }
    const std::string path =
        options.ModulePath.empty() ? host::DefaultModulePath() : options.ModulePath;

    // The sink and what it feeds must outlive the module: they are declared
    // first, so that the module is unloaded (dlclose) before they go away.
    const bool terminal = isatty(STDOUT_FILENO) == 1;
    host::Console console(options.Quiet, terminal, options.Verbose);
    // The module's standard output goes through the core: each of its log
    // messages is printed once, from its event, with its level; what it
    // writes without an event (its debug lines) is level 0.
    host::ModuleOutput moduleOutput;
    StartModuleOutput(moduleOutput, console, options.LogLevel);
    host::EventTally tally;
    host::DeviceState state;
    const std::string folder = AbsoluteFolder(options.OutDir);
    RunOutputs outputs;
    if (!StartOutputs(options, console, tally, state, outputs)) {
        return ExitUsage;
    }
    host::EventSink sink(console, tally,
                         ConsumersOf(options, outputs.Recorder.get(), outputs.EventLog, state,
                                     outputs.Bridge.get(), outputs.Hub.get()));
    sink.Configure(options.Verbose, options.LogLevel, &moduleOutput);
    host::EventSink::Install(&sink);

    std::string error;
    std::unique_ptr<host::LoadedModule> module = host::LoadedModule::Open(path, error);
    if (!module) {
        console.Error(error);
        return ExitModule;
    }
    console.Line("module " + path);
    for (const std::string& line : malformed) {
        console.Error(line);
        tally.AddFailure(line);
    }
    InstallStopHandlers();
    host::InstallSnapshotRequest();

    const double statusPeriod = !options.Record ? 0
                                : terminal      ? host::StatusPeriodTerminal
                                                : host::StatusPeriodPlain;
    const host::SessionResult session =
        host::RunSession(module->Exports(), options, console, tally, StopRequested,
                         {.Log = options.Record ? &outputs.EventLog : nullptr,
                          .State = &state,
                          .Bridge = outputs.Bridge.get(),
                          .Inbox = outputs.Web ? &outputs.Inbox : nullptr,
                          .Recordings = outputs.Recorder.get()},
                         statusPeriod);
    StopBridge(outputs.Bridge.get(), console);
    if (session.ThreadStuckInModule) {
        module->Keep();
    } else {
        module.reset();
    }
    moduleOutput.Stop();
    // A thread stuck in the module may still post: the recorder then drops
    // what comes after this.
    if (outputs.Recorder) {
        outputs.Recorder->Finish();
    }
    outputs.EventLog.Close();

    const bool outputFailed =
        ReportRun(options, session, console, tally, state, outputs.Recorder.get(), outputs.EventLog,
                  outputs.Bridge.get(), folder);

    const int code = ExitCodeOf(tally, session, outputFailed, console);
    if (session.ThreadStuckInModule) {
        // A thread is still inside the module: no unwinding, no static
        // destructors, the module stays mapped.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(code);
    }
    return code;
}
