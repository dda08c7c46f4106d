/*
 * Captures what is written to standard output and separates copies of known log texts from other
 * lines. Start puts a pipe in place of descriptor 1 and runs a reader thread; ExpectLog queues the
 * lines of a log text, and the reader drops a line that TakeExpected finds in that queue and
 * passes the rest to the handler. The queue is shared between threads under Mutex. Stop restores
 * the descriptor, which ends the reader, and then joins it.
 */
#include "core/module_output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace corvane::host {

// Expected lines are forgotten past this many, so that a module that sends
// events without writing their copies cannot grow the list without end.
constexpr std::size_t MaxExpected = 4096;

// Makes lines comparable despite different spacing: a tab, two spaces or a trailing carriage
// return do not matter. A gap is written only once a further character follows, so " a \t b "
// becomes "a b".
std::string NormaliseSpace(std::string_view text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            space = !out.empty();
            continue;
        }
        if (space) {
            out.push_back(' ');
            space = false;
        }
        out.push_back(c);
    }
    return out;
}

ModuleOutput::~ModuleOutput() { Stop(); }

// An earlier capture must be stopped first, since assigning over a joinable thread ends the
// program.
bool ModuleOutput::Start(LineHandler other, std::string& error) {
    int fds[2];
    if (pipe(fds) != 0) {
        error = std::string("cannot make a pipe for the module's output: ") + std::strerror(errno);
        return false;
    }
    const int hostFd = dup(STDOUT_FILENO);
    // The second copy is kept for Stop, because the first belongs to the stream and closes with
    // it.
    const int savedFd = hostFd >= 0 ? dup(STDOUT_FILENO) : -1;
    std::FILE* host = hostFd >= 0 ? fdopen(hostFd, "w") : nullptr;
    if (host == nullptr || savedFd < 0) {
        error = std::string("cannot copy standard output: ") + std::strerror(errno);
        if (host != nullptr) {
            std::fclose(host);
        } else if (hostFd >= 0) {
            close(hostFd);
        }
        if (savedFd >= 0) {
            close(savedFd);
        }
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Text buffered so far must leave before the switch, or it would end up in the pipe.
    std::fflush(stdout);
    if (dup2(fds[1], STDOUT_FILENO) < 0) {
        error = std::string("cannot redirect standard output: ") + std::strerror(errno);
        std::fclose(host);
        close(savedFd);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    // While this copy stayed open the reader would never see the end of the pipe.
    close(fds[1]);
    Host = host;
    SavedFd = savedFd;
    Other = std::move(other);
    Capturing.store(true);
    Reader = std::thread([this, fd = fds[0]] { Read(fd); });
    return true;
}

// Call this before the copy is printed: a line read first goes to the handler, and its entry then
// waits in the queue.
void ModuleOutput::ExpectLog(std::string_view text) {
    if (!Capturing.load()) {
        return;
    }
    std::lock_guard lock(Mutex);
    std::size_t start = 0;
    // The bound includes the size so that the last line is taken without a line feed: "a\nb" gives
    // starts 0 and 2, then 4 ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string line = NormaliseSpace(text.substr(start, end - start));
        if (!line.empty()) {
            Expected.push_back(std::move(line));
        }
        start = end + 1;
    }
    while (Expected.size() > MaxExpected) {
        Expected.pop_front();
    }
}

bool ModuleOutput::TakeExpected(const std::string& line) {
    const std::string key = NormaliseSpace(line);
    std::lock_guard lock(Mutex);
    // Lines of one thread come in order; lines of threads that log at the
    // same time may pass each other, so the first equal line is taken.
    const auto it = std::find(Expected.begin(), Expected.end(), key);
    if (it == Expected.end()) {
        return false;
    }
    // One entry answers for one line, so a text logged twice must be expected twice.
    Expected.erase(it);
    return true;
}

void ModuleOutput::Read(int fd) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos;
             start = end + 1) {
            const std::string line = pending.substr(start, end - start);
            if (NormaliseSpace(line).empty() || TakeExpected(line)) {
                continue;
            }
            if (Other) {
                // The handler runs on the reader thread, without the mutex held, and gets the line
                // with its original spacing.
                Other(line);
            }
        }
        // An unfinished line stays for the next read: after "ab\ncd" only "cd" is left.
        pending.erase(0, start);
    }
    if (!NormaliseSpace(pending).empty() && !TakeExpected(pending) && Other) {
        Other(pending);
    }
    close(fd);
}

void ModuleOutput::Stop() {
    // SavedFd doubles as the mark of a running capture, so a repeated call or one without Start
    // does nothing.
    if (SavedFd < 0) {
        return;
    }
    // Buffered output has to enter the pipe before the descriptor changes back, or it would bypass
    // the reader.
    std::fflush(stdout);
    // Descriptor 1 was the pipe's only writer: putting the original back
    // closes it, and the reader ends once it has read everything.
    dup2(SavedFd, STDOUT_FILENO);
    close(SavedFd);
    SavedFd = -1;
    Capturing.store(false);
    if (Reader.joinable()) {
        Reader.join();
    }
    std::fflush(Host);
}

}  // namespace corvane::host
