// corvane-check: the acceptance check of the Corvane device module on the
// boards at hand. Loads the module, runs it as a DVR core does for a
// bounded time while switching relays, changing and restoring the
// configuration and reading the board clocks, then judges board by board
// and channel by channel what came back. See docs/acceptance.md.
#include <corvane_version.h>
#include "app/core_session.h"
#include "check/board_checks.h"
#include "check/check_driver.h"
#include "check/check_options.h"
#include "check/check_report.h"
#include "check/run_observer.h"
#include "check/site_guard.h"
#include "core/console.h"
#include "core/device_signals.h"
#include "core/event_sink.h"
#include "core/event_tally.h"
#include "core/module_loader.h"
#include "events/event_log.h"
#include "recording/recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace host = corvane::host;
namespace check = corvane::host::check;

enum ExitCode : int {
    ExitOk = 0,
    ExitFailed = 1,
    ExitUsage = 2,
    ExitModule = 3,
};

int CountThreads() {
    std::error_code error;
    int n = 0;
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
         it.increment(error)) {
        ++n;
    }
    return n;
}

// The module writes its own log lines to standard output: they go to
// /dev/null (or the run's folder, or standard error with -v) while the
// module is loaded, and the report goes to the real standard output.
class OutputRedirect {
public:
    bool Begin(const std::string& target, bool toStderr, std::string& error) {
        std::fflush(stdout);
        Saved = ::dup(STDOUT_FILENO);
        if (Saved < 0) {
            error = "cannot duplicate standard output";
            return false;
        }
        const int fd = toStderr
                           ? ::dup(STDERR_FILENO)
                           : ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            error = "cannot open '" + target + "' for the module's output";
            return false;
        }
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
        return true;
    }
    void End() {
        if (Saved < 0) return;
        std::fflush(stdout);
        ::dup2(Saved, STDOUT_FILENO);
        ::close(Saved);
        Saved = -1;
    }
    ~OutputRedirect() { End(); }

private:
    int Saved = -1;
};

bool WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

// Keeps the results up to the first failure (-E).
void StopAtFirstFailure(std::vector<check::ResultGroup>& groups) {
    for (std::size_t g = 0; g < groups.size(); ++g) {
        auto& results = groups[g].Results;
        for (std::size_t r = 0; r < results.size(); ++r) {
            if (results[r].Result == check::Outcome::Fail && !results[r].KnownIssue) {
                results.resize(r + 1);
                groups.resize(g + 1);
                return;
            }
        }
    }
}

// What is read and made before the module is loaded: the known issues
// file, the output folder; a note when the run is too short for every step.
// False (with the reason on standard error) stops the check.
bool PrepareRun(const check::CheckOptions& options, std::optional<check::KnownIssues>& known) {
    if (!options.KnownIssuesPath.empty()) {
        std::string error;
        known = check::KnownIssues::Read(options.KnownIssuesPath, error);
        if (!known) {
            std::fprintf(stderr, "corvane-check: %s\n", error.c_str());
            return false;
        }
    }
    if (!options.OutDir.empty()) {
        std::error_code error;
        std::filesystem::create_directories(options.OutDir, error);
        if (error) {
            std::fprintf(stderr, "corvane-check: cannot make output folder '%s': %s\n",
                         options.OutDir.c_str(), error.message().c_str());
            return false;
        }
    }
    const check::RunPlan plan = check::RunPlan::For(options.KickMs);
    if (options.Seconds < plan.NeededSeconds(options.KickMs)) {
        std::fprintf(stderr,
                     "corvane-check: note: --seconds %.1f is shorter than the %.1f s the relay "
                     "and configuration steps need at --kick-ms %u; they will fail as not run\n",
                     options.Seconds, plan.NeededSeconds(options.KickMs), options.KickMs);
    }
    return true;
}

