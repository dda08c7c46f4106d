/*
 * Writes pictures of the spot monitors through functions looked up by name at run time in the SDK
 * library, so the host does not link against them. Each function that needs the SDK looks the
 * calls up afresh and checks the pointers it depends on. Requests by signal take a separate path:
 * the handler does no more than set a flag, and the pictures are made by whoever polls
 * TakeSnapshotRequest and then calls the writer.
 */
#include "recording/smo_snapshots.h"

#include <unistd.h>

#include <dlfcn.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

namespace corvane::host {

namespace {

// The one thing the signal handler touches. It is a flag and not a count, so several signals
// before the next poll make one request.
std::atomic<bool> SnapshotRequested{false};
// A signal handler may use an atomic only if it is lock-free; with a lock it could wait for the
// very thread it interrupted. The build stops where this does not hold.
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnSnapshotSignal(int) { SnapshotRequested.store(true); }

// The control calls of the simulated SDK that the snapshots use.
using BoardCountFn = std::uint32_t (*)();
using GetFieldFn = std::int32_t (*)(std::uint32_t, const char*, char*, std::size_t);
using WritePngFn = std::int32_t (*)(std::uint32_t, std::uint32_t, const char*);
using ErrorTextFn = const char* (*)(std::int32_t);

// A pointer stays null when the library or the symbol is not found, so test it before calling.
struct SimCalls {
    BoardCountFn BoardCount = nullptr;
    GetFieldFn GetField = nullptr;
    WritePngFn WritePng = nullptr;
    ErrorTextFn ErrorText = nullptr;
};

// The calls, from the SDK library already loaded with the module; none when
// it is not loaded or is not the simulator.
SimCalls FindSimCalls() {
    SimCalls calls;
    // RTLD_NOLOAD gives a handle only if the library is already in the process. Without it, this
    // lookup could load an SDK that the module does not use.
    void* sdk = dlopen("libsdvr_sdk.so", RTLD_NOW | RTLD_NOLOAD);
    if (sdk == nullptr) return calls;
    calls.BoardCount = reinterpret_cast<BoardCountFn>(dlsym(sdk, "sdvr_sim_board_count"));
    calls.GetField = reinterpret_cast<GetFieldFn>(dlsym(sdk, "sdvr_sim_get_field"));
    calls.WritePng = reinterpret_cast<WritePngFn>(dlsym(sdk, "sdvr_sim_write_smo_png"));
    calls.ErrorText = reinterpret_cast<ErrorTextFn>(dlsym(sdk, "sdvr_get_error_text"));
    // The handle is given back at once: the module keeps the library loaded.
    dlclose(sdk);
    return calls;
}

// Grows by one for each port that WriteSpotMonitorSnapshots fails to write.
std::atomic<int> Failures{0};

}  // namespace

std::string SnapshotFileName(unsigned board, unsigned port) {
    return "smo-" + std::to_string(board) + "-" + std::to_string(port) + ".png";
}

void InstallSnapshotRequest() {
    // The flags stay zero, so SA_RESTART is not set: a blocking system call interrupted by SIGUSR1
    // can return with EINTR.
    struct sigaction action {};
    action.sa_handler = OnSnapshotSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, nullptr);
}

int SnapshotFailures() { return Failures.load(); }

// Reads and clears in one step. With a separate load and store, a signal arriving between the two
// would be lost.
bool TakeSnapshotRequest() { return SnapshotRequested.exchange(false); }

