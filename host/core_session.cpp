/*
 * Takes a module through one session on the calling thread: Load, Open, the files to send,
 * watchdog messages until the time is up or stop is set, Close and Unload. A second thread sits in
 * IOCTL code 1 from after Open and is expected to leave it on Close, so the module is called from
 * two threads at once in between. A failed check goes to the console and the tally and the session
 * carries on; a refused Load, or a second thread that stays inside the module, ends it early.
 */
#include "core_session.h"

#include "event_sink.h"
#include "module_info_check.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace corvane::host {
namespace {

using Clock = std::chrono::steady_clock;

// Commands go to an address other than the module's own: that of device 1.
// The module routes a command by the Number of its Device elements, not by
// this address.
constexpr std::uint64_t CommandAddress = ModuleId + 0x100;

// How long the main thread sleeps at most before it looks at the stop flag.
constexpr auto StopPoll = std::chrono::milliseconds(50);

void ExpectZero(const char* call, std::int32_t result, Console& console, EventTally& tally) {
    if (result != 0) {
        const std::string reason = std::string(call) + " returned " + std::to_string(result) +
                                   ", expected 0";
        console.CheckFailed("entry point", reason);
        tally.AddFailure("entry point: " + reason);
    }
}

// The thread that a core parks in IOCTL code 1 for the module's lifetime.
class HeartbeatThread {
public:
    // The thread starts inside this initializer, so module, console and tally, captured by
    // reference, must outlive it. JoinWithin has to be called before the object is destroyed,
    // since destroying a std::thread that is neither joined nor detached ends the program.
    HeartbeatThread(const ModuleExports& module, Console& console, EventTally& tally)
        : Thread([this, &module, &console, &tally] {
              IoctlRequest request;
              request.RequestCode = IoctlHeartbeatLoop;
              const std::int32_t result = module.IOCTL(&request);
              // Checked before Returned is set, so a bad result is already in the tally when
              // JoinWithin returns true.
              ExpectZero("IOCTL code 1", result, console, tally);
              std::lock_guard lock(Mutex);
              Returned = true;
              ReturnedCv.notify_all();
          }) {}

