/*
 * Turns what was recorded during a check run into verdicts: JudgeRun returns a group of results
 * for each checked device and one for the module, which comes last. Log records become board
 * messages, and CheckOfMessage names the check a message counts against, so a device's results
 * join the board's complaints with what the description, frames and signals show. Order matters
 * within a device: checks take their messages out of a shared map, and what is left at the end
 * fails board-errors. Streams are placed in time by arrival, relay and configuration steps by the
 * count of watchdog messages.
 */
#include "check/board_checks.h"

#include "check/stream_checks.h"
#include "core/device_signals.h"
#include "core/module_records.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

namespace corvane::host::check {
namespace {

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The number right after the first occurrence of word ("relay " -> 2).
std::optional<int> NumberAfter(std::string_view text, std::string_view word) {
    const std::size_t at = text.find(word);
    if (at == std::string_view::npos) return std::nullopt;
    // strtol needs a terminating null, which a string_view does not promise, hence the copy.
    const std::string rest(text.substr(at + word.size()));
    char* end = nullptr;
    const long value = std::strtol(rest.c_str(), &end, 10);
    // No digits leaves end at the start of the text. A number too long for long saturates at its
    // limit and so fails the range test too, which also keeps the cast to int from overflowing.
    if (end == rest.c_str() || value < 0 || value > 100000) return std::nullopt;
    return static_cast<int>(value);
}

// Ok carries no reason; the three other outcomes ask for one, since it is what the reader of the
// report sees.
CheckResult Ok(std::string name) { return {std::move(name), Outcome::Ok, {}}; }
CheckResult NotSupported(std::string name, std::string reason) {
    return {std::move(name), Outcome::NotSupported, std::move(reason)};
}
CheckResult Fail(std::string name, std::string reason) {
    return {std::move(name), Outcome::Fail, std::move(reason)};
}
CheckResult Warn(std::string name, std::string reason) {
    return {std::move(name), Outcome::Warn, std::move(reason)};
}

// The list must not be empty, as front() on an empty vector is undefined; the callers test for
// that first. Three messages give the first one in quotes followed by "and 2 more".
std::string Quote(const std::vector<BoardMessage>& messages) {
    std::string text = "\"" + messages.front().Text + "\"";
    if (messages.size() > 1) text += " and " + std::to_string(messages.size() - 1) + " more";
    return text;
}

// The shared reason for steps the run ended too early to reach: relay switching, loopbacks and the
// two configuration steps. It gives the time the whole plan needs, so the user can choose a longer
// run.
std::string NotRunReason(const CheckDriver& driver, const CheckOptions& options) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "not run: the run ended after %llu watchdog messages; this step needs about "
                  "%.1f s at --kick-ms %u",
                  static_cast<unsigned long long>(driver.Kicks()),
                  driver.ThePlan().NeededSeconds(options.KickMs), options.KickMs);
    return text;
}

// What one device reported, in the order the records came. The record pointers in Signals point
// into JudgeRun's own vector of records, so this must not outlive that vector; the record is kept
// because its KicksBefore dates the signals.
struct DeviceEvents {
    std::vector<std::pair<const XmlRecord*, std::vector<DeviceSignal>>> Signals;
    std::vector<HealthReport> Health;
    std::vector<StartupReport> Startup;
};

// The first module description at or after index first of the records.
std::optional<ModuleDescription> DescriptionAfter(const std::vector<XmlRecord>& xml,
                                                  std::size_t first) {
    for (std::size_t i = first; i < xml.size(); ++i) {
        if (xml[i].Kind == KindDescription) return ReadModuleDescription(xml[i].Text);
    }
    return std::nullopt;
}

// The "reads back" half of a configuration failure. It shows input 0 alone because that is the one
// alarm input the configuration steps rename.
std::string DescribeValues(const DeviceDescription& d) {
    std::string text =
        "Temperature " +
        (d.TemperatureThreshold ? std::to_string(*d.TemperatureThreshold) : std::string("(none)"));
    if (!d.AlarmInputNames.empty())
        text += ", alarm input 0 named \"" + d.AlarmInputNames[0] + "\"";
    return text;
}