// The report on standard output, and the JSON and JUnit files asked for;
// returns the exit code: failed when a check failed, the run was stopped
// by a signal, or a file could not be written.
int WriteReports(const check::CheckOptions& options, const std::string& path,
                 const std::vector<check::ResultGroup>& groups) {
    char header[512];
    std::snprintf(header, sizeof header,
                  "corvane-check %s: module %s, %.1f s at a watchdog message every %u ms%s",
                  CORVANE_VERSION, path.c_str(), options.Seconds, options.KickMs,
                  check::SiteGuard::StopSignalReceived() ? " (stopped early by a signal)" : "");
    const std::string report = check::TextReport(groups, header);
    std::fputs(report.c_str(), stdout);
    std::fflush(stdout);
    int code = check::CountFailed(groups) > 0 || check::SiteGuard::StopSignalReceived() ? ExitFailed
                                                                                        : ExitOk;
    if (!options.JsonPath.empty() &&
        !WriteText(options.JsonPath, check::JsonReport(groups, path, options.Seconds))) {
        std::fprintf(stderr, "corvane-check: cannot write '%s'\n", options.JsonPath.c_str());
        code = ExitFailed;
    }
    if (!options.JunitPath.empty() &&
        !WriteText(options.JunitPath, check::JunitReport(groups, options.Seconds))) {
        std::fprintf(stderr, "corvane-check: cannot write '%s'\n", options.JunitPath.c_str());
        code = ExitFailed;
    }
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view program = argc > 0 ? argv[0] : "corvane-check";
    std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    check::ParsedCheckOptions parsed = check::ParseCheckOptions(args);
    if (!parsed.Options) {
        std::fprintf(stderr, "corvane-check: %s\n", parsed.Error.c_str());
        return ExitUsage;
    }
    const check::CheckOptions& options = *parsed.Options;
    if (options.Help) {
        std::fputs(check::CheckUsageText(program).c_str(), stdout);
        return ExitOk;
    }
    if (options.Version) {
        std::puts("corvane-check " CORVANE_VERSION);
        return ExitOk;
    }
    std::optional<check::KnownIssues> known;
    if (!PrepareRun(options, known)) {
        return ExitUsage;
    }
    const std::string path =
        options.ModulePath.empty() ? host::DefaultModulePath() : options.ModulePath;

    std::string error;
    std::unique_ptr<check::SiteGuard> guard = check::SiteGuard::Save(".", error);
    if (!guard) {
        std::fprintf(stderr, "corvane-check: %s\n", error.c_str());
        return ExitUsage;
    }
    std::atomic<bool> stop{false};
    guard->InstallSignalHandlers(stop);

    // The sink and what it feeds outlive the module (declared first).
    host::Console console(/*quiet=*/true, /*terminal=*/false);
    host::EventTally tally;
    host::DeviceState state;
    check::RunObserver observer;
    host::EventLog eventLog;
    std::unique_ptr<host::Recorder> recorder;
    if (!options.OutDir.empty()) {
        if (!eventLog.Open((std::filesystem::path(options.OutDir) / host::OutEventLogFile).string(),
                           error)) {
            std::fprintf(stderr, "corvane-check: %s\n", error.c_str());
            return ExitUsage;
        }
        recorder = std::make_unique<host::Recorder>(options.OutDir);
    }
    // The consumers in the order they take each event: the recorder and the
    // event log (with --out), the device state, the check's observer.
    std::vector<host::EventConsumer*> consumers;
    if (recorder) {
        consumers.push_back(recorder.get());
        consumers.push_back(&eventLog);
    }
    consumers.push_back(&state);
    consumers.push_back(&observer);
    host::EventSink sink(console, tally, std::move(consumers));
    host::EventSink::Install(&sink);

    OutputRedirect redirect;
    const std::string moduleOutput =
        options.OutDir.empty()
            ? std::string("/dev/null")
            : (std::filesystem::path(options.OutDir) / "module-output.log").string();
    if (!redirect.Begin(moduleOutput, options.Verbose, error)) {
        std::fprintf(stderr, "corvane-check: %s\n", error.c_str());
        return ExitUsage;
    }

    check::RunFacts facts;
    facts.ThreadsBefore = CountThreads();
    std::unique_ptr<host::LoadedModule> module = host::LoadedModule::Open(path, error);
    if (!module) {
        redirect.End();
        guard->Restore();
        std::fprintf(stderr, "corvane-check: %s\n", error.c_str());
        return ExitModule;
    }
    host::HostOptions hostOptions;
    hostOptions.ModulePath = path;
    // With --all the driver ends the run once every variant was tried.
    hostOptions.Seconds = options.Seconds + (options.All ? 3600.0 : 0.0);
    hostOptions.KickMs = options.KickMs;
    hostOptions.CloseTimeoutMs = options.CloseTimeoutMs;
    hostOptions.Record = false;
    hostOptions.Snapshots = false;
    hostOptions.Quiet = true;
    check::CheckDriver driver(options, observer, tally);
    driver.StopWith(stop);
    const host::SessionResult session =
        host::RunSession(module->Exports(), hostOptions, console, tally, stop,
                         {options.OutDir.empty() ? nullptr : &eventLog, &state, &driver});
    facts.Loaded = session.Result == host::SessionResult::Outcome::Ran;
    facts.HeartbeatReturned = !session.ThreadStuckInModule;
    if (session.ThreadStuckInModule) {
        module->Keep();
    } else {
        module.reset();
    }
    facts.ThreadsAfter = CountThreads();
    observer.FinishDecoding();
    if (recorder) recorder->Finish();
    eventLog.Close();
    redirect.End();

    facts.SiteProblems = guard->Restore();
    facts.CoreFailures = tally.FirstFailures();
    facts.CoreFailureCount = tally.Failures();
    facts.LastDescription = tally.LastDescription();

    std::vector<check::ResultGroup> groups = check::JudgeRun(options, driver, observer, facts);
    if (known) known->Apply(groups);
    if (options.StopAtFirstFailure) StopAtFirstFailure(groups);
    const int code = WriteReports(options, path, groups);
    if (session.ThreadStuckInModule) {
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(code);
    }
    return code;
}