    // Joins the thread when it leaves IOCTL within timeout; otherwise
    // detaches it and returns false.
    bool JoinWithin(std::chrono::milliseconds timeout) {
        bool returned = false;
        {
            std::unique_lock lock(Mutex);
            // The predicate is tested before the first wait, so a thread that left IOCTL earlier,
            // even before Close, costs no delay; it also filters out spurious wakeups.
            returned = ReturnedCv.wait_for(lock, timeout, [this] { return Returned; });
        }
        if (returned) {
            Thread.join();
        } else {
            Thread.detach();
        }
        return returned;
    }

private:
    std::mutex Mutex;
    std::condition_variable ReturnedCv;
    bool Returned = false;
    std::thread Thread;  // last: starts once the members above exist
};

bool LoadModule(const ModuleExports& module, const HostOptions& options, Console& console,
                EventTally& tally) {
    CoreInfo core;
    core.InterfaceVersion = options.InterfaceVersion;
    core.EventCallback = &EventSink::Callback;
    ModuleInfoBuffer info = PatternedModuleInfo();

    const std::int32_t result = module.Load(&core, info.data());
    const bool accepted = result == 0;
    for (const std::string& reason : CheckModuleInfo(info, accepted)) {
        console.CheckFailed("Load", reason);
        tally.AddFailure("Load: " + reason);
    }
    // Only 0 counts as acceptance, so a result such as 5 is recorded here as a failure and then
    // handled as a refusal below.
    if (result != 0 && result != -1) {
        const std::string reason = "Load returned " + std::to_string(result) +
                                   ", expected 0 or -1";
        console.CheckFailed("Load", reason);
        tally.AddFailure("Load: " + reason);
    }
    // Accepting version 3, say, is recorded as a failure, yet the function still returns true and
    // the session goes on.
    if (accepted && options.InterfaceVersion < 4) {
        const std::string reason = "Load accepted interface version " +
                                   std::to_string(options.InterfaceVersion) + " (needs 4)";
        console.CheckFailed("Load", reason);
        tally.AddFailure("Load: " + reason);
    }
    if (!accepted) {
        console.Error("Load refused the core (interface version " +
                      std::to_string(options.InterfaceVersion) + "): result " +
                      std::to_string(result) + "; the module is not used further");
        return false;
    }
    console.Line("Load accepted interface version " + std::to_string(options.InterfaceVersion));
    return true;
}

// Sends in the order of options.Sends; a non-zero answer is recorded and the next file still goes
// out. The records point straight into f.Text, so options must stay unchanged meanwhile.
void SendFiles(const ModuleExports& module, const HostOptions& options, Console& console,
               EventTally& tally) {
    for (const SendFile& f : options.Sends) {
        if (f.What == SendFile::Type::Delta) {
            IoctlRequest request;
            request.RequestCode = IoctlConfigDelta;
            request.Length = static_cast<std::uint32_t>(f.Text.size());
            request.Data = f.Text.data();
            console.Line("delta " + f.Path + " (" + std::to_string(f.Text.size()) + " bytes)");
            ExpectZero("IOCTL code 2", module.IOCTL(&request), console, tally);
        } else {
            HostMessage message;
            message.Length = static_cast<std::int32_t>(f.Text.size());
            message.Data = f.Text.data();
            message.Address = CommandAddress;
            message.Kind = MessageKindCommand;
            message.Code = MessageCodeXml;
            console.Line("command " + f.Path + " (" + std::to_string(f.Text.size()) + " bytes)");
            ExpectZero("Write kind 4", module.Write(&message), console, tally);
        }
    }
}

// Watchdog messages every kick period until the run time is over or stop.
void KickUntil(const ModuleExports& module, const HostOptions& options, Console& console,
               EventTally& tally, const std::atomic<bool>& stop) {
    const auto start = Clock::now();
    // Seconds may be fractional, so it is converted to the clock's own ticks. With 2.5 s and a
    // 1000 ms period, kicks fall due at 0, 1000 and 2000 ms.
    const auto end = start + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(options.Seconds));
    const auto period = std::chrono::milliseconds(options.KickMs);
    auto next = start;
    while (!stop.load() && Clock::now() < end) {
        if (Clock::now() >= next) {
            HostMessage kick;
            kick.Address = ModuleId;
            kick.Kind = MessageKindWatchdog;
            ExpectZero("Write kind 32", module.Write(&kick), console, tally);
            // Advances from the due time, not from now, so delays do not add up and missed kicks
            // are made up back to back. With a 1000 ms period, a first Write that takes 2500 ms
            // leaves the kicks due at 1000 and 2000 to go out at once, and the next one waits for
            // 3000.
            next += period;
            continue;
        }
        // Whichever comes first: with the next kick 800 ms away and the end 300 ms away, the sleep
        // is 50 ms.
        const auto wake = std::min({next, end, Clock::now() + StopPoll});
        std::this_thread::sleep_until(wake);
    }
    if (stop.load()) {
        console.Line("stop requested");
    }
}

}  // namespace

SessionResult RunSession(const ModuleExports& module, const HostOptions& options,
                         Console& console, EventTally& tally, const std::atomic<bool>& stop) {
    SessionResult session;
    if (!LoadModule(module, options, console, tally)) {
        session.Result = SessionResult::Outcome::Refused;
        return session;
    }

    ExpectZero("Open", module.Open(), console, tally);
    console.Line("Open done");

    HeartbeatThread heartbeat(module, console, tally);
    SendFiles(module, options, console, tally);
    KickUntil(module, options, console, tally, stop);

    // Close must come before the wait below, because the second thread is expected to stay in
    // IOCTL until then.
    ExpectZero("Close", module.Close(), console, tally);
    console.Line("Close done");
    if (!heartbeat.JoinWithin(std::chrono::milliseconds(options.CloseTimeoutMs))) {
        const std::string reason = "IOCTL code 1 did not return within " +
                                   std::to_string(options.CloseTimeoutMs) +
                                   " ms after Close; Unload skipped";
        console.CheckFailed("heartbeat", reason);
        tally.AddFailure("heartbeat: " + reason);
        // The thread may still be running module code, so Unload is not called and the caller
        // learns of it through this flag.
        session.ThreadStuckInModule = true;
        return session;
    }
    ExpectZero("Unload", module.Unload(), console, tally);
    console.Line("Unload done");
    return session;
}

}  // namespace corvane::host
