/*
 * Times child processes to find what one buffer costs. GstHopSecondsPerBuffer takes the program
 * path, which FindGstLaunch can supply, and has RunPipeline run it with the small and then the
 * large count. The first failure ends the measurement, and *error is written only then.
 */
#include "gst_hop.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace bench {
namespace {

// Runs the pipeline with count buffers; the wall time in seconds, or
// nothing when the process could not run or failed.
std::optional<double> RunPipeline(const std::string& gstLaunch, std::uint32_t bufferSize, int count,
                                  std::string* error) {
    std::vector<std::string> args = {gstLaunch,          "-q",
                                     "fakesrc",          "num-buffers=" + std::to_string(count),
                                     "sizetype=fixed",   "sizemax=" + std::to_string(bufferSize),
                                     "filltype=nothing", "!",
                                     "fakesink",         "sync=false"};
    // The spawn call wants mutable pointers ending in a null; they point into the strings of args,
    // which must stay alive and unchanged until the child is spawned.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The clock starts before the spawn, so process start-up is part of both runs and drops out in
    // the caller's subtraction.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, gstLaunch.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        *error = "cannot run " + gstLaunch;
        return std::nullopt;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    const auto end = std::chrono::steady_clock::now();
    // The exit code means something only after a normal exit, so a child killed by a signal fails
    // the first test. The message shows the raw wait status: exit code 1 appears as 256.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = gstLaunch + " fakesrc ! fakesink failed (status " + std::to_string(status) + ")";
        return std::nullopt;
    }
    return std::chrono::duration<double>(end - start).count();
}

}  // namespace

std::string FindGstLaunch() {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t begin = 0;
    // The <= admits one last empty entry: in "/usr/bin:" the colon is at 8, so begin becomes 9,
    // the string's size. An empty entry stands for the current directory.
    while (begin <= dirs.size()) {
        const std::size_t end = dirs.find(':', begin);
        const std::string dir = dirs.substr(begin, end == std::string::npos ? end : end - begin);
        const std::string candidate = (dir.empty() ? "." : dir) + "/gst-launch-1.0";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) break;
        begin = end + 1;
    }
    return {};
}

std::optional<double> GstHopSecondsPerBuffer(const std::string& gstLaunch, std::uint32_t bufferSize,
                                             int smallCount, int largeCount, std::string* error) {
    const auto small = RunPipeline(gstLaunch, bufferSize, smallCount, error);
    if (!small) return std::nullopt;
    const auto large = RunPipeline(gstLaunch, bufferSize, largeCount, error);
    if (!large) return std::nullopt;
    // For example, 0.3 s for 1,000 buffers and 1.3 s for 101,000 give 1.0 / 100,000, or 10
    // microseconds each. The two counts must differ, or the divisor is zero.
    return (*large - *small) / (largeCount - smallCount);
}

}  // namespace bench