// Judges one configuration step, either the test values or the return to the original ones. The
// tests run from the earliest obstacle to the latest: nothing to set, step not reached, call
// refused, setting refused by the board, no description afterwards, and last the values
// themselves. The reason given is thus the first thing that went wrong.
CheckResult JudgeConfigStep(const std::string& name, const SentStep& step,
                            const std::vector<ConfigValues>& values, int device,
                            const std::vector<XmlRecord>& xml, const CheckDriver& driver,
                            const CheckOptions& options, const std::vector<BoardMessage>& errors) {
    const auto value = std::find_if(values.begin(), values.end(),
                                    [&](const ConfigValues& v) { return v.Device == device; });
    if (value == values.end()) return NotSupported(name, "nothing to configure");
    if (!step.Sent) return Fail(name, NotRunReason(driver, options));
    if (step.Result != 0) {
        return Fail(name, "IOCTL code 2 returned " + std::to_string(step.Result));
    }
    if (!errors.empty()) return Fail(name, "the board refused a setting: " + Quote(errors));
    // XmlMark is the position in the records from which the answer is looked for. Starting at 0
    // would find an older description that still holds the values from before the step.
    const std::optional<ModuleDescription> after = DescriptionAfter(xml, step.XmlMark);
    if (!after) return Fail(name, "no module description came after the delta");
    const DeviceDescription* d = after->Find(device);
    if (d == nullptr) return Fail(name, "the description after the delta lacks the device");
    std::string wrong;
    // Values that were not sent are not compared. A threshold missing from the description is
    // unequal to a sent one and fails: with 70 sent and none read back, the reason reads "sent
    // Temperature 70; the description reads back Temperature (none)".
    if (value->Temperature && d->TemperatureThreshold != value->Temperature) {
        wrong = "Temperature " + std::to_string(*value->Temperature);
    }
    // The emptiness test must come first, since it guards the access to element 0.
    if (value->InputName &&
        (d->AlarmInputNames.empty() || d->AlarmInputNames[0] != *value->InputName)) {
        wrong += (wrong.empty() ? "" : " and ") + std::string("alarm input 0 named \"") +
                 *value->InputName + "\"";
    }
    if (!wrong.empty()) {
        return Fail(name, "sent " + wrong + "; the description reads back " + DescribeValues(*d));
    }
    return Ok(name);
}

}  // namespace

// Judges one requested mode of a channel from what arrived between from (included) and to
// (excluded). The verdict needs three things after the channel settled: at least a second of
// frames, a key frame that decoded, and a frame rate within the tolerance.
CheckResult CheckVariant(const ChannelVariant& v, double from, double to, std::int32_t result,
                         const std::vector<FrameSample>& frames, const DecodeResult& decoding,
                         double tolerancePercent) {
    const std::string name = v.Name();
    if (result != 0) return Fail(name, "IOCTL code 2 returned " + std::to_string(result));
    // The code that frames of this standard must carry; a frame with another code counts as left
    // over from the mode before.
    const std::uint32_t code = v.Standard == 0 ? 8 : v.Standard == 4 ? 32 : 64;
    // The channel settles after the delta (its encoders restart): the
    // frames judged are those after the last one of another kind and the
    // last key frame of another size (or that did not decode).
    double settled = from;
    // With the delta sent at 100.0, a last frame of the old code at 100.4 and a last key frame of
    // the old size at 100.9, settled ends at 100.9 and the frames after that are judged. Key
    // frames are needed for this because a change of size alone leaves the frame code the same.
    for (const FrameSample& f : frames) {
        if (f.Arrival >= from && f.Arrival < to && f.FrameCode != code) {
            settled = std::max(settled, f.Arrival);
        }
    }
    for (const DecodedKeyFrame& k : decoding.Each) {
        if (k.Arrival < from || k.Arrival >= to) continue;
        if (!k.Ok || k.Width != v.Width || k.Height != v.Height) {
            settled = std::max(settled, k.Arrival);
        }
    }
    std::size_t good = 0;
    // No size test is needed here: a decoded key frame of the wrong size has already moved settled
    // to its own arrival or later, so those past settled have the requested size.
    for (const DecodedKeyFrame& k : decoding.Each) {
        if (k.Arrival > settled && k.Arrival < to && k.Ok) ++good;
    }
    std::vector<double> arrivals;
    for (const FrameSample& f : frames) {
        if (f.Arrival > settled && f.Arrival < to) arrivals.push_back(f.Arrival);
    }
    // A span of at least one second also keeps the division below away from zero. The span is
    // taken from the first and last entries, so frames must be in order of arrival.
    if (arrivals.size() < 2 || arrivals.back() - arrivals.front() < 1.0) {
        return Fail(name, "the channel did not settle on it: " + std::to_string(arrivals.size()) +
                              " frames of the kind after the last other one");
    }
    if (good == 0) {
        return Fail(name, "no key frame decoded at " + std::to_string(v.Width) + "x" +
                              std::to_string(v.Height));
    }
    const double span = arrivals.back() - arrivals.front();
    // N frames enclose N - 1 intervals: 61 frames over 2.0 s are 30 frames/s, not 30.5. The
    // deviation is relative to the requested rate, so 27.5 against 30 is off by 8.3 percent and
    // passes a tolerance of 10.
    const double rate = static_cast<double>(arrivals.size() - 1) / span;
    if (std::fabs(rate / v.Rate - 1.0) * 100.0 > tolerancePercent) {
        char text[120];
        std::snprintf(text, sizeof text, "%.1f frames/s over %.1f s, asked for %d", rate, span,
                      v.Rate);
        return Fail(name, text);
    }
    return Ok(name);
}

// Keeps the log records in their order, with the arrival time and watchdog count that later date
// them against the steps.
std::vector<BoardMessage> ReadBoardMessages(const std::vector<XmlRecord>& xml) {
    std::vector<BoardMessage> out;
    for (const XmlRecord& r : xml) {
        if (r.Kind != KindLog) continue;
        BoardMessage m;
        m.Level = r.LogLevel;
        m.Text = r.Text;
        m.Arrival = r.Arrival;
        m.KicksBefore = r.KicksBefore;
        // Only a "board " at the very start names the sender. The same word further on in the text
        // is part of the message and must not assign it to a board.
        if (r.Text.rfind("board ", 0) == 0) {
            if (auto n = NumberAfter(r.Text, "board ")) m.Board = static_cast<std::uint32_t>(*n);
        }
        out.push_back(std::move(m));
    }
    return out;
}

