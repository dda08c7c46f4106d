/*
 * Starts a program with posix_spawn, sends its standard output and error to two files named after
 * a tag, and later hands back its exit status with the text of both files. The public constructor
 * and both factory functions end in one private constructor, which stores the child's Pid. Pid is
 * the state the other methods share: a positive value means a child that has not been reaped, and
 * Finish sets it to -1. WaitForOutput and Signal therefore belong before Finish, which is called
 * once. Two children alive at the same time need different tags, because starting the second
 * truncates the files.
 */
#include "host_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace corvane::host::test {
namespace {

// A file that cannot be opened gives an empty string instead of an error, so a caller sees it as
// no output.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

constexpr auto Poll = std::chrono::milliseconds(10);

// Fixes the path at construction, so ReadAll later opens the same file even if this process has
// changed its directory since.
std::string Absolute(const std::string& path) { return std::filesystem::absolute(path).string(); }

}  // namespace

std::string BinDir() {
    const char* dir = std::getenv("CORVANE_BIN_DIR");
    return dir != nullptr ? dir : ".";
}

HostProcess::HostProcess(const std::vector<std::string>& args,
                         const std::vector<std::string>& extraEnv, const std::string& tag,
                         const std::string& workDir)
    : HostProcess(BinDir() + "/corvane-host", false, args, extraEnv, tag, workDir) {}

std::unique_ptr<HostProcess> HostProcess::StartProgram(const std::string& program,
                                                       const std::vector<std::string>& args,
                                                       const std::vector<std::string>& extraEnv,
                                                       const std::string& tag,
                                                       const std::string& workDir) {
    // The constructor is private, so std::make_unique could not reach it.
    return std::unique_ptr<HostProcess>(
        new HostProcess(program, false, args, extraEnv, tag, workDir));
}

HostProcess::HostProcess(const std::string& program, bool searchPath,
                         const std::vector<std::string>& args,
                         const std::vector<std::string>& extraEnv, const std::string& tag,
                         const std::string& workDir)
    : OutPath(Absolute(tag + ".out")), ErrPath(Absolute(tag + ".err")) {
    std::vector<std::string> argStore{program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Pointers are taken only once argStore is complete, since growing the vector would move the
    // strings and leave argv dangling. The same holds for envStore and envp.
    for (std::string& a : argStore) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    std::vector<std::string> envStore;
    for (char** e = environ; *e != nullptr; ++e) {
        envStore.emplace_back(*e);
    }
    envStore.insert(envStore.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (std::string& e : envStore) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_TRUNC drops what an earlier run with the same tag left, which WaitForOutput could
    // otherwise match.
    posix_spawn_file_actions_addopen(&actions, 1, OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (!workDir.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    }
    const int rc =
        searchPath
            ? posix_spawnp(&Pid, program.c_str(), &actions, nullptr, argv.data(), envp.data())
            : posix_spawn(&Pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself and does not report through errno. Throwing here
    // means the destructor does not run, as the object was never completed.
    if (rc != 0) {
        Pid = -1;
        throw std::runtime_error("cannot start " + program);
    }
}

std::unique_ptr<HostProcess> HostProcess::Program(const std::string& program,
                                                  const std::vector<std::string>& args,
                                                  const std::string& tag) {
    return std::unique_ptr<HostProcess>(
        new HostProcess(program, program.find('/') == std::string::npos, args, {}, tag, {}));
}

HostProcess::~HostProcess() {
    // The guard matters because kill with a pid of -1 would signal every process this user may
    // signal. After SIGKILL the waitpid reaps the child, so no zombie stays behind.
    if (Pid > 0) {
        kill(Pid, SIGKILL);
        waitpid(Pid, nullptr, 0);
    }
}

bool HostProcess::WaitForOutput(const std::string& text, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        // The whole file is read again on each pass, so a text that arrives in two writes is still
        // found, as is one printed before the call.
        if (ReadAll(OutPath).find(text) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(Poll);
    }
    return false;
}

void HostProcess::Signal(int signal) {
    if (Pid > 0) {
        kill(Pid, signal);
    }
}

HostRun HostProcess::Finish(int timeoutMs) {
    HostRun run;
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    pid_t done = 0;
    // waitpid comes before the clock test, so a child that has already ended is reaped even with a
    // timeout of 0. WNOHANG makes it return 0 while the child still runs.
    while ((done = waitpid(Pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(Poll);
    }
    if (done == 0) {
        kill(Pid, SIGKILL);
        // A child ended by SIGKILL did not exit normally, so WIFEXITED is false below and ExitCode
        // keeps its -1.
        waitpid(Pid, &status, 0);
        run.Err = "(killed after " + std::to_string(timeoutMs) + " ms)\n";
    }
    // The system may reuse a reaped pid, so it must be forgotten before the destructor or Signal
    // could use it.
    Pid = -1;
    if (WIFEXITED(status)) {
        run.ExitCode = WEXITSTATUS(status);
    }
    run.Out = ReadAll(OutPath);
    // Appended, so that the note about the kill stays in front of the child's own text.
    run.Err += ReadAll(ErrPath);
    return run;
}

HostRun RunHost(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
                const std::string& tag, const std::string& workDir) {
    HostProcess process(args, extraEnv, tag, workDir);
    return process.Finish();
}

HostRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& tag, int timeoutMs) {
    HostProcess process(program, true, args, {}, tag, {});
    return process.Finish(timeoutMs);
}

}  // namespace corvane::host::test
