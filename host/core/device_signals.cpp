/*
 * Turns the XML of device events into a flat list of signals and folds them into the last known
 * state of each input, relay, camera and device. Consume picks out device events,
 * ReadDeviceSignals parses their text, and Apply merges the result into the maps. Now and Snapshot
 * read those maps under the same mutex, so they see the signals of one Apply call either all or
 * not at all. Parsing happens before the lock is taken, which keeps the readers' wait short.
 */
#include "core/device_signals.h"

#include "core/module_records.h"

#include <tinyxml.h>

#include <string>

namespace corvane::host {
namespace {

using Type = DeviceSignal::Type;

// Adds a signal for each child that has both Number and the given attribute as integers; others
// are skipped without a report. A null parent means the event lacks that section. The value is
// passed on as written, and Apply reduces it to 0 or 1.
void ReadChildren(const TiXmlElement* parent, const char* child, const char* attribute, Type type,
                  int device, std::vector<DeviceSignal>& out) {
    if (parent == nullptr) {
        return;
    }
    for (const TiXmlElement* e = parent->FirstChildElement(child); e != nullptr;
         e = e->NextSiblingElement(child)) {
        int number = 0;
        int value = 0;
        if (e->QueryIntAttribute("Number", &number) == TIXML_SUCCESS &&
            e->QueryIntAttribute(attribute, &value) == TIXML_SUCCESS) {
            out.push_back({type, device, number, value});
        }
    }
}

}  // namespace

std::vector<DeviceSignal> ReadDeviceSignals(std::string_view text) {
    std::vector<DeviceSignal> out;
    TiXmlDocument doc;
    // TinyXML's Parse needs a terminated string, which a string_view does not promise.
    const std::string copy(text);
    doc.Parse(copy.c_str());
    const TiXmlElement* root = doc.RootElement();
    // A document with a syntax error yields no signals, not even those in the part before the
    // error.
    if (doc.Error() || root == nullptr) {
        return out;
    }
    for (const TiXmlElement* devices = root->FirstChildElement("Devices"); devices != nullptr;
         devices = devices->NextSiblingElement("Devices")) {
        int id = 0;
        // ID is a signed attribute, hence the cast of ModuleId; sections for other modules are
        // passed over.
        if (devices->QueryIntAttribute("ID", &id) != TIXML_SUCCESS ||
            id != static_cast<int>(ModuleId)) {
            continue;
        }
        for (const TiXmlElement* device = devices->FirstChildElement("Device"); device != nullptr;
             device = device->NextSiblingElement("Device")) {
            int number = 0;
            if (device->QueryIntAttribute("Number", &number) != TIXML_SUCCESS) {
                continue;
            }
            // Shared by the queries below, and read only after one of them succeeds, so a missing
            // attribute cannot repeat an earlier value.
            int value = 0;
            if (device->QueryIntAttribute("Temperature", &value) == TIXML_SUCCESS) {
                out.push_back({Type::Temperature, number, -1, value});
            }
            if (device->QueryIntAttribute("Fan", &value) == TIXML_SUCCESS) {
                out.push_back({Type::Fan, number, -1, value});
            }
            if (device->QueryIntAttribute("Fail", &value) == TIXML_SUCCESS) {
                out.push_back({Type::StartUp, number, -1, value});
            }
            // May be null, which ReadChildren accepts. Just the first Trigger and the first Video
            // of a device are looked at.
            const TiXmlElement* trigger = device->FirstChildElement("Trigger");
            ReadChildren(trigger, "Input", "Alarm", Type::AlarmInput, number, out);
            ReadChildren(trigger, "Output", "Alarm", Type::Relay, number, out);
            const TiXmlElement* video = device->FirstChildElement("Video");
            if (video != nullptr) {
                for (const TiXmlElement* e = video->FirstChildElement("Input"); e != nullptr;
                     e = e->NextSiblingElement("Input")) {
                    int camera = 0;
                    if (e->QueryIntAttribute("Number", &camera) != TIXML_SUCCESS) {
                        continue;
                    }
                    // One element can carry both attributes: Number="3" Loss="0" Motion="1" under
                    // device 2 gives {VideoLoss, 2, 3, 0} and then {Motion, 2, 3, 1}.
                    if (e->QueryIntAttribute("Loss", &value) == TIXML_SUCCESS) {
                        out.push_back({Type::VideoLoss, number, camera, value});
                    }
                    if (e->QueryIntAttribute("Motion", &value) == TIXML_SUCCESS) {
                        out.push_back({Type::Motion, number, camera, value});
                    }
                }
            }
        }
    }
    return out;
}

void DeviceState::Consume(const CheckedEvent& event) {
    if (!event.Text.empty() && event.View.Kind == KindDevice) {
        Apply(ReadDeviceSignals(event.Text));
    }
}

void DeviceState::Apply(const std::vector<DeviceSignal>& signals) {
    std::lock_guard lock(Mutex);
    for (const DeviceSignal& s : signals) {
        // Kept apart from Values with Fail as reported, because Now counts the zeros here. The
        // signal also goes on into Values, so Snapshot lists it too.
        if (s.What == Type::StartUp) {
            StartUps[s.Device] = s.Value;
        }
        // A key not seen before starts at 0, so an input whose first report is already on counts
        // as turning on. Reports of 1, 1, 0, 1 add two to AlarmEvents. The comparison needs the
        // old value and so must come before the assignment below.
        int& value = Values[Key{static_cast<int>(s.What), s.Device, s.Number}];
        if (s.What == Type::AlarmInput && s.Value != 0 && value == 0) {
            ++AlarmEvents;
        }
        value = s.What == Type::Temperature ? s.Value : s.Value != 0 ? 1 : 0;
    }
}

DeviceState::Counts DeviceState::Now() const {
    std::lock_guard lock(Mutex);
    Counts c;
    for (const auto& [key, value] : Values) {
        // Off states stay in the map but add to no count; temperature, fan and start-up entries
        // fall to the default case below.
        if (value == 0) {
            continue;
        }
        switch (static_cast<Type>(std::get<0>(key))) {
        case Type::AlarmInput:
            ++c.AlarmInputsOn;
            break;
        case Type::Relay:
            ++c.RelaysOn;
            break;
        case Type::Motion:
            ++c.MotionOn;
            break;
        case Type::VideoLoss:
            ++c.VideoLost;
            break;
        default:
            break;
        }
    }
    // A running total since the object was made, unlike the other counts, which describe the
    // present state.
    c.AlarmEvents = AlarmEvents;
    for (const auto& [device, fail] : StartUps) {
        c.BoardsUp += fail == 0 ? 1 : 0;
    }
    return c;
}

// The map's order gives the list its order: by type as the enum declares them, then device, then
// number. States that are off are included with value 0.
std::vector<DeviceSignal> DeviceState::Snapshot() const {
    std::lock_guard lock(Mutex);
    std::vector<DeviceSignal> out;
    out.reserve(Values.size());
    for (const auto& [key, value] : Values) {
        out.push_back(
            {static_cast<Type>(std::get<0>(key)), std::get<1>(key), std::get<2>(key), value});
    }
    return out;
}

}  // namespace corvane::host