// Names the check a message counts against, or returns "" when it counts against none. The first
// match wins, so the order of the tests is part of the rule: moving one can hand a message to
// another check. The names must equal those JudgeRun passes to take, or the message ends up under
// board-errors.
std::string CheckOfMessage(const BoardMessage& m) {
    const std::string_view t = m.Text;
    const bool error = m.Level >= 75 && Contains(t, "error");
    // These three phrases count at whatever level they are logged, so they come before the tests
    // of the level.
    if (Contains(t, "mismatch")) return "versions";
    if (Contains(t, "watchdog expired")) return "watchdog";
    if (Contains(t, "PCI congestion")) return "board-errors";
    // From level 100 up a message counts even without the word "error". It goes to board-errors
    // whatever it is about, as the more specific phrases come later.
    if (m.Level >= 100) return "board-errors";
    // The rest needs both level 75 or more and the word "error" in lower case; other messages are
    // plain log lines.
    if (!error) return "";
    // " relay 2 " gives "relay2". Without a readable number the message falls through to the tests
    // below.
    if (Contains(t, " relay ")) {
        if (auto r = NumberAfter(t, " relay ")) return "relay" + std::to_string(*r);
    }
    if (Contains(t, "sensors")) return "alarm-inputs";
    // Must stay ahead of the loop below: "get smo " would otherwise match " smo " there and be
    // charged to a spot monitor instead of the description.
    if (Contains(t, "get smo ") || Contains(t, "get config") || Contains(t, "create channel") ||
        Contains(t, "supported standards")) {
        return "description";
    }
    for (std::string_view word : {" smo ", " output ", "start overlay "}) {
        // The board's messages count these from 1, the check names from 0: " output 2" gives
        // "spot-monitor1". A missing number or 0 moves on to the next word.
        if (auto port = NumberAfter(t, word); port && *port >= 1) {
            return "spot-monitor" + std::to_string(*port - 1);
        }
    }
    if (Contains(t, "date time")) return "board-clock";
    if (Contains(t, "watch dog")) return "watchdog";
    if (Contains(t, "temperature")) return "temperature";
    if (Contains(t, " connect ")) return "connected";
    if (Contains(t, "firmware") || Contains(t, "driver version") || Contains(t, "pci attributes")) {
        return "versions";
    }
    return "board-errors";
}

