// core_session.h - RunSession, one run of the reference core against a loaded module.
//
// One run of the reference core against a loaded module, in the order a DVR
// core uses the six entry points:
//
//   Load (CoreInfo with the interface version and the callback; ModuleInfo
//   checked afterwards) -> Open -> one thread parked in IOCTL code 1 ->
//   deltas (IOCTL 2) and commands (Write kind 4) from files, once ->
//   watchdog messages (Write kind 32) every kick period, the script's steps
//   at their times, the broker's commands and the status line, until the run time is over or a
//   stop is requested -> Close -> the heartbeat thread leaves IOCTL and is
//   joined -> Unload.
//
// Script steps whose time lies beyond the run time are not sent; the run
// says how many.
//
// When Load refuses the core (-1) the module counts as not loaded: no other
// entry point is called, Unload included, since Unload closes an SDK that
// Load never started.
#ifndef CORVANE_HOST_APP_CORE_SESSION_H
#define CORVANE_HOST_APP_CORE_SESSION_H

#include "app/host_options.h"
#include "broker/mqtt_bridge.h"
#include "core/command_inbox.h"
#include "core/console.h"
#include "core/device_signals.h"
#include "core/event_tally.h"
#include "core/module_loader.h"
#include "events/event_log.h"
#include "recording/recorder.h"

#include <atomic>
#include <cstdint>

namespace corvane::host {

struct SessionResult {
    enum class Outcome { Ran, Refused };
    Outcome Result = Outcome::Ran;
    // The heartbeat thread did not leave IOCTL after Close: the module must
    // stay mapped and the process must end without unwinding.
    bool ThreadStuckInModule = false;
};

// Steps of a core built on the session (an acceptance check), run on the
// session's thread: after Open returned, after every watchdog message (kick
// counts them from 0; the board service of that kick has run), and before
// Close. They may call Write and IOCTL.
class SessionHooks {
public:
    virtual void AfterOpen(const ModuleExports& module) = 0;
    virtual void AfterKick(const ModuleExports& module, std::uint64_t kick, double elapsed) = 0;
    virtual void BeforeClose(const ModuleExports& module) = 0;

protected:
    ~SessionHooks() = default;
};

// What the session writes besides the console and the tally; each may be
// null (no event log lines for the script, no status line, no hooks, no
// broker). With a broker bridge the session publishes "online" after Open
// and sends the device commands read from the broker's set topics as they
// come, between the watchdog messages (never from inside the callback).
struct SessionOutputs {
    EventLog* Log = nullptr;
    const DeviceState* State = nullptr;
    SessionHooks* Hooks = nullptr;
    MqttBridge* Bridge = nullptr;
    // Commands and deltas from the site tools; opened after Open, closed
    // before Close; each is sent between watchdog messages.
    CommandInbox* Inbox = nullptr;
    const Recorder* Recordings = nullptr;  // its health joins the status line
};

// How often the status line is updated: on a terminal, where it is rewritten
// in place, and elsewhere, where each update is a line of its own.
inline constexpr double StatusPeriodTerminal = 1.0;
inline constexpr double StatusPeriodPlain = 5.0;

// REQUIRES: the EventSink that forwards to tally and console is installed.
// stop may be set from a signal handler; the run then goes on with Close.
// statusPeriod 0 means no status line.
SessionResult RunSession(const ModuleExports& module, const HostOptions& options, Console& console,
                         EventTally& tally, const std::atomic<bool>& stop,
                         SessionOutputs outputs = {}, double statusPeriod = 0);

}  // namespace corvane::host

#endif  // CORVANE_HOST_APP_CORE_SESSION_H
