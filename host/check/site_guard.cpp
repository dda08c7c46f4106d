/*
 * Keeps the guarded files in memory and as copies on disk, then writes the original bytes back by
 * two routes. Save reads the files and writes the copies, and InstallSignalHandlers prepares a
 * second set of buffers for the handlers, so it has to follow Save. Restore is the ordinary route
 * and also runs from the destructor, while RestoreFromSignal is the route for a second stop signal
 * or a crash. The file-level atomics decide between the two, so that one of them does not start
 * over the other's work.
 */
#include "check/site_guard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace corvane::host::check {
namespace {

constexpr const char* SavedSuffix = ".check-saved";
// The temporary file sits beside its target, which keeps both on one file system, as rename needs
// in order to replace the target in a single step.
constexpr const char* TempSuffix = ".check-restore";

// What the signal handlers restore: prepared C strings and buffers, never
// changed while the handlers are installed.
struct SignalFile {
    std::string Path;
    std::string Temp;
    // Empty when the file did not exist, since no copy was made then.
    std::string SavedCopy;
    bool Existed = false;
    std::string Bytes;
    unsigned Mode = 0644;
};
// Null until InstallSignalHandlers runs; RestoreFromSignal then returns without touching a file.
std::vector<SignalFile>* SignalFiles = nullptr;
std::atomic<bool>* StopFlag = nullptr;
std::atomic<int> StopSignals{0};
// Set by whichever restore starts first, so a crash inside a handler's restore does not begin
// another.
std::atomic<bool> SignalRestoreDone{false};
std::atomic<bool> MainRestoring{false};

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // A write may accept fewer bytes than asked or be interrupted by a signal, so the loop
        // carries on from the first byte not yet written.
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Writes bytes to temp, then renames it over path. Async-signal-safe.
bool PutBack(const char* path, const char* temp, const std::string& bytes, unsigned mode) {
    // The mode given to open is reduced by the umask, so fchmod sets the exact bits once the data
    // is written.
    const int fd = ::open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return false;
    const bool written = WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    ::fchmod(fd, mode);
    ::close(fd);
    // The target is still untouched here; a failed write costs just the temporary file.
    if (!written) {
        ::unlink(temp);
        return false;
    }
    return ::rename(temp, path) == 0;
}

// Async-signal-safe restore of every file.
void RestoreFromSignal() {
    if (SignalFiles == nullptr || SignalRestoreDone.exchange(true)) return;
    for (const SignalFile& f : *SignalFiles) {
        bool ok = true;
        if (f.Existed) {
            ok = PutBack(f.Path.c_str(), f.Temp.c_str(), f.Bytes, f.Mode);
        } else {
            ::unlink(f.Path.c_str());
        }
        // The saved copy goes only after its file is back, so a failed restore still leaves the
        // original bytes on disk.
        if (ok && !f.SavedCopy.empty()) ::unlink(f.SavedCopy.c_str());
    }
}

// Works by count: the first stop signal of any of the three kinds raises the flag and returns, a
// later one restores and exits. The exit status follows the shell convention of 128 plus the
// signal, so SIGINT (2) gives 130.
extern "C" void OnStopSignal(int signal) {
    if (StopSignals.fetch_add(1) == 0) {
        if (StopFlag != nullptr) StopFlag->store(true);
        return;
    }
    // The main thread is putting the files back: let it finish.
    if (MainRestoring.load()) return;
    RestoreFromSignal();
    static const char text[] = "corvane-check: stopped; the registry files were put back\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, sizeof text - 1);
    ::_exit(128 + signal);
}

extern "C" void OnFatalSignal(int signal) {
    RestoreFromSignal();
    // The signal is blocked while its own handler runs, so the raised one stays pending and ends
    // the process with the default action once the handler returns.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

std::optional<std::string> ReadFile(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read '" + path + "': " + std::strerror(errno);
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        error = "cannot read '" + path + "'";
        return std::nullopt;
    }
    return text.str();
}

bool WriteFile(const std::string& path, const std::string& bytes, unsigned mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return false;
    const bool ok = WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

bool SiteGuard::StopSignalReceived() { return StopSignals.load() > 0; }

std::vector<std::string> SiteGuard::GuardedNames() {
    return {"CorvanePI.xml", "CorvanePI.xml.pending"};
}

// Works in two passes: every file is checked and read before the first copy is written, so a
// leftover copy or an unreadable file is reported before new copies appear.
std::unique_ptr<SiteGuard> SiteGuard::Save(const std::string& folder, std::string& error) {
    std::unique_ptr<SiteGuard> guard(new SiteGuard());
    for (const std::string& name : GuardedNames()) {
        File f;
        f.Path = (std::filesystem::path(folder) / name).string();
        const std::string saved = f.Path + SavedSuffix;
        struct stat st {};
        // lstat does not follow links, so even a dangling link under the saved name counts as an
        // existing copy.
        if (::lstat(saved.c_str(), &st) == 0) {
            error = "'" + saved +
                    "' exists: an earlier check run was interrupted and this is its copy of " +
                    name + "; put it back (or delete it) before running the check again";
            return nullptr;
        }
        if (::lstat(f.Path.c_str(), &st) == 0) {
            // A symbolic link is refused too: the rename in PutBack would replace the link itself
            // and not the file it points to.
            if (!S_ISREG(st.st_mode)) {
                error = "'" + f.Path + "' is not a regular file";
                return nullptr;
            }
            auto bytes = ReadFile(f.Path, error);
            if (!bytes) return nullptr;
            f.Existed = true;
            f.Bytes = std::move(*bytes);
            f.Mode = st.st_mode & 07777;
        } else if (errno != ENOENT) {
            error = "cannot look at '" + f.Path + "': " + std::strerror(errno);
            return nullptr;
        }
        guard->Files.push_back(std::move(f));
    }
    for (File& f : guard->Files) {
        if (!f.Existed) continue;
        const std::string saved = f.Path + SavedSuffix;
        if (!WriteFile(saved, f.Bytes, f.Mode)) {
            error = "cannot write the saved copy '" + saved + "': " + std::strerror(errno);
            // SavedCopy is set only after a complete write, so this loop removes the finished
            // copies and the unlink after it the partial one.
            for (File& g : guard->Files) {
                if (!g.SavedCopy.empty()) ::unlink(g.SavedCopy.c_str());
            }
            ::unlink(saved.c_str());
            return nullptr;
        }
        f.SavedCopy = saved;
    }
    return guard;
}

SiteGuard::~SiteGuard() {
    Restore();
    if (SignalFiles != nullptr) {
        // The handlers stay installed but find nothing to do.
        SignalRestoreDone.store(true);
    }
}

void SiteGuard::InstallSignalHandlers(std::atomic<bool>& stop) {
    // Static, because the handlers stay installed after the guard is gone and still follow the
    // pointer to this list. All paths are joined here, since a handler must not allocate memory.
    static std::vector<SignalFile> files;
    files.clear();
    for (const File& f : Files) {
        files.push_back({f.Path, f.Path + TempSuffix, f.SavedCopy, f.Existed, f.Bytes, f.Mode});
    }
    // Both pointers are set before the first sigaction call, so a signal that arrives at once
    // finds them ready.
    SignalFiles = &files;
    StopFlag = &stop;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
    struct sigaction fatal {};
    fatal.sa_handler = OnFatalSignal;
    sigemptyset(&fatal.sa_mask);
    fatal.sa_flags = SA_RESETHAND;
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(s, &fatal, nullptr);
}

std::vector<std::string> SiteGuard::Restore() {
    std::vector<std::string> problems;
    if (Restored) return problems;
    Restored = true;
    // From here the signal handlers leave the files alone.
    MainRestoring.store(true);
    // This comes after MainRestoring: in the reverse order a second stop signal between the two
    // stores would find the restore marked as done and exit before any file was put back.
    SignalRestoreDone.store(true);
    for (const File& f : Files) {
        if (f.Existed) {
            if (!PutBack(f.Path.c_str(), (f.Path + TempSuffix).c_str(), f.Bytes, f.Mode)) {
                problems.push_back(
                    "'" + f.Path + "' not put back: " + std::strerror(errno) +
                    (f.SavedCopy.empty() ? "" : "; the original is in '" + f.SavedCopy + "'"));
                continue;
            }
            std::string error;
            // Reads the file again, so the result rests on what the path now holds and not just on
            // the calls having succeeded.
            const auto now = ReadFile(f.Path, error);
            if (!now || *now != f.Bytes) {
                problems.push_back(
                    "'" + f.Path + "' differs after it was put back" +
                    (f.SavedCopy.empty() ? "" : "; the original is in '" + f.SavedCopy + "'"));
                continue;
            }
        } else {
            // A file that did not exist before and does not exist now is already as it was, so
            // ENOENT is no problem.
            if (::unlink(f.Path.c_str()) != 0 && errno != ENOENT) {
                problems.push_back("'" + f.Path +
                                   "' (made by the run) not removed: " + std::strerror(errno));
                continue;
            }
        }
        if (!f.SavedCopy.empty()) ::unlink(f.SavedCopy.c_str());
    }
    return problems;
}

}  // namespace corvane::host::check