// Device groups follow the order of the description; stored devices and those not chosen for the
// check get none. Without a description there are no device groups at all, and the module's group
// says why.
std::vector<ResultGroup> JudgeRun(const CheckOptions& options, const CheckDriver& driver,
                                  const RunObserver& observer, const RunFacts& facts) {
    std::vector<ResultGroup> groups;
    // A local copy that has to stay unchanged while events is in use, because events holds
    // pointers to its elements.
    const std::vector<XmlRecord> xml = observer.Xml();
    const std::vector<BoardMessage> messages = ReadBoardMessages(xml);
    const auto frames = observer.Frames();
    const auto decoding = observer.Decoding();
    // The description the driver kept is preferred; the last one seen is the fallback when the
    // driver has none.
    const std::optional<ModuleDescription> description =
        driver.Initial() ? driver.Initial() : ReadModuleDescription(facts.LastDescription);

    // Device events by device number.
    std::map<int, DeviceEvents> events;
    for (const XmlRecord& r : xml) {
        if (r.Kind != KindDevice) continue;
        // Signals are grouped per record as well as per device, because the alarm-inputs check
        // asks whether one single record covers all inputs.
        std::map<int, std::vector<DeviceSignal>> byDevice;
        for (const DeviceSignal& s : ReadDeviceSignals(r.Text)) byDevice[s.Device].push_back(s);
        for (auto& [device, signals] : byDevice) {
            events[device].Signals.emplace_back(&r, std::move(signals));
        }
        for (const HealthReport& h : ReadHealthReports(r.Text))
            events[h.Device].Health.push_back(h);
        for (const StartupReport& s : ReadStartupReports(r.Text)) {
            events[s.Device].Startup.push_back(s);
        }
    }

    StreamLimits limits;
    limits.RateTolerancePercent = options.RateTolerancePercent;
    limits.StallSeconds = options.StallMs / 1000.0;
    limits.JitterMs = options.JitterMs;
    // The stream checks cover the run up to --seconds; the --all variants
    // come after and are judged on their own.
    limits.RunEnd = driver.StreamEnd();
    // Drops frames from the --all phase, whose deliberate changes of codec, size and rate would
    // otherwise look like faults of the stream.
    auto windowed = [&](const std::vector<FrameSample>& all) {
        std::vector<FrameSample> kept;
        for (const FrameSample& f : all) {
            if (f.Arrival < limits.RunEnd) kept.push_back(f);
        }
        return kept;
    };
    auto windowedDecoding = [&](const DecodeResult& all) {
        // With no key frames listed there is nothing to cut by time, so the result goes on
        // unchanged, including what it says about skipped frames or errors.
        if (all.Each.empty()) return all;
        DecodeResult kept;
        // The totals are counted again from the frames kept, so that they agree with the list.
        // Skipped is carried over for the whole run, as this loop has no arrival times to divide
        // it by.
        kept.Skipped = all.Skipped;
        for (const DecodedKeyFrame& k : all.Each) {
            if (k.Arrival >= limits.RunEnd) continue;
            kept.Each.push_back(k);
            if (k.Ok) {
                ++kept.Decoded;
                ++kept.Sizes[{k.Width, k.Height}];
            } else {
                ++kept.Failed;
                if (kept.FirstError.empty()) kept.FirstError = all.FirstError;
            }
        }
        return kept;
    };

    int position = 0;
    if (description) {
        for (const DeviceDescription& d : description->Devices) {
            if (d.Stored) continue;
            // Counted before the test for Checked, so leaving a device out does not shift the ones
            // after it. With device 1 stored and devices 2 and 3 present, device 3 has position 1
            // even when device 2 is not checked.
            const int boardPosition = position++;
            if (!driver.Checked(d.Number)) continue;
            ResultGroup g;
            g.Device = d.Number;
            g.Label = "device " + std::to_string(d.Number);
            std::optional<std::uint32_t> board = driver.BoardOf(d.Number);
            // The position stands in for the board number only when there is no probe to ask. If
            // there is a probe and it does not know the device, board stays empty and the loop
            // below charges no messages to the device.
            if (!board && !driver.ProbeAvailable()) {
                board = static_cast<std::uint32_t>(boardPosition);  // present boards in order
            }
            g.Title = "Device " + std::to_string(d.Number) + " (" +
                      (d.Serial.empty() ? std::string("no serial") : d.Serial) +
                      (board ? ", board " + std::to_string(*board) : std::string()) + ")";
            // The board's error messages by the check they count against;
            // a threshold refused while the test values are in force counts
            // against the configuration steps.
            std::map<std::string, std::vector<BoardMessage>> errors;
            for (const BoardMessage& m : messages) {
                if (!board || m.Board != board) continue;
                std::string check = CheckOfMessage(m);
                if (check.empty()) continue;
                if (check == "temperature" && Contains(m.Text, "threshold")) {
                    // The later step is tested first, because a message after the restore is also
                    // after the test. With the test at count 20 and the restore at 30, a refusal
                    // at 25 goes to config-delta, one at 31 to config-restore, and one at 20 stays
                    // with temperature.
                    if (driver.ConfigRestoreStep().Sent &&
                        m.KicksBefore > driver.ConfigRestoreStep().Kick) {
                        check = "config-restore";
                    } else if (driver.ConfigTestStep().Sent &&
                               m.KicksBefore > driver.ConfigTestStep().Kick) {
                        check = "config-delta";
                    }
                }
                errors[check].push_back(m);
            }
            // Hands a check its messages and removes them from the map. A check has to call this
            // even when it will fail for another reason; otherwise the same messages fail
            // board-errors too. A second call for the same name returns an empty list.
            auto take = [&](const std::string& check) {
                auto it = errors.find(check);
                if (it == errors.end()) return std::vector<BoardMessage>{};
                std::vector<BoardMessage> found = std::move(it->second);
                errors.erase(it);
                return found;
            };
            auto add = [&](CheckResult r) { g.Results.push_back(std::move(r)); };
            // Creates an empty entry for a device that reported nothing, so the checks below need
            // no null test. References into a std::map stay valid when other entries are added.
            DeviceEvents& ev = events[d.Number];

            // Bring-up.
            if (ev.Startup.empty()) {
                add(Fail("startup-report", "no start-up report for the device"));
            } else if (ev.Startup.size() > 1) {
                add(Fail("startup-report",
                         std::to_string(ev.Startup.size()) + " start-up reports for the device"));
            } else {
                add(Ok("startup-report"));
            }
            {
                const auto refused = take("connected");
                // The last start-up report decides, should there be several. Messages of the board
                // are added to the reason when there are some, and fail the check by themselves
                // otherwise.
                if (!ev.Startup.empty() && ev.Startup.back().Fail) {
                    add(Fail("connected", "the start-up report says the device failed" +
                                              (refused.empty() ? "" : ": " + Quote(refused))));
                } else if (!refused.empty()) {
                    add(Fail("connected", Quote(refused)));
                } else {
                    add(Ok("connected"));
                }
            }
            {
                const auto notes = take("versions");
                std::vector<BoardMessage> hard;
                // Version mismatches are collected at all levels, so the level decides here: from
                // 75 up they fail the check, below that they are a warning.
                for (const BoardMessage& m : notes) {
                    if (m.Level >= 75) hard.push_back(m);
                }
                if (description->ModuleVersion.empty() || description->LibraryVersion.empty()) {
                    add(Fail("versions", "the description lacks the module or SDK version"));
                } else if (d.Firmware.empty()) {
                    add(Fail("versions", "the description gives no firmware version"));
                } else if (!hard.empty()) {
                    add(Fail("versions", Quote(hard)));
                } else if (!notes.empty()) {
                    add(Warn("versions", Quote(notes)));
                } else {
                    add(Ok("versions"));
                }
            }
            {
                std::vector<std::string> wrong;
                // Compares a count the description states with the elements it really lists. Four
                // cameras stated and three listed give "cameras: 4 stated, 3 listed". The
                // differences are gathered and reported together rather than one per run.
                auto same = [&](const char* what, int stated, int listed) {
                    if (stated != listed) {
                        wrong.push_back(std::string(what) + ": " + std::to_string(stated) +
                                        " stated, " + std::to_string(listed) + " listed");
                    }
                };
                same("alarm inputs", d.AlarmInputs, d.AlarmInputElements);
                same("alarm outputs", d.Relays, d.RelayElements);
                same("cameras", d.VideoInputs, d.VideoInputElements);
                same("encoder channels", d.VideoInputs, static_cast<int>(d.Channels.size()));
                same("spot monitors", d.SpotMonitors, d.SpotMonitorElements);
                same("microphones", d.AudioInputs, d.AudioInputElements);
                for (const VideoChannel& c : d.Channels) {
                    if (!c.Framerate || !c.Id) {
                        wrong.push_back("channel " + std::to_string(c.Number) +
                                        " has no settings from the board");
                    }
                }
                if (d.MaxRate <= 0 || d.Resolutions.empty()) {
                    wrong.push_back("no frame rates or resolutions");
                }
                const auto refused = take("description");
                const BoardLink* link = nullptr;
                for (const BoardLink& l : driver.Links()) {
                    if (l.Device == d.Number) link = &l;
                }
                std::vector<std::string> fewer;
                if (link != nullptr && link->Facts && link->Facts->HaveConfig) {
                    const BoardFacts& f = *link->Facts;
                    // Compares the list with what the probe read from the board. Listing 8 of 16
                    // cameras can be the effect of a configured limit and is a warning; listing 17
                    // of 16 cannot be real and goes with the failures.
                    auto atMost = [&](const char* what, std::uint32_t has, int listed) {
                        if (static_cast<std::uint32_t>(listed) < has) {
                            fewer.push_back(std::to_string(listed) + " of the board's " +
                                            std::to_string(has) + " " + what);
                        } else if (static_cast<std::uint32_t>(listed) > has) {
                            wrong.push_back(std::to_string(listed) + " " + what +
                                            " listed, the board has " + std::to_string(has));
                        }
                    };
                    atMost("cameras", f.Cameras, d.VideoInputElements);
                    atMost("alarm inputs", f.Sensors, d.AlarmInputElements);
                    atMost("alarm outputs", f.Relays, d.RelayElements);
                    atMost("spot monitors", f.SpotMonitors, d.SpotMonitorElements);
                }
                // One result for the whole description, the gravest finding first: a refusal by
                // the board, then contradictions, then elements left out.
                if (!refused.empty()) {
                    add(Fail("description", Quote(refused)));
                } else if (!wrong.empty()) {
                    std::string text;
                    for (const std::string& w : wrong) text += (text.empty() ? "" : "; ") + w;
                    add(Fail("description", text));
                } else if (!fewer.empty()) {
                    std::string text = "lists ";
                    for (std::size_t i = 0; i < fewer.size(); ++i) {
                        text += (i == 0 ? "" : ", ") + fewer[i];
                    }
                    add(Warn("description", text + " (the configuration file may limit them)"));
                } else {
                    add(Ok("description"));
                }
            }

            // Streams.
            for (VideoChannel c : d.Channels) {
                // A rate of 0 is the board's full rate.
                if (c.Framerate && *c.Framerate == 0 && d.MaxRate > 0) c.Framerate = d.MaxRate;
                if (!c.Enabled) {
                    add(NotSupported("stream video" + std::to_string(c.Number),
                                     "the channel's encoder is off"));
                    continue;
                }
                static const std::vector<FrameSample> none;
                // A channel without an Id has no key to look up and is judged on an empty list,
                // just like a channel that sent no frames.
                const auto f = c.Id ? frames.find(*c.Id) : frames.end();
                const auto dec = c.Id ? decoding.find(*c.Id) : decoding.end();
                for (CheckResult& r :
                     CheckVideoStream(c, windowed(f != frames.end() ? f->second : none),
                                      windowedDecoding(dec != decoding.end() ? dec->second
                                                                             : DecodeResult{}),
                                      limits)) {
                    add(std::move(r));
                }
            }
            for (const AudioChannel& a : d.Audio) {
                const std::string name = "audio-rate audio" + std::to_string(a.Number);
                if (!a.Enabled) {
                    add(NotSupported(name, "the channel's audio is off"));
                    continue;
                }
                static const std::vector<FrameSample> none;
                const auto f = a.Id ? frames.find(*a.Id) : frames.end();
                add(CheckAudioStream(a, windowed(f != frames.end() ? f->second : none), limits));
            }

            // Every codec, resolution and rate (--all).
            const auto& steps = driver.Variants();
            for (std::size_t i = 0; i < steps.size(); ++i) {
                // A step lasts until the next one is sent. The last step has no successor and
                // lasts until the recorded end of the variants, or until the end of the run when
                // that time is still 0. Steps sent at 60 and 70 with an end at 80 give the windows
                // 60 to 70 and 70 to 80.
                const double to = i + 1 < steps.size()           ? steps[i + 1].SentAt
                                  : driver.VariantsEndedAt() > 0 ? driver.VariantsEndedAt()
                                                                 : driver.RunEnd();
                for (const ChannelVariant& v : steps[i].Variants) {
                    if (v.Device != d.Number) continue;
                    static const std::vector<FrameSample> none;
                    const auto f = frames.find(v.Id);
                    const auto dec = decoding.find(v.Id);
                    // Gets the full lists, not the windowed ones: these steps come after the
                    // stream window, which would cut their frames away. CheckVariant applies its
                    // own limits in time.
                    add(CheckVariant(v, steps[i].SentAt, to, steps[i].Result,
                                     f != frames.end() ? f->second : none,
                                     dec != decoding.end() ? dec->second : DecodeResult{},
                                     limits.RateTolerancePercent));
                }
            }

            // Alarm I/O.
            {
                const auto refused = take("alarm-inputs");
                if (d.AlarmInputElements == 0) {
                    add(NotSupported("alarm-inputs", "the board has no alarm inputs"));
                } else if (!refused.empty()) {
                    add(Fail("alarm-inputs", Quote(refused)));
                } else {
                    // One record has to report the inputs 0 to AlarmInputElements - 1 together.
                    // Two records that cover half of them each do not pass.
                    bool seen = false;
                    for (const auto& [record, signals] : ev.Signals) {
                        std::set<int> inputs;
                        for (const DeviceSignal& s : signals) {
                            if (s.What == DeviceSignal::Type::AlarmInput) inputs.insert(s.Number);
                        }
                        bool all = true;
                        for (int i = 0; i < d.AlarmInputElements; ++i) all = all && inputs.count(i);
                        seen = seen || all;
                    }
                    if (seen) {
                        add(Ok("alarm-inputs"));
                    } else {
                        add(Fail("alarm-inputs", "no report of every alarm input's state came"));
                    }
                }
            }
            // A relay report of the device: the first one for relay r with
            // level v whose record came after kick.
            auto relayReport = [&](int relay, int value, std::uint64_t kick) -> const XmlRecord* {
                for (const auto& [record, signals] : ev.Signals) {
                    // A record with the same count as the command came before the pass that could
                    // carry it out, so it may still show the old state.
                    if (record->KicksBefore <= kick) continue;
                    for (const DeviceSignal& s : signals) {
                        if (s.What == DeviceSignal::Type::Relay && s.Number == relay &&
                            s.Value == value) {
                            return record;
                        }
                    }
                }
                return nullptr;
            };
            const SentStep& on = driver.RelayOnStep();
            const SentStep& off = driver.RelayOffStep();
            for (int r = 0; r < d.RelayElements; ++r) {
                const std::string name = "relay" + std::to_string(r);
                // Taken before the early exits below, so that a refusal is not reported a second
                // time under board-errors.
                const auto refused = take(name);
                if (!on.Sent) {
                    add(Fail(name, NotRunReason(driver, options)));
                    continue;
                }
                // The off command is judged only once it was sent. If the run ended before it, the
                // relay fails further down with the reason that it did switch on.
                if (on.Result != 0 || (off.Sent && off.Result != 0)) {
                    add(Fail(name, "Write kind 4 returned " +
                                       std::to_string(on.Result != 0 ? on.Result : off.Result)));
                    continue;
                }
                if (!refused.empty()) {
                    add(Fail(name, "the board refused to switch it: " + Quote(refused)));
                    continue;
                }
                const XmlRecord* up = relayReport(r, 1, on.Kick);
                // The report must come with the very next service pass. For a command at count 40
                // the record must have 41; one with 43 fails as switched on 3 passes after the
                // command.
                if (up == nullptr || up->KicksBefore != on.Kick + 1) {
                    add(Fail(name, up == nullptr ? "no Trigger report of it switching on"
                                                 : "switched on only " +
                                                       std::to_string(up->KicksBefore - on.Kick) +
                                                       " service passes after the command"));
                    continue;
                }
                if (!off.Sent) {
                    add(Fail(name, "switched on; " + NotRunReason(driver, options)));
                    continue;
                }
                // Searching from the off command's count skips reports of level 0 from before it,
                // such as the state the relay had at the start.
                const XmlRecord* down = relayReport(r, 0, off.Kick);
                if (down == nullptr || down->KicksBefore != off.Kick + 1) {
                    add(Fail(name, down == nullptr
                                       ? "switched on, but no Trigger report of it switching off"
                                       : "switched off only " +
                                             std::to_string(down->KicksBefore - off.Kick) +
                                             " service passes after the command"));
                    continue;
                }
                add(Ok(name));
            }
            for (const Loopback& l : options.Loopbacks) {
                // Device 0 in a loopback stands for all checked devices.
                if (l.Device != 0 && l.Device != d.Number) continue;
                const std::string name =
                    "loopback relay" + std::to_string(l.Relay) + "-input" + std::to_string(l.Input);
                // Relay and input are numbered from 0, so a number equal to the count is already
                // out of range. Without this test a mistyped option would be reported as wiring
                // that does not respond.
                if (l.Relay >= d.RelayElements || l.Input >= d.AlarmInputElements) {
                    add(Fail(name, "the device has no relay " + std::to_string(l.Relay) +
                                       " or no alarm input " + std::to_string(l.Input)));
                    continue;
                }
                if (!on.Sent || !off.Sent) {
                    add(Fail(name, NotRunReason(driver, options)));
                    continue;
                }
                bool followedOn = false, followedOff = false;
                for (const auto& [record, signals] : ev.Signals) {
                    for (const DeviceSignal& s : signals) {
                        if (s.What != DeviceSignal::Type::AlarmInput || s.Number != l.Input) {
                            continue;
                        }
                        // With on at count 40 and off at 50, an active input is accepted from 41
                        // to 51. The extra pass at the end admits a change that is reported
                        // together with the off command's own pass.
                        if (s.Value == 1 && record->KicksBefore > on.Kick &&
                            record->KicksBefore <= off.Kick + 1) {
                            followedOn = true;
                        }
                        // Needs followedOn first: an input that was inactive throughout would
                        // otherwise count as having cleared. With off at 50, the clearing counts
                        // from 51.
                        if (s.Value == 0 && followedOn && record->KicksBefore > off.Kick) {
                            followedOff = true;
                        }
                    }
                }
                if (!followedOn) {
                    add(Fail(name, "the input did not go active while the relay was on"));
                } else if (!followedOff) {
                    add(Fail(name, "the input went active but did not clear after the relay"));
                } else {
                    add(Ok(name));
                }
            }

            // Spot monitors.
            if (d.SpotMonitorElements == 0) {
                add(NotSupported("spot-monitors", "the board has no spot-monitor outputs"));
            }
            for (int p = 0; p < d.SpotMonitorElements; ++p) {
                const std::string name = "spot-monitor" + std::to_string(p);
                const auto refused = take(name);
                // Fewer than two watchdog messages means there was no pass to judge, so the
                // absence of refusals would prove nothing.
                if (driver.Kicks() < 2) {
                    add(Fail(name, "no service pass composed it (the run was too short)"));
                } else if (!refused.empty()) {
                    add(Fail(name, "an SDK call was refused: " + Quote(refused)));
                } else {
                    add(Ok(name));
                }
            }

            // Health.
            {
                const auto refused = take("temperature");
                // reading notes that a temperature came at all, hot the latest one at or above the
                // threshold. A later cooler reading does not clear hot, so one hot report fails
                // the whole run. A report at exactly the threshold counts as hot.
                std::optional<int> hot, reading;
                for (const HealthReport& h : ev.Health) {
                    if (!h.Temperature) continue;
                    reading = h.Temperature;
                    if (d.TemperatureThreshold && *h.Temperature >= *d.TemperatureThreshold) {
                        hot = h.Temperature;
                    }
                }
                if (!refused.empty()) {
                    add(Fail("temperature", Quote(refused)));
                } else if (hot) {
                    add(Fail("temperature", "the board reported " + std::to_string(*hot) +
                                                " degrees C, at or above its threshold of " +
                                                std::to_string(*d.TemperatureThreshold)));
                } else if (reading || d.HasFan) {
                    // A fan-cooled board reports only a temperature at or
                    // above its threshold: no report means below it.
                    add(Ok("temperature"));
                } else {
                    add(NotSupported("temperature", "the board sent no reading during the run"));
                }
            }
            {
                const auto notes = take("fans");
                if (!d.HasFan) {
                    add(NotSupported("fans", "the board has no fans"));
                } else {
                    // One fault report during the run is enough, even if later reports show the
                    // fans working.
                    bool fault = false;
                    for (const HealthReport& h : ev.Health) fault = fault || h.FanFault;
                    if (fault) {
                        std::string text = "the board reported a fan fault";
                        for (const BoardMessage& m : messages) {
                            if (m.Board == board && Contains(m.Text, "fan values")) {
                                text += " (\"" + m.Text + "\")";
                                break;
                            }
                        }
                        add(Fail("fans", text));
                    } else {
                        add(Ok("fans"));
                    }
                }
            }
            {
                const auto refused = take("watchdog");
                // Tested before WatchdogEnabled, so an expired watchdog is reported even when the
                // description says it is not enabled.
                if (!refused.empty()) {
                    add(Fail("watchdog", Quote(refused)));
                } else if (!d.WatchdogEnabled) {
                    add(NotSupported("watchdog",
                                     "not enabled (EnableWatchdog in the module's configuration)"));
                } else {
                    // The setting alone does not pass the check: the board also has to log that it
                    // armed the watchdog.
                    bool armed = false;
                    for (const BoardMessage& m : messages) {
                        armed =
                            armed || (m.Board == board && Contains(m.Text, "watch dog enabled"));
                    }
                    if (armed) {
                        add(Ok("watchdog"));
                    } else {
                        add(Fail("watchdog", "never armed: no \"watch dog enabled\" message"));
                    }
                }
            }
            {
                const auto refused = take("board-clock");
                std::vector<const ClockReading*> readings;
                for (const ClockReading& c : driver.Clocks()) {
                    if (board && c.Board == *board) readings.push_back(&c);
                }
                if (!refused.empty()) {
                    // A refused clock call comes first because it explains a missing reading.
                    // Having no way to read the clock is not a fault of the board, whereas a probe
                    // that is there but took no reading means the run was too short.
                    add(Fail("board-clock", Quote(refused)));
                } else if (!board || !driver.ProbeAvailable()) {
                    add(NotSupported("board-clock", "the SDK gives the check no clock reading"));
                } else if (readings.empty()) {
                    add(Fail("board-clock", "no reading: the run was too short"));
                } else {
                    std::string problem;
                    for (const ClockReading* c : readings) {
                        if (!c->BoardSeconds) {
                            problem = "the clock could not be read: " + c->Error;
                            break;
                        }
                        // One second either way is allowed, since both clocks are compared in
                        // whole seconds and can tick at different moments. A board at 1000 against
                        // a host at 1002 gives -2 and reads "2 s behind the host's". The first bad
                        // reading ends the loop, so the reason names the earliest trouble.
                        const std::int64_t apart = *c->BoardSeconds - c->HostSeconds;
                        if (apart > 1 || apart < -1) {
                            char text[160];
                            std::snprintf(text, sizeof text,
                                          "%lld s %s the host's after the watchdog message at "
                                          "%.1f s",
                                          static_cast<long long>(apart < 0 ? -apart : apart),
                                          apart < 0 ? "behind" : "ahead of",
                                          c->At - driver.OpenedAt());
                            problem = text;
                            break;
                        }
                    }
                    if (problem.empty()) {
                        add(Ok("board-clock"));
                    } else {
                        add(Fail("board-clock", problem));
                    }
                }
            }

            // Configuration.
            add(JudgeConfigStep("config-delta", driver.ConfigTestStep(), driver.TestValues(),
                                d.Number, xml, driver, options, take("config-delta")));
            add(JudgeConfigStep("config-restore", driver.ConfigRestoreStep(),
                                driver.OriginalValues(), d.Number, xml, driver, options,
                                take("config-restore")));

            // Whatever else the board refused or reported as an error.
            std::vector<BoardMessage> rest;
            // Must stay after the last take. Besides unclassified errors it collects messages for
            // parts the description does not list, such as "relay7" on a board with four relays.
            for (auto& [check, list] : errors) rest.insert(rest.end(), list.begin(), list.end());
            if (rest.empty()) {
                add(Ok("board-errors"));
            } else {
                add(Fail("board-errors", Quote(rest)));
            }
            groups.push_back(std::move(g));
        }
    }

    ResultGroup module;
    module.Title = "Module";
    module.Label = "the module";
    // Shaped like the lambda in the device loop, but it adds to the module's group.
    auto add = [&](CheckResult r) { module.Results.push_back(std::move(r)); };
    add(facts.Loaded ? Ok("load") : Fail("load", "Load refused the core"));
    // A missing description and one without devices are told apart, since both leave the report
    // without device groups.
    if (!description) {
        add(Fail("module-description", "no module description came after Open"));
    } else if (description->Devices.empty()) {
        add(Fail("module-description", "the description lists no device"));
    } else {
        add(Ok("module-description"));
    }
    // The count covers all failures, while the text quotes the first; the list may be empty even
    // when the count is not.
    if (facts.CoreFailureCount == 0) {
        add(Ok("core-protocol"));
    } else {
        std::string text = std::to_string(facts.CoreFailureCount) +
                           " failed checks of records "
                           "and entry points";
        if (!facts.CoreFailures.empty()) text += ", first: " + facts.CoreFailures.front();
        add(Fail("core-protocol", text));
    }
    {
        std::vector<BoardMessage> close;
        // Looks through the messages of all boards and at all levels, because closing belongs to
        // the module as a whole.
        for (const BoardMessage& m : messages) {
            if (Contains(m.Text, "sdk close error")) close.push_back(m);
        }
        add(close.empty() ? Ok("close-buffers") : Fail("close-buffers", Quote(close)));
    }
    add(facts.HeartbeatReturned
            ? Ok("close-heartbeat")
            : Fail("close-heartbeat", "IOCTL code 1 did not return after Close"));
    // Growth alone is a failure; ending with fewer threads than before Load passes. With 12 before
    // and 14 after, the reason says 2 threads were left.
    if (facts.ThreadsAfter > facts.ThreadsBefore) {
        add(Fail("close-threads", std::to_string(facts.ThreadsAfter - facts.ThreadsBefore) +
                                      " threads left after Unload (" +
                                      std::to_string(facts.ThreadsBefore) + " before Load, " +
                                      std::to_string(facts.ThreadsAfter) + " after)"));
    } else {
        add(Ok("close-threads"));
    }
    if (facts.SiteProblems.empty()) {
        add(Ok("site-files"));
    } else {
        // The problems are joined with "; " into one reason, so that they can be put right
        // together.
        std::string text;
        for (const std::string& p : facts.SiteProblems) text += (text.empty() ? "" : "; ") + p;
        add(Fail("site-files", text));
    }
    groups.push_back(std::move(module));
    return groups;
}

}  // namespace corvane::host::check
