/*
 * Takes one loaded module through its whole life as a core would: Load, Open, the start-up files,
 * a timed loop, Close and Unload. A second thread sits in IOCTL code 1 from Open until after
 * Close, while the calling thread makes the other calls. The loop runs on a steady clock and sends
 * watchdog kicks, script steps, inbox items and broker commands, and prints the status line.
 * Results that are not as expected go to both the console and the tally, and the session carries
 * on; only a refused Load or a heartbeat thread that does not return cuts it short.
 */
#include "app/core_session.h"
#include "recording/smo_snapshots.h"

#include "app/status_line.h"
#include "core/event_check.h"
#include "core/event_sink.h"
#include "events/device_table.h"
#include "events/module_info_check.h"
#include "recording/recording_table.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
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

// Takes the result after the call has been made and returns nothing, so callers go on to their
// next step whatever the module answered.
void ExpectZero(const char* call, std::int32_t result, Console& console, EventTally& tally) {
    if (result != 0) {
        const std::string reason =
            std::string(call) + " returned " + std::to_string(result) + ", expected 0";
        console.CheckFailed("entry point", reason);
        tally.AddFailure("entry point: " + reason);
    }
}

// The thread that a core parks in IOCTL code 1 for the module's lifetime.
class HeartbeatThread {
public:
    // The thread keeps references to module, console and tally, so all three must outlive it.
    // JoinWithin has to be called before destruction, because destroying a std::thread that is
    // still joinable ends the process.
    HeartbeatThread(const ModuleExports& module, Console& console, EventTally& tally)
        : Thread([this, &module, &console, &tally] {
              IoctlRequest request;
              request.RequestCode = IoctlHeartbeatLoop;
              const std::int32_t result = module.IOCTL(&request);
              ExpectZero("IOCTL code 1", result, console, tally);
              // The flag is set under the mutex so that a waiter cannot test it, find it false and
              // then miss the notification before it sleeps.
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
            // The predicate form returns the flag's value, so a thread that left IOCTL before this
            // call gives true at once, with no notification needed, and a spurious wake-up does
            // not count as a return.
            returned = ReturnedCv.wait_for(lock, timeout, [this] { return Returned; });
        }
        if (returned) {
            // Waits only briefly: once the flag is seen, the thread has nothing left to do but
            // end.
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

// Returns true only for result 0. The failed checks below are recorded but do not turn an accepted
// Load into a refusal.
bool LoadModule(const ModuleExports& module, const HostOptions& options, Console& console,
                EventTally& tally) {
    CoreInfo core;
    core.InterfaceVersion = options.InterfaceVersion;
    core.EventCallback = &EventSink::Callback;
    ModuleInfoBuffer info = PatternedModuleInfo();

    const std::int32_t result = module.Load(&core, info.data());
    const bool accepted = result == 0;
    // The info buffer is checked after a refusal too, with accepted telling the check which case
    // it has.
    for (const std::string& reason : CheckModuleInfo(info, accepted)) {
        console.CheckFailed("Load", reason);
        tally.AddFailure("Load: " + reason);
    }
    // -1 is a regular refusal and adds no failure here. Any other nonzero value, such as 5, is
    // recorded as a failure and then also handled as a refusal below.
    if (result != 0 && result != -1) {
        const std::string reason = "Load returned " + std::to_string(result) + ", expected 0 or -1";
        console.CheckFailed("Load", reason);
        tally.AddFailure("Load: " + reason);
    }
    // A module that accepts version 3, for example, gets a failure in the tally, yet the session
    // continues with it.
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
    console.Detail("Load accepted interface version " + std::to_string(options.InterfaceVersion));
    return true;
}

void SendFiles(const ModuleExports& module, const HostOptions& options, Console& console,
               EventTally& tally) {
    // Files go out once, in the order of the options, before the timed loop starts. Each request
    // points straight into f.Text, so the options must stay unchanged during the call.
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

Clock::time_point After(Clock::time_point start, double seconds) {
    // Converts fractional seconds to clock ticks, so 0.5 becomes 500 ms after start; what is finer
    // than a tick is cut off.
    return start +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

std::int64_t NowUnixMs() {
    // Uses the system clock because the time placeholders need calendar time. The loop's schedule
    // stays on the steady clock, which a change of the system time does not move.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The message for the event log: line breaks and the indentation after them
// left out, so that an indented file reads as the one line the module sees
// in its parsed form.
std::string OneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            // Stops on the last character to skip, and the outer loop's increment then steps past
            // it. No space is put in place of the break: "a", CR, LF, two spaces, "b" becomes
            // "ab". Spaces that do not follow a break are kept.
            while (i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\t' ||
                                           text[i + 1] == '\r' || text[i + 1] == '\n')) {
                ++i;
            }
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

// Sends a configuration delta (IOCTL code 2) or a device command (Write
// kind 4).
void SendText(const ModuleExports& module, bool delta, const std::string& text, Console& console,
              EventTally& tally) {
    if (delta) {
        IoctlRequest request;
        request.RequestCode = IoctlConfigDelta;
        request.Length = static_cast<std::uint32_t>(text.size());
        request.Data = text.data();
        ExpectZero("IOCTL code 2", module.IOCTL(&request), console, tally);
    } else {
        HostMessage message;
        message.Length = static_cast<std::int32_t>(text.size());
        message.Data = text.data();
        message.Address = CommandAddress;
        message.Kind = MessageKindCommand;
        message.Code = MessageCodeXml;
        ExpectZero("Write kind 4", module.Write(&message), console, tally);
    }
}

// Sends one script step, its time placeholders filled in now.
void RunStep(const ModuleExports& module, const ScriptStep& step, double elapsed, Console& console,
             EventTally& tally, EventLog* log) {
    // The text was checked when the script was read, so this cannot fail.
    const std::string text = ExpandTimes(step.Text, NowUnixMs()).value_or(step.Text);
    char when[64];
    std::snprintf(when, sizeof when, "at %.1f s (line %d, sent at %.2f s): ", step.AtSeconds,
                  step.Line, elapsed);
    // The byte count is that of the text after the times were filled in, so it can differ from the
    // size of the file.
    const std::string what = std::string(StepTypeName(step.What)) + " " +
                             (step.FilePath.empty() ? std::string("inline") : step.FilePath) +
                             " (" + std::to_string(text.size()) + " bytes)";
    console.Line("script " + std::string(when) + what);
    if (log != nullptr) {
        // Only the log entry is flattened to one line; the module is sent the text with its line
        // breaks.
        log->Note("script", when + what + " " + OneLine(text));
    }
    SendText(module, step.What == ScriptStep::Type::Delta, text, console, tally);
}

// Sends what the site tools handed in, in the order they did.
void RunInbox(const ModuleExports& module, CommandInbox& inbox, double elapsed, Console& console,
              EventTally& tally, EventLog* log) {
    for (const CommandInbox::Item& item : inbox.Take()) {
        const bool delta = item.What == CommandInbox::Type::Delta;
        // When the times cannot be filled in, the text is sent as it was handed in.
        const std::string text = ExpandTimes(item.Text, NowUnixMs()).value_or(item.Text);
        char when[48];
        std::snprintf(when, sizeof when, "at %.2f s: ", elapsed);
        const std::string what = std::string(delta ? "delta" : "command") + " (" +
                                 std::to_string(text.size()) + " bytes)";
        console.Line(item.Origin + " " + when + what);
        if (log != nullptr) {
            log->Note(item.Origin, when + what + " " + OneLine(text));
        }
        SendText(module, delta, text, console, tally);
        // Reported done once the call has been made, whatever the module returned; a nonzero
        // result shows only on the console and in the tally.
        CommandInbox::Done(item, true);
    }
}

// Sends one device command read from the broker's set topics.
void RunBrokerCommand(const ModuleExports& module, const MqttCommand& command, Console& console,
                      EventTally& tally, EventLog* log) {
    const std::string what = "mqtt " + MqttLogSafe(command.Topic) + " '" + command.Payload +
                             "': command (" + std::to_string(command.Text.size()) + " bytes)";
    console.Line(what);
    if (log != nullptr) {
        log->Note("mqtt", MqttLogSafe(command.Topic) + " '" + command.Payload + "': command " +
                              command.Text);
    }
    // Sent as the bridge composed it: time placeholders are not expanded on this path.
    HostMessage message;
    message.Length = static_cast<std::int32_t>(command.Text.size());
    message.Data = command.Text.data();
    message.Address = CommandAddress;
    message.Kind = MessageKindCommand;
    message.Code = MessageCodeXml;
    ExpectZero("Write kind 4", module.Write(&message), console, tally);
}

// The cameras of the boards present in the module's last description.
int CamerasPresent(const EventTally& tally) {
    int cameras = 0;
    for (const DeviceRow& row : ReadDeviceRows(tally.LastDescription())) {
        // Stored rows add nothing: two present boards of 16 cameras and one stored row of 16 give
        // 32.
        cameras += row.Stored ? 0 : row.Cameras;
    }
    return cameras;
}

// The video channels that have delivered a frame.
int CamerasStreaming(const EventTally& tally) {
    int streaming = 0;
    for (const auto& [address, channel] : tally.Frames()) {
        // Each video address adds one however many frames it has had; audio channels are left out
        // so that the sum can be compared with the number of cameras.
        streaming += channel.Frames > 0 && !ChannelCodeIsAudio(AddressChannelCode(address));
    }
    return streaming;
}

// How often the wait for the first frames looks at the frames counted.
constexpr auto FramesPoll = std::chrono::milliseconds(20);

// Watchdog messages every kick period, script steps at their times, the
// broker's commands and the status line, until the run time is over or
// stop. With WaitFramesSeconds the run's time starts once every camera
// delivered a frame (or that wait is over); only the kicks go out before.
void KickUntil(const ModuleExports& module, const HostOptions& options, Console& console,
               EventTally& tally, const std::atomic<bool>& stop, SessionOutputs outputs,
               double statusPeriod) {
    const auto opened = Clock::now();
    // Moved forward when the wait for frames ends; opened keeps the original time for the report.
    auto start = opened;
    bool waiting = options.WaitFramesSeconds > 0;
    const auto waitEnd = After(opened, options.WaitFramesSeconds);
    // While waiting the end is out of reach, so the run time cannot expire before it has begun;
    // waitEnd bounds the wait instead.
    auto end = waiting ? Clock::time_point::max() : After(start, options.Seconds);
    const auto period = std::chrono::milliseconds(options.KickMs);
    // The first kick is due at once. This schedule is not reset when the run starts, so the kicks
    // keep their rhythm across the wait.
    auto next = start;
    std::uint64_t kicks = 0;
    std::size_t step = 0;
    const std::vector<ScriptStep>& script = options.Script;
    StatusMeter meter;
    const DeviceState noState;
    // The maximum time point means no status line is due: for good when the period is zero,
    // otherwise until the wait is over.
    auto nextStatus =
        statusPeriod > 0 && !waiting ? After(start, statusPeriod) : Clock::time_point::max();
    int statusCount = 0;
    while (!stop.load() && Clock::now() < end) {
        const auto now = Clock::now();
        if (waiting) {
            const int present = CamerasPresent(tally);
            const int streaming = CamerasStreaming(tally);
            // Without present > 0, a description that lists no boards yet would end the wait at
            // once, as 0 streaming of 0 present. With 32 cameras, 31 streaming keeps waiting until
            // waitEnd.
            if ((present > 0 && streaming >= present) || now >= waitEnd) {
                waiting = false;
                char line[128];
                std::snprintf(line, sizeof line,
                              "%d of %d cameras streaming %.2f s after Open%s; the run starts",
                              streaming, present,
                              std::chrono::duration<double>(now - opened).count(),
                              streaming >= present && present > 0 ? "" : " (the wait is over)");
                console.Line(line);
                if (outputs.Log != nullptr) {
                    outputs.Log->Note("run", line);
                }
                // Script times, run time and status times all count from here: after a wait of 3
                // s, a step at 2 s goes out about 5 s after Open.
                start = now;
                end = After(start, options.Seconds);
                nextStatus =
                    statusPeriod > 0 ? After(start, statusPeriod) : Clock::time_point::max();
                continue;
            }
        }
        const double elapsed = std::chrono::duration<double>(now - start).count();
        // Placed ahead of the waiting branch, so a snapshot request is also served before the run
        // starts.
        if (options.Snapshots && TakeSnapshotRequest()) {
            WriteSpotMonitorSnapshots(options.OutDir, console);
        }
        if (now >= next) {
            HostMessage kick;
            kick.Address = ModuleId;
            kick.Kind = MessageKindWatchdog;
            ExpectZero("Write kind 32", module.Write(&kick), console, tally);
            // Advances from the planned time, not from now, so late kicks are made up. With a
            // period of 1000 ms and a kick due at 1 s, a pass at 3.5 s leads to three kicks in a
            // row, for 1, 2 and 3 s. The period must be above zero, or next would never pass now
            // and nothing below would run.
            next += period;
            if (outputs.Hooks != nullptr) {
                // The hook gets the count before this kick, so the first call passes 0.
                outputs.Hooks->AfterKick(module, kicks, elapsed);
            }
            ++kicks;
            continue;
        }
        // Inbox, script, broker and status all lie below this branch and so hold back until the
        // run starts.
        if (waiting) {
            std::this_thread::sleep_until(std::min({next, waitEnd, now + FramesPoll}));
            continue;
        }
        if (outputs.Inbox != nullptr) {
            RunInbox(module, *outputs.Inbox, elapsed, console, tally, outputs.Log);
        }
        // One step per pass, so that a kick that has come due goes out between two steps. Only the
        // step at the index is looked at, so the script must be in time order: with times 1, 5 and
        // 3, the third would wait for the second.
        if (step < script.size() && now >= After(start, script[step].AtSeconds)) {
            RunStep(module, script[step], elapsed, console, tally, outputs.Log);
            ++step;
            continue;
        }
        if (outputs.Bridge != nullptr) {
            for (const MqttCommand& command : outputs.Bridge->TakeCommands()) {
                RunBrokerCommand(module, command, console, tally, outputs.Log);
            }
        }
        if (now >= nextStatus) {
            // Counts every row of the description, stored ones included, unlike CamerasPresent.
            const int devices = static_cast<int>(ReadDeviceRows(tally.LastDescription()).size());
            std::string line =
                meter.Next(elapsed, devices, tally.Frames(),
                           (outputs.State != nullptr ? *outputs.State : noState).Now());
            if (outputs.Recordings != nullptr) {
                line += ", " + RecordingHealthStatus(outputs.Recordings->Health());
            }
            console.Status(line);
            // Worked out from start, so a late line does not shift those after it. With a period
            // of 10 the first is due at 10 s; the count then becomes 1 and the next is due at 10 *
            // 1 + 10 = 20 s.
            nextStatus = After(start, statusPeriod * ++statusCount + statusPeriod);
            continue;
        }
        // StopPoll caps the sleep, which also sets how long an inbox item or broker command can
        // lie before it is looked at.
        auto wake = std::min({next, end, now + StopPoll, nextStatus});
        if (step < script.size()) {
            wake = std::min(wake, After(start, script[step].AtSeconds));
        }
        std::this_thread::sleep_until(wake);
    }
    console.EndStatus();
    if (stop.load()) {
        console.Line("stop requested");
    }
    if (step < script.size()) {
        console.Line("script: " + std::to_string(script.size() - step) +
                     " step(s) not sent: their time lies beyond the end of the run");
    }
}

}  // namespace

SessionResult RunSession(const ModuleExports& module, const HostOptions& options, Console& console,
                         EventTally& tally, const std::atomic<bool>& stop, SessionOutputs outputs,
                         double statusPeriod) {
    SessionResult session;
    if (!LoadModule(module, options, console, tally)) {
        // After a refusal none of the other entry points is called, Unload included.
        session.Result = SessionResult::Outcome::Refused;
        return session;
    }

    // A failed Open is recorded but does not end the session, so Close and Unload still follow.
    ExpectZero("Open", module.Open(), console, tally);
    console.Detail("Open done");
    if (outputs.Bridge != nullptr) {
        outputs.Bridge->Online();
    }

    HeartbeatThread heartbeat(module, console, tally);
    SendFiles(module, options, console, tally);
    if (outputs.Hooks != nullptr) {
        outputs.Hooks->AfterOpen(module);
    }
    if (outputs.Inbox != nullptr) {
        // The inbox is open only around KickUntil, the one place where its items are taken.
        outputs.Inbox->Open();
    }
    KickUntil(module, options, console, tally, stop, outputs, statusPeriod);
    if (outputs.Inbox != nullptr) {
        outputs.Inbox->Close();
    }
    if (outputs.Hooks != nullptr) {
        // Called while the module is still open, so the hooks can still use it.
        outputs.Hooks->BeforeClose(module);
    }
    // What the monitors show at the end, before Close takes the boards down.
    if (options.Snapshots) {
        WriteSpotMonitorSnapshots(options.OutDir, console);
    }

    // Must come before the join, since the heartbeat thread is expected to leave IOCTL code 1 only
    // once the module closes. The timeout below counts from Close's return.
    ExpectZero("Close", module.Close(), console, tally);
    console.Detail("Close done");
    if (!heartbeat.JoinWithin(std::chrono::milliseconds(options.CloseTimeoutMs))) {
        const std::string reason = "IOCTL code 1 did not return within " +
                                   std::to_string(options.CloseTimeoutMs) +
                                   " ms after Close; Unload skipped";
        console.CheckFailed("heartbeat", reason);
        tally.AddFailure("heartbeat: " + reason);
        // Unload is left out because the thread may still be running the module's code; the flag
        // lets the caller see that.
        session.ThreadStuckInModule = true;
        return session;
    }
    // Reached only once the heartbeat thread has been joined, so it is no longer inside the module
    // when Unload runs.
    ExpectZero("Unload", module.Unload(), console, tally);
    console.Detail("Unload done");
    return session;
}

}  // namespace corvane::host
