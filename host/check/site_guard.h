// site_guard.h - the site's registry files kept as they were.
//
// Keeps a site's files as they were: the module's registry "CorvanePI.xml"
// and its ".pending" side file in the working folder are read before the
// module is loaded and written back byte for byte (or removed, when they
// did not exist) after it is unloaded, whatever happened in between.
//
// While the run lasts, a copy of each file that exists is kept beside it
// ("CorvanePI.xml.check-saved"), so that a run killed without a chance to
// clean up (SIGKILL, power) leaves the original on disk; such a copy found
// at the start stops the check before it touches anything.
//
// The first SIGINT, SIGTERM or SIGHUP sets the stop flag (the run then
// closes the module and restores in order); a second one restores at once
// and ends the process. A crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT)
// restores before the signal takes its course. The restore run from a
// signal handler uses only open, write, rename, unlink and close on buffers
// prepared beforehand.
#ifndef CORVANE_HOST_CHECK_SITE_GUARD_H
#define CORVANE_HOST_CHECK_SITE_GUARD_H

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::host::check {

class SiteGuard {
public:
    // The files in folder (the working folder: ".") that the guard keeps.
    static std::vector<std::string> GuardedNames();

    // Reads the files and writes the saved copies. On failure returns none
    // and sets error (nothing was changed then).
    static std::unique_ptr<SiteGuard> Save(const std::string& folder, std::string& error);

    ~SiteGuard();
    SiteGuard(const SiteGuard&) = delete;
    SiteGuard& operator=(const SiteGuard&) = delete;

    // Installs the signal handlers described above; stop is set by the first
    // stop signal. Only one guard may install them.
    void InstallSignalHandlers(std::atomic<bool>& stop);
    // Whether a stop signal came since the handlers were installed.
    static bool StopSignalReceived();

    // Puts every file back and removes the saved copies. Returns the files
    // that could not be restored or that differ afterwards (empty: all
    // byte-identical). Idempotent.
    std::vector<std::string> Restore();

private:
    struct File {
        std::string Path;
        std::string SavedCopy;
        bool Existed = false;
        std::string Bytes;
        unsigned Mode = 0644;
    };
    SiteGuard() = default;

    std::vector<File> Files;
    bool Restored = false;
};

}  // namespace corvane::host::check

#endif  // CORVANE_HOST_CHECK_SITE_GUARD_H
