// module_output.h - ModuleOutput, the module's standard output taken in hand.
//
// The module's own standard output, taken in hand by the core. The module
// writes every log message to standard output (followed by an empty line)
// and also sends it as a log_msg event; the core prints the event, with its
// level, and drops the copy on standard output, so that each message shows
// once and --quiet and --log-level rule all of them. What the module writes
// to standard output without an event (its debug lines, level 0) is handed
// to a callback line by line.
//
// Start redirects file descriptor 1 into a pipe that a thread of this class
// reads; the core's own lines go to HostOut(), the standard output as it was.
// Stop puts descriptor 1 back and ends the thread once the pipe is drained.
#ifndef CORVANE_HOST_CORE_MODULE_OUTPUT_H
#define CORVANE_HOST_CORE_MODULE_OUTPUT_H

#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace corvane::host {

class ModuleOutput {
public:
    using LineHandler = std::function<void(const std::string& line)>;

    ModuleOutput() = default;
    ~ModuleOutput();
    ModuleOutput(const ModuleOutput&) = delete;
    ModuleOutput& operator=(const ModuleOutput&) = delete;

    // Takes over standard output; other lines (not a log message's copy,
    // not empty) go to other, on this class's thread. On failure (no pipe,
    // no descriptor) nothing changes, HostOut() stays stdout and error says
    // why. REQUIRES: nothing written to stdout yet (its buffering is set to
    // lines, so that the module's lines arrive as it writes them).
    bool Start(LineHandler other, std::string& error);

    // Where the core's own lines go: the original standard output.
    std::FILE* HostOut() const { return Host != nullptr ? Host : stdout; }

    // A log message the module sent as an event: its copy on standard output
    // is dropped when it comes. Any thread.
    void ExpectLog(std::string_view text);

    // Flushes what the module wrote, gives descriptor 1 back and waits until
    // every line read has been handed on. Safe to call twice.
    void Stop();

private:
    void Read(int fd);
    bool TakeExpected(const std::string& line);

    std::FILE* Host = nullptr;  // the original standard output (a copy of its descriptor)
    int SavedFd = -1;           // another copy, put back on 1 by Stop
    std::atomic<bool> Capturing{false};
    std::thread Reader;
    LineHandler Other;
    std::mutex Mutex;
    std::deque<std::string> Expected;  // lines of log messages, normalised
};

// The line with runs of white space made one space and none at either end:
// the form in which a log message's text and its copy on standard output
// compare equal (the XML parser condenses white space in the event's text).
std::string NormaliseSpace(std::string_view text);

}  // namespace corvane::host

#endif  // CORVANE_HOST_CORE_MODULE_OUTPUT_H
