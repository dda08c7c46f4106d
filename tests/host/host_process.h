// host_process.h - corvane-host run as a child process.
//
// Runs the built corvane-host as a child process and collects what it printed.
#ifndef CORVANE_TESTS_HOST_HOST_PROCESS_H
#define CORVANE_TESTS_HOST_HOST_PROCESS_H

#include <sys/types.h>
#include <memory>
#include <string>
#include <vector>

namespace corvane::host::test {

// The folder holding corvane-host, CorvanePI.so and the test modules
// (CORVANE_BIN_DIR, set by the test harness).
std::string BinDir();

struct HostRun {
    int ExitCode = -1;  // -1: did not exit normally
    std::string Out;
    std::string Err;
};

class HostProcess {
public:
    // Starts corvane-host with args; extraEnv entries ("NAME=value") are
    // added to this process's environment. Output goes to files named after
    // tag in the working directory. workDir, when not empty, is the child's
    // working directory (where the module keeps CorvanePI.xml).
    HostProcess(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
                const std::string& tag, const std::string& workDir = {});
    ~HostProcess();
    // The same for another program of the build (program: its path).
    static std::unique_ptr<HostProcess> StartProgram(const std::string& program,
                                                     const std::vector<std::string>& args,
                                                     const std::vector<std::string>& extraEnv,
                                                     const std::string& tag,
                                                     const std::string& workDir = {});
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    // Starts another program (an absolute path, or a name found on PATH) the
    // same way: a broker for the host to talk to, say.
    static std::unique_ptr<HostProcess> Program(const std::string& program,
                                                const std::vector<std::string>& args,
                                                const std::string& tag);

    // Polls the child's standard output until it holds text or the child
    // ended; false after timeoutMs.
    bool WaitForOutput(const std::string& text, int timeoutMs);
    void Signal(int signal);
    // Waits for the child to end (kills it after timeoutMs) and reads its output.
    HostRun Finish(int timeoutMs = 60'000);

private:
    friend HostRun RunProgram(const std::string&, const std::vector<std::string>&,
                              const std::string&, int);
    HostProcess(const std::string& program, bool searchPath, const std::vector<std::string>& args,
                const std::vector<std::string>& extraEnv, const std::string& tag,
                const std::string& workDir);

    pid_t Pid = -1;
    std::string OutPath;
    std::string ErrPath;
};

HostRun RunHost(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {},
                const std::string& tag = "run", const std::string& workDir = {});

// Runs a program found on PATH (ffprobe, ffmpeg) with args and waits for it
// (at most timeoutMs). Output goes through files named after tag in the
// working directory.
HostRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& tag, int timeoutMs = 60'000);

}  // namespace corvane::host::test

#endif  // CORVANE_TESTS_HOST_HOST_PROCESS_H
