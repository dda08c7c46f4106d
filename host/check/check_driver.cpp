/*
 * Drives the module through a fixed plan of test steps and notes each one for judgement after the
 * run. Once the module is open, its description is read, devices are matched to boards, and
 * original and test values are set down in pairs. Each later watchdog message then triggers at
 * most the steps due at its number: clock readings, relays on and off, test configuration and its
 * undoing, and the optional channel variants. Without a description the sending steps find nothing
 * to send and stay marked unsent. Closing undoes whatever was sent but not yet reversed, so the
 * marks kept by the send methods must be right.
 */
#include "check/check_driver.h"

#include "check/check_report.h"

#include "core/module_records.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace corvane::host::check {
namespace {

// Commands go to an address other than the module's own (that of device 1);
// the module routes them by the Device elements' Number.
constexpr std::uint64_t CommandAddress = ModuleId + 0x100;

// Unix time in whole seconds; the cast drops the fraction, so a comparison with another clock can
// be off by up to a second for that reason alone.
std::int64_t HostSecondsNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Turns the relay hold time into a number of kicks and stacks the other steps behind it, two kicks
// apart. At 1000 ms, 1500 / 1000 rounds up to 2, giving steps at 1, 3, 5 and 7 and 9 needed; at
// 100 ms the hold is 15 kicks, giving 1, 16, 18, 20 and 22.
RunPlan RunPlan::For(std::uint32_t kickMs) {
    // Kicks for at least this many milliseconds between switching a relay on
    // and off, so that an input wired to it is seen to follow.
    constexpr double RelayHoldMs = 1500;
    RunPlan p;
    // A period of 0 counts as 1 ms to avoid dividing by zero, and slow kicks still leave at least
    // two between on and off.
    const auto hold = static_cast<std::uint64_t>(
        std::max(2.0, std::ceil(RelayHoldMs / std::max<std::uint32_t>(kickMs, 1))));
    p.RelayOn = 1;
    p.RelayOff = p.RelayOn + hold;
    p.ConfigTest = p.RelayOff + 2;
    p.ConfigRestore = p.ConfigTest + 2;
    p.Needed = p.ConfigRestore + 2;
    return p;
}

// For example, 22 kicks at 100 ms make 2.2 seconds.
double RunPlan::NeededSeconds(std::uint32_t kickMs) const {
    return static_cast<double>(Needed) * kickMs / 1000.0;
}

void CheckDriver::AfterOpen(const ModuleExports&) {
    OpenAt = Observer.Now();
    InitialDescription = ReadModuleDescription(Tally.LastDescription());
    // Looked up before the early return below, so that ProbeAvailable answers even when no
    // description could be read.
    Probe = SdkProbe::Find();
    if (!InitialDescription) return;
    std::vector<std::optional<BoardFacts>> boards;
    const std::uint32_t count = Probe.Available() ? Probe.BoardCount() : 0;
    // A board that can't be read still takes its place in the list as an empty entry, so that
    // position and board index stay the same. At most 64 boards are asked.
    for (std::uint32_t i = 0; i < count && i < 64; ++i) boards.push_back(Probe.Board(i));
    for (const DeviceDescription& d : InitialDescription->Devices) {
        if (d.Stored) continue;
        BoardLink link;
        link.Device = d.Number;
        for (std::uint32_t i = 0; i < boards.size(); ++i) {
            // An empty serial number matches nothing, since it could otherwise pair a device with
            // the wrong board. A device without a match still gets a link, only with no board
            // index.
            if (boards[i] && !d.Serial.empty() && boards[i]->Serial == d.Serial) {
                link.BoardIndex = i;
                link.Facts = boards[i];
                break;
            }
        }
        BoardLinks.push_back(link);
    }
    for (const DeviceDescription& d : InitialDescription->Devices) {
        if (d.Stored || !Checked(d.Number)) continue;
        // Tests and Originals grow together, so the same position in both means the same device. A
        // value the description lacks stays unset in both and is left out of the message.
        ConfigValues original{d.Number, d.TemperatureThreshold, std::nullopt};
        ConfigValues test{d.Number, std::nullopt, std::nullopt};
        if (d.TemperatureThreshold) {
            // The test value must differ from the original for the change to show: 70 becomes 69,
            // while 0 becomes 1 and so doesn't turn negative.
            test.Temperature = *d.TemperatureThreshold > 0 ? *d.TemperatureThreshold - 1
                                                           : *d.TemperatureThreshold + 1;
        }
        if (d.AlarmInputs > 0 && !d.AlarmInputNames.empty()) {
            original.InputName = d.AlarmInputNames[0];
            test.InputName = TestInputName;
        }
        Originals.push_back(original);
        Tests.push_back(test);
    }
}

// Empty both for a device that has no link and for one whose serial number matched no board.
std::optional<std::uint32_t> CheckDriver::BoardOf(int device) const {
    for (const BoardLink& l : BoardLinks) {
        if (l.Device == device) return l.BoardIndex;
    }
    return std::nullopt;
}

// Takes the host time directly before asking the board, so the two differ by little more than the
// length of the call. A failed reading is kept too, with its error text.
void CheckDriver::ReadClocks(std::uint64_t kick) {
    for (const BoardLink& l : BoardLinks) {
        if (!l.BoardIndex || !Checked(l.Device)) continue;
        ClockReading r;
        r.Board = *l.BoardIndex;
        r.Kick = kick;
        r.At = Observer.Now();
        r.HostSeconds = HostSecondsNow();
        r.BoardSeconds = Probe.BoardClock(*l.BoardIndex, r.Error);
        ClockReadings.push_back(r);
    }
}

// Builds one command covering the relays of all checked devices. If none has a relay, the step
// keeps Sent false, and BeforeClose then has nothing to take back.
void CheckDriver::SendRelays(const ModuleExports& module, bool on, SentStep& step,
                             std::uint64_t kick) {
    if (!InitialDescription) return;
    std::string devices;
    const std::int64_t now = HostSecondsNow();
    for (const DeviceDescription& d : InitialDescription->Devices) {
        if (d.Stored || !Checked(d.Number) || d.RelayElements == 0) continue;
        std::string outputs;
        for (int r = 0; r < d.RelayElements; ++r) {
            // On: held until a later command ends it; off: that command, with
            // an end already past.
            outputs += "<Output Number=\"" + std::to_string(r) + "\" Time=\"" +
                       std::to_string(on ? 0 : now - 1) + "\" Milliseconds=\"0\" Action=\"" +
                       std::to_string(RelayAction) + "\" Alarm=\"" + (on ? "1" : "0") + "\"/>";
        }
        devices += "<Device Number=\"" + std::to_string(d.Number) + "\"><Trigger>" + outputs +
                   "</Trigger></Device>";
    }
    if (devices.empty()) return;
    step.Text = "<Qvor><Devices ID=\"2555904\">" + devices + "</Devices></Qvor>";
    step.Kick = kick;
    // Marked before the write, so that records the command causes while it is still running count
    // as coming after it.
    step.XmlMark = Observer.XmlCount();
    HostMessage message;
    message.Length = static_cast<std::int32_t>(step.Text.size());
    // Points into the step's own text, which therefore must not change until Write has returned.
    message.Data = step.Text.data();
    message.Address = CommandAddress;
    message.Kind = MessageKindCommand;
    message.Code = MessageCodeXml;
    step.Result = module.Write(&message);
    step.Sent = true;
}

// Sends the same form of delta for test and original values; only the list passed in differs.
// Unset values produce no attribute or element, and an empty list leaves the step unsent.
void CheckDriver::SendConfig(const ModuleExports& module, const std::vector<ConfigValues>& values,
                             SentStep& step, std::uint64_t kick) {
    std::string devices;
    for (const ConfigValues& v : values) {
        std::string device = "<Device Number=\"" + std::to_string(v.Device) + "\"";
        if (v.Temperature) device += " Temperature=\"" + std::to_string(*v.Temperature) + "\"";
        device += ">";
        if (v.InputName) {
            device +=
                "<Trigger><Input Number=\"0\" Name=\"" + XmlText(*v.InputName) + "\"/></Trigger>";
        }
        devices += device + "</Device>";
    }
    if (devices.empty()) return;
    step.Text = "<Qvor Delta=\"1\"><Devices ID=\"2555904\">" + devices + "</Devices></Qvor>";
    step.Kick = kick;
    step.XmlMark = Observer.XmlCount();
    IoctlRequest request;
    request.RequestCode = IoctlConfigDelta;
    request.Length = static_cast<std::uint32_t>(step.Text.size());
    request.Data = step.Text.data();
    step.Result = module.IOCTL(&request);
    step.Sent = true;
}

std::string ChannelVariant::Name() const {
    const char* kind = Standard == 0 ? "jpeg" : Standard == 4 ? "mpeg4" : "h264";
    return "all video" + std::to_string(Channel) + " " + kind + " " + Resolution + " " +
           std::to_string(Rate) + "fps";
}

// Lists what to try for each checked device and keeps its present channel settings for the way
// back. Two codecs, three resolutions and two rates, for example, make 12 variants.
void CheckDriver::BuildVariants() {
    if (!InitialDescription) return;
    for (const DeviceDescription& d : InitialDescription->Devices) {
        if (d.Stored || !Checked(d.Number)) continue;
        const auto channel = std::find_if(d.Channels.begin(), d.Channels.end(),
                                          [](const VideoChannel& c) { return c.Enabled && c.Id; });
        // A device without an enabled channel that has an Id joins neither list, so it is neither
        // changed nor restored.
        if (channel == d.Channels.end()) continue;
        ChannelVariant original;
        original.Device = d.Number;
        original.Channel = channel->Number;
        original.Id = *channel->Id;
        original.Standard = channel->Standard;
        original.Width = channel->Width;
        original.Height = channel->Height;
        // The resolution name stays empty here; SendChannels works from width and height, so
        // restoring doesn't need it.
        original.Rate = channel->Framerate.value_or(d.MaxRate);
        OriginalChannels.push_back(original);
        // Every codec of the board, every resolution, its highest rate and
        // half of it.
        std::vector<int> standards = {d.MaxStandard, 0};
        std::vector<int> rates = {d.MaxRate};
        // Integer halving: a top rate of 25 adds 12 if the device's minimum allows it, while a top
        // rate of 1 would give 0 and adds nothing.
        if (d.MaxRate / 2 >= std::max(1, d.MinRate) && d.MaxRate / 2 != d.MaxRate) {
            rates.push_back(d.MaxRate / 2);
        }
        std::vector<ChannelVariant> variants;
        for (const int standard : standards) {
            for (const Resolution& r : d.Resolutions) {
                for (const int rate : rates) {
                    ChannelVariant v = original;
                    v.Standard = standard;
                    v.Resolution = r.Name;
                    v.Width = r.Width;
                    v.Height = r.Height;
                    v.Rate = rate;
                    variants.push_back(v);
                }
            }
        }
        PerDevice.push_back(std::move(variants));
    }
}

// Splits the channel number into encoder (upper bits) and channel (lower four bits): 18 becomes
// encoder 1, channel 2. With an empty list nothing is sent and the result is left untouched.
void CheckDriver::SendChannels(const ModuleExports& module,
                               const std::vector<ChannelVariant>& variants, std::int32_t& result) {
    std::string devices;
    for (const ChannelVariant& v : variants) {
        devices += "<Device Number=\"" + std::to_string(v.Device) + "\"><Codec><Encoder Number=\"" +
                   std::to_string(v.Channel >> 4) + "\"><Channel Number=\"" +
                   std::to_string(v.Channel & 15) + "\" Standard=\"" + std::to_string(v.Standard) +
                   "\" Width=\"" + std::to_string(v.Width) + "\" Height=\"" +
                   std::to_string(v.Height) + "\" Framerate=\"" + std::to_string(v.Rate) +
                   "\"/></Encoder></Codec></Device>";
    }
    if (devices.empty()) return;
    const std::string text =
        "<Qvor Delta=\"1\"><Devices ID=\"2555904\">" + devices + "</Devices></Qvor>";
    IoctlRequest request;
    request.RequestCode = IoctlConfigDelta;
    request.Length = static_cast<std::uint32_t>(text.size());
    request.Data = text.data();
    result = module.IOCTL(&request);
}

// Called after each kick once the plan is through, this acts only when the hold of the previous
// step is over. It sends the variants one by one, then the original settings, and two kicks later
// asks the run to stop. At 1000 ms a variant holds for 4 kicks.
void CheckDriver::StepVariants(const ModuleExports& module, std::uint64_t kick) {
    // Each variant holds for this long: the board restarts its encoders
    // and settles, then at least a second of frames is judged.
    constexpr double VariantMs = 3500;
    if (kick < NextVariantKick) return;
    const auto hold = static_cast<std::uint64_t>(
        std::max(1.0, std::ceil(VariantMs / std::max<std::uint32_t>(Options.KickMs, 1))));
    std::vector<ChannelVariant> variants;
    for (const auto& list : PerDevice) {
        // Devices advance in step, each by its own list. One with a shorter list drops out and
        // keeps its last variant until the channels are restored.
        if (NextVariant < list.size()) variants.push_back(list[NextVariant]);
    }
    if (!variants.empty()) {
        VariantStep step;
        step.Variants = variants;
        step.SentAt = Observer.Now();
        SendChannels(module, variants, step.Result);
        Steps.push_back(std::move(step));
        ++NextVariant;
        NextVariantKick = kick + hold;
        return;
    }
    if (!ChannelsRestored) {
        std::int32_t result = 0;
        ChannelsRestoredAt = Observer.Now();
        SendChannels(module, OriginalChannels, result);
        ChannelsRestored = true;
        NextVariantKick = kick + 2;
        return;
    }
    if (StopFlag != nullptr) StopFlag->store(true);
}

void CheckDriver::AfterKick(const ModuleExports& module, std::uint64_t kick, double elapsed) {
    Observer.KickDone();
    KickCount = kick + 1;
    // Zero means the window is still open, so its end is set once, at the first kick that reaches
    // the requested seconds.
    if (StreamWindowEnd == 0 && elapsed >= Options.Seconds) {
        StreamWindowEnd = Observer.Now();
        if (Options.All) {
            BuildVariants();
            NextVariantKick = kick;
        }
    }
    // Waiting for the whole plan keeps the variants from mixing with the relay and configuration
    // steps, even when the requested seconds are shorter than the plan.
    if (Options.All && StreamWindowEnd > 0 && kick >= Plan.Needed) StepVariants(module, kick);
    if (kick >= 1) ReadClocks(kick);
    if (kick == Plan.RelayOn) SendRelays(module, true, RelayOnSent, kick);
    if (kick == Plan.RelayOff) SendRelays(module, false, RelayOffSent, kick);
    if (kick == Plan.ConfigTest) SendConfig(module, Tests, ConfigTestSent, kick);
    if (kick == Plan.ConfigRestore) SendConfig(module, Originals, ConfigRestoreSent, kick);
}

// Covers each undo separately, going by what was really sent, so a run that finished its plan
// sends nothing again here.
void CheckDriver::BeforeClose(const ModuleExports& module) {
    EndedAt = Observer.Now();
    // A run stopped before its end still takes back what it changed.
    if (RelayOnSent.Sent && !RelayOffSent.Sent) {
        SendRelays(module, false, RelayOffSent, KickCount);
        // The off command gets a watchdog message after it, as it would in a running session; this
        // one goes to the module's own address and isn't counted in KickCount.
        HostMessage kick;
        kick.Address = ModuleId;
        kick.Kind = MessageKindWatchdog;
        module.Write(&kick);
    }
    if (ConfigTestSent.Sent && !ConfigRestoreSent.Sent) {
        SendConfig(module, Originals, ConfigRestoreSent, KickCount);
    }
    // Steps is filled only when a variant was sent, so untouched channels are left alone.
    if (!Steps.empty() && !ChannelsRestored) {
        std::int32_t result = 0;
        ChannelsRestoredAt = Observer.Now();
        SendChannels(module, OriginalChannels, result);
        ChannelsRestored = true;
    }
}

}  // namespace corvane::host::check
