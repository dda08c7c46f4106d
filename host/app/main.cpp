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
#include "events/device_table.h"
#include "recording/recorder.h"
#include "recording/recording_table.h"
#include "recording/smo_snapshots.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

void SaveDescription(const std::string& path, const std::string& text, const host::Console& console,
                     host::EventTally& tally) {
    if (text.empty()) {
        console.Error("no module description received; '" + path + "' not written");
        return;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text << '\n';
    out.close();
    if (!out) {
        console.Error("cannot write module description to '" + path + "'");
        tally.AddFailure("cannot write module description to '" + path + "'");
        return;
    }
    console.Detail("module description saved to " + path);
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
                          bool description) {
    std::string line = "output folder " + folder + ": " + std::to_string(recordings) +
                       " recording" + (recordings == 1 ? "" : "s");
    if (eventLog) {
        line += ", " + std::string(host::OutEventLogFile);
    }
    if (description) {
        line += ", " + std::string(host::OutDescriptionFile);
    }
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view program = argc > 0 ? argv[0] : "corvane-host";
    std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    host::ParsedOptions parsed = host::ParseOptions(args);
    if (!parsed.Options) {
        std::fprintf(stderr, "corvane-host: %s\n", parsed.Error.c_str());
        return ExitUsage;
    }
    host::HostOptions& options = *parsed.Options;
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
    const std::vector<std::string> malformed = host::CheckSendTexts(options);
    if (options.Strict && !malformed.empty()) {
        for (const std::string& line : malformed) {
            std::fprintf(stderr, "corvane-host: %s\n", line.c_str());
        }
        std::fprintf(stderr, "corvane-host: --strict: nothing sent, the module not loaded\n");
        return ExitUsage;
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
    {
        std::string outputError;
        const int logLevel = options.LogLevel;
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
    host::EventTally tally;
    host::DeviceState state;
    host::EventLog eventLog;
    std::unique_ptr<host::Recorder> recorder;
    const std::string folder = AbsoluteFolder(options.OutDir);
    if (!MakeOutFolder(options.OutDir, console)) {
        return ExitUsage;
    }
    if (options.Record) {
        std::string logError;
        if (!eventLog.Open((std::filesystem::path(options.OutDir) / host::OutEventLogFile).string(),
                           logError)) {
            console.Error(logError);
            return ExitUsage;
        }
        recorder = std::make_unique<host::Recorder>(options.OutDir);
    }
    // The broker bridge connects in the background from here on, so that
    // the events of Open find it.
    std::unique_ptr<host::MqttBridge> bridge;
    if (options.Mqtt.Enabled()) {
        const auto started = std::chrono::steady_clock::now();
        bridge = std::make_unique<host::MqttBridge>(
            options.Mqtt, console, options.Record ? &eventLog : nullptr,
            [&tally, &state, &bridge, started] {
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
                        .count();
                return host::MqttStatsJson(seconds, tally, state.Now(), bridge->Now());
            });
        std::string bridgeError;
        if (!bridge->Start(bridgeError)) {
            console.Error(bridgeError);
            return ExitUsage;
        }
    }
    // The consumers in the order they take each event: the recorder, the
    // event log, the status line's device state, the broker bridge.
    std::vector<host::EventConsumer*> consumers;
    if (options.Record) {
        consumers.push_back(recorder.get());
        consumers.push_back(&eventLog);
    }
    consumers.push_back(&state);
    if (bridge) {
        consumers.push_back(bridge.get());
    }
    host::EventSink sink(console, tally, std::move(consumers));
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
    const host::SessionResult session = host::RunSession(
        module->Exports(), options, console, tally, StopRequested,
        {.Log = options.Record ? &eventLog : nullptr, .State = &state, .Bridge = bridge.get()},
        statusPeriod);
    if (bridge) {
        // "offline", then what still waits, while the broker takes it.
        bridge->Stop();
        if (const std::size_t late = bridge->TakeCommands().size(); late > 0) {
            console.Line("mqtt: " + std::to_string(late) +
                         " command(s) not sent: they came after the end of the run");
        }
    }
    if (session.ThreadStuckInModule) {
        module->Keep();
    } else {
        module.reset();
    }
    moduleOutput.Stop();
    // A thread stuck in the module may still post: the recorder then drops
    // what comes after this.
    if (recorder) {
        recorder->Finish();
    }
    eventLog.Close();

    const std::string description = tally.LastDescription();
    if (!options.DescriptionOut.empty()) {
        SaveDescription(options.DescriptionOut, description, console, tally);
    }
    if (!description.empty()) {
        SaveDescription((std::filesystem::path(options.OutDir) / host::OutDescriptionFile).string(),
                        description, console, tally);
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
            recordings += row.File.empty() ? 0 : 1;
        }
    }
    console.Summary(OutFolderLine(folder, recordings, options.Record, !description.empty()));
    console.Summary("summary:");
    for (const std::string& line : tally.Summary(!recorder)) {
        console.Summary("  " + line);
    }
    if (bridge) {
        console.Summary("  " + bridge->SummaryLine());
    }

    int code = ExitOk;
    if (tally.Failures() > 0) {
        code = ExitCheckFailed;
    } else if (session.Result == host::SessionResult::Outcome::Refused) {
        code = ExitRefused;
    }
    if (session.ThreadStuckInModule) {
        // A thread is still inside the module: no unwinding, no static
        // destructors, the module stays mapped.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(code);
    }
    return code;
}