int WriteSpotMonitorSnapshots(const std::string& dir, const Console& console) {
    const SimCalls sim = FindSimCalls();
    if (sim.BoardCount == nullptr || sim.GetField == nullptr || sim.WritePng == nullptr ||
        sim.ErrorText == nullptr) {
        // Static, so the message appears once in the process however often snapshots are asked
        // for.
        static std::atomic<bool> said{false};
        if (!said.exchange(true))
            console.Line("spot-monitor snapshots: the SDK in use cannot draw its monitors");
        return 0;
    }
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        console.Error("cannot make output folder '" + dir + "': " + error.message());
        return 0;
    }
    int written = 0;
    std::string names;  // the files written, for one line
    const std::uint32_t boards = sim.BoardCount();
    for (std::uint32_t b = 0; b < boards; ++b) {
        char value[32] = {};
        if (sim.GetField(b, "smo_ports", value, sizeof value) != 0) continue;
        // The field arrives as text. Text that does not start with a number gives 0, and the loop
        // over the ports does not run.
        const unsigned long ports = std::strtoul(value, nullptr, 10);
        // Ports count from 1, boards from 0.
        for (unsigned long p = 1; p <= ports; ++p) {
            const std::string path =
                (std::filesystem::path(dir) / SnapshotFileName(b, static_cast<unsigned>(p)))
                    .string();
            // Through a side file, so that a failed write (a full disk)
            // leaves the earlier picture or none, never an empty or cut one.
            const std::string side = path + ".part-" + std::to_string(getpid());
            // The process id in the side name keeps two processes that write to the same folder
            // apart. The side file lies in that folder too, so the rename stays on one file system
            // and replaces the old picture in one step.
            std::int32_t code = sim.WritePng(b, static_cast<std::uint32_t>(p), side.c_str());
            if (code == 0) {
                std::filesystem::rename(side, path, error);
            }
            // error is looked at only after a rename, which clears it on success, so what the
            // remove below leaves in it cannot fail the next port.
            if (code != 0 || error) {
                std::filesystem::remove(side, error);
                ++Failures;
                console.Error(
                    "spot monitor board " + std::to_string(b) + " port " + std::to_string(p) +
                    ": " + (code != 0 ? std::string(sim.ErrorText(code)) : "cannot write " + path));
                continue;
            }
            names += (names.empty() ? "" : ", ") + SnapshotFileName(b, static_cast<unsigned>(p));
            ++written;
        }
    }
    if (written > 0) {
        console.Line("spot monitor snapshots in " + dir + ": " + names);
    }
    return written;
}

std::vector<SpotMonitorPort> ListSpotMonitorPorts() {
    std::vector<SpotMonitorPort> ports;
    const SimCalls sim = FindSimCalls();
    // WritePng is not called here, but without it the ports could not be drawn, so none are
    // listed.
    if (sim.BoardCount == nullptr || sim.GetField == nullptr || sim.WritePng == nullptr) {
        return ports;
    }
    const std::uint32_t boards = sim.BoardCount();
    for (std::uint32_t b = 0; b < boards; ++b) {
        char value[64] = {};
        if (sim.GetField(b, "smo_ports", value, sizeof value) != 0) {
            continue;
        }
        const unsigned long count = std::strtoul(value, nullptr, 10);
        char serial[64] = {};
        if (sim.GetField(b, "serial", serial, sizeof serial) != 0) {
            // A board whose serial cannot be read is still listed, with an empty serial.
            serial[0] = '\0';
        }
        // The limit of 64 bounds the list whatever number the SDK reports: a count of 100 lists
        // ports 1 to 64.
        for (unsigned long p = 1; p <= count && p <= 64; ++p) {
            ports.push_back({b, static_cast<unsigned>(p), serial});
        }
    }
    return ports;
}

// Hands path straight to the SDK call, without a side file, and leaves the console and the failure
// count alone. The reason goes to the caller in error, which is not changed on success.
bool WriteSpotMonitorPng(unsigned board, unsigned port, const std::string& path,
                         std::string& error) {
    const SimCalls sim = FindSimCalls();
    if (sim.WritePng == nullptr || sim.ErrorText == nullptr) {
        error = "the SDK in use cannot draw its monitors";
        return false;
    }
    if (const std::int32_t code = sim.WritePng(board, port, path.c_str())) {
        error = std::string("spot monitor board ") + std::to_string(board) + " port " +
                std::to_string(port) + ": " + sim.ErrorText(code);
        return false;
    }
    return true;
}

}  // namespace corvane::host
