// corvane-host: the reference DVR core. Loads the device module, drives it
// through its six entry points as a core does, checks every record it gets
// back and prints a summary. See docs/reference-core.md.
#include "console.h"
#include "core_session.h"
#include "corvane_version.h"
#include "device_table.h"
#include "event_sink.h"
#include "event_tally.h"
#include "host_options.h"
#include "module_loader.h"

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

// When several could apply, main ranks them: a failed check hides a refused session, and usage or
// module errors return before a session starts.
enum ExitCode : int {
    ExitOk = 0,
    ExitCheckFailed = 1,
    ExitUsage = 2,
    ExitModule = 3,
    ExitRefused = 4,
};

// Set by the signal handler and handed to RunSession by reference, which is how a signal reaches
// the session. The handler may interrupt a thread at an arbitrary point, so the store must not
// take a lock; the assertion below stops the build on a platform where it would.
std::atomic<bool> StopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnStopSignal(int) { StopRequested.store(true); }

void InstallStopHandlers() {
    // The braces zero sa_flags, so SA_RESTART is not set and a blocking system call that a signal
    // interrupts can return with EINTR instead of being resumed.
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// A missing description is shown as an error but not added to the tally, so it leaves the exit
// code alone. A failed write is added, and main then ends with ExitCheckFailed.
void SaveDescription(const std::string& path, const std::string& text,
                     const host::Console& console, host::EventTally& tally) {
    if (text.empty()) {
        console.Error("no module description received; '" + path + "' not written");
        return;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text << '\n';
    // Closed by hand before the test: buffered text may reach the disk only now, and an error at
    // that point sets the stream's fail state. A failed open shows in the same test.
    out.close();
    if (!out) {
        console.Error("cannot write module description to '" + path + "'");
        tally.AddFailure("cannot write module description to '" + path + "'");
        return;
    }
    console.Line("module description saved to " + path);
}

// Writes the last module description into the output folder, made when
// missing. Nothing is written when no description came.
void WriteOutFolder(const std::string& dir, const std::string& description,
                    const host::Console& console, host::EventTally& tally) {
    if (description.empty()) return;
    std::error_code error;
    // With an error code the call reports failure here instead of throwing; a folder that exists
    // already is no error.
    std::filesystem::create_directories(dir, error);
    if (error) {
        console.Error("cannot make output folder '" + dir + "': " + error.message());
        tally.AddFailure("cannot make output folder '" + dir + "'");
        return;
    }
    SaveDescription((std::filesystem::path(dir) / host::OutDescriptionFile).string(), description,
                    console, tally);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view program = argc > 0 ? argv[0] : "corvane-host";
    // An argc of 0 leaves no program name to skip, so both ends of the range are then argv itself
    // and the list is empty.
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
    const std::string path =
        options.ModulePath.empty() ? host::DefaultModulePath() : options.ModulePath;

    // The sink must outlive the module: it is declared first, so that the
    // module is unloaded (dlclose) before the sink goes away.
    host::Console console(options.Quiet);
    host::EventTally tally;
    host::EventSink sink(console, tally);
    host::EventSink::Install(&sink);

    std::string error;
    std::unique_ptr<host::LoadedModule> module = host::LoadedModule::Open(path, error);
    if (!module) {
        console.Error(error);
        return ExitModule;
    }
    console.Line("module " + path);
    InstallStopHandlers();

    const host::SessionResult session =
        host::RunSession(module->Exports(), options, console, tally, StopRequested);
    if (session.ThreadStuckInModule) {
        module->Keep();
    } else {
        module.reset();
    }

    // Read after the session and, where there is one, the unload, so what either added to the
    // tally is in the description and the summary.
    const std::string description = tally.LastDescription();
    if (!options.DescriptionOut.empty()) {
        SaveDescription(options.DescriptionOut, description, console, tally);
    }
    WriteOutFolder(options.OutDir, description, console, tally);
    for (const std::string& line : host::DeviceTableLines(host::ReadDeviceRows(description))) {
        console.Summary(line);
    }
    console.Summary("summary:");
    for (const std::string& line : tally.Summary()) {
        console.Summary("  " + line);
    }

    // Chosen last, because writing the description above can itself add a failure.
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
        // Ends the process without flushing stdio, which is why both streams are flushed first.
        std::_Exit(code);
    }
    return code;
}
