/*
 * Joins three sources into one StatsSnapshot: the event counters, the module's last XML
 * description and the device signals. TakeStatsSnapshot has ReadDescriptionFacts parse the
 * description, attaches signals to boards by device number and matches frame counters to described
 * channels by address. Described channels without frames are added afterwards and the whole list
 * is sorted. Nothing is cached, so the description is parsed again on each call.
 */
#include "core/stats_snapshot.h"

#include "core/event_check.h"
#include "core/module_records.h"
#include "core/stream_kind.h"

#include <tinyxml.h>

#include <algorithm>
#include <string>

namespace corvane::host {
namespace {

// Accepts a null element, so callers can pass the result of FirstChildElement unchecked. TinyXML
// leaves value untouched when the attribute is missing or not a number, which is how the fallback
// survives.
int IntAttribute(const TiXmlElement* element, const char* name, int fallback = 0) {
    int value = fallback;
    if (element != nullptr) {
        element->QueryIntAttribute(name, &value);
    }
    return value;
}

// Missing element and missing attribute both give "". The null test is needed because a
// std::string must not be built from a null pointer.
std::string TextAttribute(const TiXmlElement* element, const char* name) {
    const char* value = element != nullptr ? element->Attribute(name) : nullptr;
    return value != nullptr ? value : "";
}

// Returns 0 for an address that cannot be used; ReadChannels drops such channels.
std::uint64_t AddressAttribute(const TiXmlElement& element) {
    const char* text = element.Attribute("ID");
    if (text == nullptr) {
        return 0;
    }
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    // The whole text must be decimal digits to its end: "2556160" is taken, while "2556160x",
    // "0x270100" and "" give 0.
    return end != text && *end == '\0' ? value : 0;
}

// The name of input number of kind child ("Input") under parent, or "".
std::string InputName(const TiXmlElement* parent, int number) {
    // A device may have channels but no Video or Audio element.
    if (parent == nullptr) {
        return "";
    }
    for (const TiXmlElement* e = parent->FirstChildElement("Input"); e != nullptr;
         e = e->NextSiblingElement("Input")) {
        // The fallback of -1 keeps an Input without a Number from passing as input 0. The first
        // match wins.
        if (IntAttribute(e, "Number", -1) == number) {
            return TextAttribute(e, "Name");
        }
    }
    return "";
}

// Appends the channels of one device to facts.Channels, going through each Encoder under Codec.
// Names are not on the channel itself: they are looked up by number among the inputs of Video or
// Audio.
void ReadChannels(const TiXmlElement& device, int number, DescriptionFacts& facts) {
    const TiXmlElement* codec = device.FirstChildElement("Codec");
    const TiXmlElement* video = device.FirstChildElement("Video");
    const TiXmlElement* audio = device.FirstChildElement("Audio");
    if (codec == nullptr) {
        return;
    }
    for (const TiXmlElement* encoder = codec->FirstChildElement("Encoder"); encoder != nullptr;
         encoder = encoder->NextSiblingElement("Encoder")) {
        for (const TiXmlElement* c = encoder->FirstChildElement(); c != nullptr;
             c = c->NextSiblingElement()) {
            const std::string tag = c->ValueStr();
            if (tag != "Channel" && tag != "AudioChannel") {
                continue;
            }
            DescribedChannel ch;
            ch.Address = AddressAttribute(*c);
            ch.Device = number;
            // -1 when not given, since 0 is a valid index.
            ch.Number = IntAttribute(c, "Number", -1);
            ch.Audio = tag == "AudioChannel";
            ch.Enabled = IntAttribute(c, "Enabled") != 0;
            ch.Standard = IntAttribute(c, "Standard", -1);
            ch.Framerate = IntAttribute(c, "Framerate");
            ch.Width = IntAttribute(c, "Width");
            ch.Height = IntAttribute(c, "Height");
            ch.Name = InputName(ch.Audio ? audio : video, ch.Number);
            // The address is the key that joins a described channel to its frame counters, so a
            // channel without one is left out.
            if (ch.Address != 0) {
                facts.Channels.push_back(std::move(ch));
            }
        }
    }
}

// The numbers of one device's signals of the given type whose value is not zero, in the order of
// the signal list.
std::vector<int> OnNumbers(const std::vector<DeviceSignal>& signals, DeviceSignal::Type type,
                           int device) {
    std::vector<int> out;
    for (const DeviceSignal& s : signals) {
        if (s.What == type && s.Device == device && s.Value != 0) {
            out.push_back(s.Number);
        }
    }
    return out;
}

}  // namespace

DescriptionFacts ReadDescriptionFacts(std::string_view description) {
    DescriptionFacts facts;
    TiXmlDocument doc;
    // TinyXML's Parse needs a terminating NUL, which a string_view does not promise.
    const std::string copy(description);
    doc.Parse(copy.c_str());
    const TiXmlElement* root = doc.RootElement();
    // An empty description also ends here. The snapshot then has no boards, but channels that sent
    // frames are still listed.
    if (doc.Error() || root == nullptr) {
        return facts;
    }
    if (const TiXmlElement* modules = root->FirstChildElement("Modules")) {
        // May be null; TextAttribute and the test below allow for it.
        const TiXmlElement* module = modules->FirstChildElement("Module");
        facts.ModuleVersion = TextAttribute(module, "Version");
        facts.LibraryVersion =
            TextAttribute(module != nullptr ? module->FirstChildElement("Library") : nullptr,
                          "Version");
    }
    const TiXmlElement* devices = root->FirstChildElement("Devices");
    for (const TiXmlElement* d = devices != nullptr ? devices->FirstChildElement("Device")
                                                    : nullptr;
         d != nullptr; d = d->NextSiblingElement("Device")) {
        DescribedBoard board;
        board.Device = IntAttribute(d, "Number");
        board.Name = TextAttribute(d, "Name");
        board.Serial = TextAttribute(d, "Serial");
        // ReadChannels relies on the same element, so a stored board adds no channels.
        board.Stored = d->FirstChildElement("Codec") == nullptr;
        board.TemperatureThreshold = IntAttribute(d, "Temperature");
        const TiXmlElement* trigger = d->FirstChildElement("Trigger");
        const TiXmlElement* video = d->FirstChildElement("Video");
        board.AlarmInputs = IntAttribute(trigger, "Inputs");
        board.Relays = IntAttribute(trigger, "Outputs");
        board.Cameras = IntAttribute(video, "Inputs");
        board.SpotMonitors = IntAttribute(video, "Outputs");
        board.Microphones = IntAttribute(d->FirstChildElement("Audio"), "Inputs");
        ReadChannels(*d, board.Device, facts);
        facts.Boards.push_back(std::move(board));
    }
    return facts;
}

// An unlisted kind keeps its number, as in "kind512", so its count stays apart from the others.
std::string KindLabel(std::uint64_t kind) {
    switch (kind) {
    case KindVideo:
        return "video";
    case KindAudio:
        return "audio";
    case KindDevice:
        return "device";
    case KindHeartbeat:
        return "heartbeat";
    case KindLog:
        return "log";
    case KindDescription:
        return "description";
    default:
        return "kind" + std::to_string(kind);
    }
}

StatsSnapshot TakeStatsSnapshot(const EventTally& tally, const DeviceState& state,
                                std::string_view version, double uptimeSeconds,
                                std::int64_t nowMs) {
    StatsSnapshot snap;
    snap.Version = version;
    snap.UptimeSeconds = uptimeSeconds;
    for (const auto& [kind, count] : tally.EventsByKind()) {
        // A new label starts at 0 in the map before the count is added.
        snap.EventsByKind[KindLabel(kind)] += count;
    }
    snap.LogByLevel = tally.LogMessagesByLevel();
    snap.Heartbeats = tally.Heartbeats();
    snap.CheckFailures = tally.Failures();

    const DescriptionFacts facts = ReadDescriptionFacts(tally.LastDescription());
    snap.ModuleVersion = facts.ModuleVersion;
    snap.LibraryVersion = facts.LibraryVersion;
    // One copy serves all boards, so the flags and lists of a board come from the same reading.
    const std::vector<DeviceSignal> signals = state.Snapshot();
    for (const DescribedBoard& board : facts.Boards) {
        BoardStats b;
        b.Board = board;
        for (const DeviceSignal& s : signals) {
            // Signals of a device that the description does not list appear nowhere in the
            // snapshot.
            if (s.Device != board.Device) {
                continue;
            }
            if (s.What == DeviceSignal::Type::Temperature) {
                b.Temperature = s.Value;
            } else if (s.What == DeviceSignal::Type::Fan) {
                b.FanFault = s.Value != 0;
            } else if (s.What == DeviceSignal::Type::StartUp) {
                b.Failed = s.Value != 0;
            }
        }
        b.RelaysOn = OnNumbers(signals, DeviceSignal::Type::Relay, board.Device);
        b.AlarmsOn = OnNumbers(signals, DeviceSignal::Type::AlarmInput, board.Device);
        b.MotionOn = OnNumbers(signals, DeviceSignal::Type::Motion, board.Device);
        b.VideoLost = OnNumbers(signals, DeviceSignal::Type::VideoLoss, board.Device);
        snap.Boards.push_back(std::move(b));
    }

    for (const auto& [address, frames] : tally.Frames()) {
        ChannelStats c;
        c.Address = address;
        // Device and channel number are taken from the address, so they are filled in even for a
        // channel the description does not mention.
        c.Device = AddressDevice(address);
        const unsigned code = AddressChannelCode(address);
        c.Channel = ChannelCodeNumber(code);
        c.Audio = ChannelCodeIsAudio(code);
        // Follows the latest frame, not the configured standard, and is "unknown" for a frame code
        // outside the four.
        const std::optional<StreamKind> kind = StreamKindOfFrameCode(frames.LastFrameCode);
        c.Codec = kind ? std::string(StreamKindName(*kind)) : "unknown";
        c.Frames = frames.Frames;
        c.KeyFrames = frames.KeyFrames;
        c.Bytes = frames.Bytes;
        c.Fps = FpsNow(frames, nowMs);
        // An arrival time of 0 means no frame yet and leaves the age unset. The age is held at 0
        // or above, as a frame may have arrived after nowMs was taken; 1250 ms gives 1.25.
        if (frames.LastArrivalMs != 0) {
            c.LastFrameAgeSeconds =
                static_cast<double>(std::max<std::int64_t>(0, nowMs - frames.LastArrivalMs)) /
                1000.0;
        }
        c.Dropped = frames.Dropped;
        // The capture makes a copy of address because C++17 does not let a lambda capture a
        // structured binding by name.
        const auto described = std::find_if(facts.Channels.begin(), facts.Channels.end(),
                                            [address = address](const DescribedChannel& d) {
                                                return d.Address == address;
                                            });
        if (described != facts.Channels.end()) {
            c.Described = *described;
        }
        snap.Channels.push_back(std::move(c));
    }
    // Channels the module describes as enabled but that sent nothing yet.
    for (const DescribedChannel& d : facts.Channels) {
        // Searches the list as it grows, so an address described twice is added once.
        const bool known =
            std::any_of(snap.Channels.begin(), snap.Channels.end(),
                        [&d](const ChannelStats& c) { return c.Address == d.Address; });
        if (known || !d.Enabled) {
            continue;
        }
        // The counters keep their zeros and the frame age stays unset.
        ChannelStats c;
        c.Address = d.Address;
        c.Device = AddressDevice(d.Address);
        c.Channel = ChannelCodeNumber(AddressChannelCode(d.Address));
        c.Audio = d.Audio;
        // Without a frame code the codec comes from the description: audio is mulaw whatever its
        // Standard, video with Standard 5 is h264, and a missing Standard (-1) gives "unknown".
        c.Codec = d.Audio           ? "mulaw"
                  : d.Standard == 0 ? "jpeg"
                  : d.Standard == 4 ? "mpeg4"
                  : d.Standard == 5 ? "h264"
                                    : "unknown";
        c.Described = d;
        snap.Channels.push_back(std::move(c));
    }
    // Puts silent channels among the active ones, so a channel keeps its place once its first
    // frame arrives.
    std::sort(snap.Channels.begin(), snap.Channels.end(),
              [](const ChannelStats& a, const ChannelStats& b) { return a.Address < b.Address; });
    return snap;
}

}  // namespace corvane::host
