/*
 * Turns the XML text that the module hands out into plain structs, using TinyXML. The three public
 * readers parse the text, pick the module's own Devices element through DevicesOf and walk its
 * Device children; the full description goes through ReadDevice, while the two report readers
 * share ForEachDevice. Missing attributes become defaults, empty strings or empty optionals
 * instead of errors. Strings are copied out, so no result refers to the parsed document, and no
 * state is kept between calls.
 */
#include "check/description_model.h"

#include <tinyxml.h>

#include <cstdlib>

namespace corvane::host::check {
namespace {

constexpr int ModuleIdValue = 2555904;

// A missing attribute and one that is not a number both give nullopt, so a caller can tell either
// from a real 0.
std::optional<int> IntOf(const TiXmlElement& element, const char* name) {
    int value = 0;
    if (element.QueryIntAttribute(name, &value) != TIXML_SUCCESS) return std::nullopt;
    return value;
}

// Takes a null element so that ReadDevice can pass on the result of FirstChildElement unchecked.
int IntOr(const TiXmlElement* element, const char* name, int fallback = 0) {
    if (element == nullptr) return fallback;
    return IntOf(*element, name).value_or(fallback);
}

// Attribute returns null for a missing attribute, which std::string must not be built from.
// Missing and empty therefore look the same to the caller.
std::string TextOf(const TiXmlElement& element, const char* name) {
    const char* value = element.Attribute(name);
    return value != nullptr ? value : "";
}

// Reads a 64-bit decimal value, which IntOf could not hold. The whole text must be digits up to
// its end: "12x" gives nullopt because strtoull stops at the x. The empty string is refused first,
// since strtoull would turn it into 0 with nothing left over.
std::optional<std::uint64_t> IdOf(const TiXmlElement& element) {
    const char* value = element.Attribute("ID");
    if (value == nullptr || *value == '\0') return std::nullopt;
    char* end = nullptr;
    const unsigned long long id = std::strtoull(value, &end, 10);
    if (end == nullptr || *end != '\0') return std::nullopt;
    return id;
}

int Count(const TiXmlElement* parent, const char* name) {
    int n = 0;
    if (parent == nullptr) return 0;
    for (const TiXmlElement* c = parent->FirstChildElement(name); c != nullptr;
         c = c->NextSiblingElement(name)) {
        ++n;
    }
    return n;
}

// The root may hold several Devices elements, told apart by ID. One without a readable ID is
// passed over, because an empty optional never equals a number.
const TiXmlElement* DevicesOf(const TiXmlElement& root) {
    for (const TiXmlElement* d = root.FirstChildElement("Devices"); d != nullptr;
         d = d->NextSiblingElement("Devices")) {
        if (IntOf(*d, "ID") == ModuleIdValue) return d;
    }
    return nullptr;
}

DeviceDescription ReadDevice(const TiXmlElement& device) {
    DeviceDescription d;
    d.Number = IntOr(&device, "Number");
    d.Serial = TextOf(device, "Serial");
    d.Name = TextOf(device, "Name");
    d.Firmware = TextOf(device, "Firmware");
    d.Standard = TextOf(device, "Standard");
    d.TemperatureThreshold = IntOf(device, "Temperature");
    d.HasFan = IntOr(&device, "Fan") != 0;
    // Trigger, Video and Audio may each be absent; IntOr and Count then give 0.
    const TiXmlElement* trigger = device.FirstChildElement("Trigger");
    d.AlarmInputs = IntOr(trigger, "Inputs");
    d.Relays = IntOr(trigger, "Outputs");
    d.AlarmInputElements = Count(trigger, "Input");
    d.RelayElements = Count(trigger, "Output");
    if (trigger != nullptr) {
        for (const TiXmlElement* i = trigger->FirstChildElement("Input"); i != nullptr;
             i = i->NextSiblingElement("Input")) {
            // The fallback of -1 sends an input without a readable Number into the range test
            // below, which drops it instead of naming input 0.
            const int number = IntOr(i, "Number", -1);
            // The upper bound also limits the resize below, so one large Number cannot make the
            // vector huge.
            if (number < 0 || number > 1024) continue;
            // The vector is indexed by Number and grows on demand: a first input with Number 3
            // makes four entries, 0 to 2 empty. A repeated Number overwrites the earlier name.
            if (static_cast<std::size_t>(number) >= d.AlarmInputNames.size()) {
                d.AlarmInputNames.resize(static_cast<std::size_t>(number) + 1);
            }
            d.AlarmInputNames[static_cast<std::size_t>(number)] = TextOf(*i, "Name");
        }
    }
    const TiXmlElement* video = device.FirstChildElement("Video");
    d.VideoInputs = IntOr(video, "Inputs");
    d.SpotMonitors = IntOr(video, "Outputs");
    d.VideoInputElements = Count(video, "Input");
    d.SpotMonitorElements = Count(video, "Output");
    const TiXmlElement* audio = device.FirstChildElement("Audio");
    d.AudioInputs = IntOr(audio, "Inputs");
    d.AudioInputElements = Count(audio, "Input");
    const TiXmlElement* codec = device.FirstChildElement("Codec");
    d.Stored = codec == nullptr;
    // Without a Codec, the rates, resolutions, channels and Running keep their defaults.
    if (codec == nullptr) return d;
    d.MaxStandard = IntOr(codec, "MaxStandard");
    const TiXmlElement* rate = codec->FirstChildElement("Framerate");
    d.MinRate = IntOr(rate, "Min");
    d.MaxRate = IntOr(rate, "Max");
    for (const TiXmlElement* r = codec->FirstChildElement("Resolution"); r != nullptr;
         r = r->NextSiblingElement("Resolution")) {
        d.Resolutions.push_back({TextOf(*r, "Name"), IntOr(r, "Width"), IntOr(r, "Height")});
    }
    // Starts true and is cleared by the first encoder whose Running is 0 or missing. anyEncoder
    // keeps a Codec without encoders from counting as running.
    bool running = true;
    bool anyEncoder = false;
    for (const TiXmlElement* e = codec->FirstChildElement("Encoder"); e != nullptr;
         e = e->NextSiblingElement("Encoder")) {
        anyEncoder = true;
        const int group = IntOr(e, "Number");
        running = running && IntOr(e, "Running") != 0;
        // Walks children of every name, so one pass collects both channel kinds; other elements
        // are ignored.
        for (const TiXmlElement* c = e->FirstChildElement(); c != nullptr;
             c = c->NextSiblingElement()) {
            if (c->ValueStr() == "Channel") {
                VideoChannel channel;
                // Numbers are per encoder in the XML and per board here: Encoder 2, Channel 3
                // becomes 2 * 16 + 3 = 35.
                channel.Number = group * 16 + IntOr(c, "Number");
                channel.Enabled = IntOr(c, "Enabled") != 0;
                // The fallback is -1 because 0 is itself a valid standard.
                channel.Standard = IntOr(c, "Standard", -1);
                channel.Framerate = IntOf(*c, "Framerate");
                channel.Width = IntOr(c, "Width");
                channel.Height = IntOr(c, "Height");
                channel.Id = IdOf(*c);
                d.Channels.push_back(channel);
            } else if (c->ValueStr() == "AudioChannel") {
                AudioChannel channel;
                channel.Number = group * 16 + IntOr(c, "Number");
                channel.Enabled = IntOr(c, "Enabled") != 0;
                channel.SampleRate = IntOr(c, "SampleRate");
                channel.Id = IdOf(*c);
                d.Audio.push_back(channel);
            }
        }
    }
    d.Running = anyEncoder && running;
    return d;
}

}  // namespace

// Returns the first match, or null. The pointer refers into Devices, so it is good only while this
// description lives and that vector is unchanged.
const DeviceDescription* ModuleDescription::Find(int number) const {
    for (const DeviceDescription& d : Devices) {
        if (d.Number == number) return &d;
    }
    return nullptr;
}

std::optional<ModuleDescription> ReadModuleDescription(const std::string& text) {
    TiXmlDocument doc;
    doc.Parse(text.c_str());
    const TiXmlElement* root = doc.RootElement();
    if (doc.Error() || root == nullptr) return std::nullopt;
    const TiXmlElement* devices = DevicesOf(*root);
    if (devices == nullptr) return std::nullopt;
    ModuleDescription m;
    for (const TiXmlElement* d = devices->FirstChildElement("Device"); d != nullptr;
         d = d->NextSiblingElement("Device")) {
        m.Devices.push_back(ReadDevice(*d));
    }
    if (const TiXmlElement* watchdogs = root->FirstChildElement("Watchdogs")) {
        // Watchdogs are matched to boards by position, not by number, so i advances on each
        // element. Surplus ones are ignored, and boards without one keep WatchdogEnabled false.
        std::size_t i = 0;
        for (const TiXmlElement* w = watchdogs->FirstChildElement("Watchdog"); w != nullptr;
             w = w->NextSiblingElement("Watchdog"), ++i) {
            if (i < m.Devices.size()) m.Devices[i].WatchdogEnabled = IntOr(w, "Enabled") != 0;
        }
    }
    // Only the first Module and its first Library are read; when either is absent, its version
    // stays empty.
    if (const TiXmlElement* modules = root->FirstChildElement("Modules")) {
        if (const TiXmlElement* module = modules->FirstChildElement("Module")) {
            m.ModuleVersion = TextOf(*module, "Version");
            if (const TiXmlElement* library = module->FirstChildElement("Library")) {
                m.LibraryVersion = TextOf(*library, "Version");
            }
        }
    }
    return m;
}

namespace {

// The Device elements directly inside the module's Devices element.
template <class F>
void ForEachDevice(const std::string& text, F&& visit) {
    // The document lives only for this call, so visit must copy what it wants to keep from the
    // element.
    TiXmlDocument doc;
    doc.Parse(text.c_str());
    const TiXmlElement* root = doc.RootElement();
    if (doc.Error() || root == nullptr) return;
    const TiXmlElement* devices = DevicesOf(*root);
    if (devices == nullptr) return;
    for (const TiXmlElement* d = devices->FirstChildElement("Device"); d != nullptr;
         d = d->NextSiblingElement("Device")) {
        visit(*d);
    }
}

}  // namespace

std::vector<StartupReport> ReadStartupReports(const std::string& text) {
    std::vector<StartupReport> reports;
    ForEachDevice(text, [&](const TiXmlElement& d) {
        const std::optional<int> fail = IntOf(d, "Fail");
        const std::optional<int> number = IntOf(d, "Number");
        // Both attributes must be present and the Device must have no child elements, which keeps
        // out the detailed Device elements of a description. Number="2" Fail="0" still yields a
        // report, with Fail false.
        if (fail && number && d.FirstChildElement() == nullptr) {
            reports.push_back({*number, *fail != 0});
        }
    });
    return reports;
}

std::vector<HealthReport> ReadHealthReports(const std::string& text) {
    std::vector<HealthReport> reports;
    ForEachDevice(text, [&](const TiXmlElement& d) {
        const std::optional<int> number = IntOf(d, "Number");
        HealthReport r;
        r.Temperature = IntOf(d, "Temperature");
        r.FanFault = IntOr(&d, "Fan") != 0;
        // A temperature counts when present, even at 0, but Fan="0" alone reports nothing.
        if (number && (r.Temperature || r.FanFault) && d.FirstChildElement() == nullptr) {
            r.Device = *number;
            reports.push_back(r);
        }
    });
    return reports;
}

}  // namespace corvane::host::check
