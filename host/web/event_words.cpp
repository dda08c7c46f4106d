/*
 * Turns an event of the module into one line of plain English. EventWords picks the reader by the
 * event's kind: log messages are parsed here as XML, while device events and descriptions go
 * through ReadDeviceSignals and ReadDescriptionFacts and are put into words from the result. No
 * state is kept between events, and text that yields nothing usable still gets a general sentence.
 */
#include "web/event_words.h"

#include "core/device_signals.h"
#include "core/module_records.h"
#include "core/stats_snapshot.h"

#include <tinyxml.h>

#include <map>
#include <vector>

namespace corvane::host {
namespace {

const char* LevelWord(int level) {
    switch (level) {
    case 100:
        return "fatal";
    case 75:
        return "error";
    case 50:
        return "attention";
    case 25:
        return "information";
    default:
        return "level unknown";
    }
}

std::string LogWords(std::string_view text) {
    TiXmlDocument doc;
    // Parse needs text that ends in a null character, which a string_view does not promise.
    const std::string copy(text);
    doc.Parse(copy.c_str());
    const TiXmlElement* root = doc.RootElement();
    if (doc.Error() || root == nullptr) {
        return "Log message that does not parse";
    }
    // The query leaves level as it is when the attribute is missing; -1 matches no case in
    // LevelWord and so reads "level unknown".
    int level = -1;
    root->QueryIntAttribute("level", &level);
    // GetText returns null for an element without text, and a std::string must not be built from
    // null. Level 50 with the text "Fan slow" gives "Log (attention): Fan slow".
    const char* message = root->GetText();
    return std::string("Log (") + LevelWord(level) + "): " + (message != nullptr ? message : "");
}

std::string Join(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) {
        out += (out.empty() ? "" : "; ") + p;
    }
    return out;
}

// Works in two passes: the first sorts the signals by device, the second builds one part for each
// device. Alarm inputs are held apart until the second pass, because their wording depends on how
// many are active.
std::string DeviceWords(std::string_view text) {
    using Type = DeviceSignal::Type;
    const std::vector<DeviceSignal> signals = ReadDeviceSignals(text);
    if (signals.empty()) {
        return "Device event";
    }
    // Per device, in the order the event names them.
    std::vector<int> order;
    // A map runs in order of device number, so order keeps the sequence of the event: signals for
    // device 3 and then 1 are told in that order.
    std::map<int, std::vector<std::string>> words;
    std::map<int, std::vector<int>> activeAlarms;
    std::map<int, bool> alarmReport;
    for (const DeviceSignal& s : signals) {
        if (words.find(s.Device) == words.end()) {
            order.push_back(s.Device);
            // Creates the empty entry, so that the test above finds the device next time even if
            // its signals so far added no words.
            words[s.Device];
        }
        std::vector<std::string>& w = words[s.Device];
        const std::string n = std::to_string(s.Number);
        switch (s.What) {
        case Type::AlarmInput:
            // Set for a quiet input as well. It tells a device whose inputs are all quiet from one
            // whose event says nothing about alarms.
            alarmReport[s.Device] = true;
            if (s.Value != 0) {
                activeAlarms[s.Device].push_back(s.Number);
            }
            break;
        case Type::Relay:
            w.push_back("relay " + n + (s.Value != 0 ? " on" : " off"));
            break;
        case Type::VideoLoss:
            w.push_back("camera " + n + (s.Value != 0 ? " lost its signal" : " has a signal"));
            break;
        case Type::Motion:
            w.push_back((s.Value != 0 ? "motion on camera " : "no motion on camera ") + n);
            break;
        case Type::Temperature:
            // The degree sign is written as its two UTF-8 bytes. The "C" is a literal of its own
            // because C is also a hex digit and would be read as part of the \xB0 escape.
            w.push_back("temperature " + std::to_string(s.Value) +
                        " \xC2\xB0"
                        "C");
            break;
        case Type::Fan:
            w.push_back(s.Value != 0 ? "a fan stopped" : "fans turning");
            break;
        case Type::StartUp:
            w.push_back(s.Value != 0 ? "failed at start-up" : "started");
            break;
        }
    }
    std::string out;
    for (const int device : order) {
        // A copy, since the alarm text is put in front of the other words.
        std::vector<std::string> w = words[device];
        if (alarmReport[device]) {
            const std::vector<int>& on = activeAlarms[device];
            if (on.empty()) {
                w.insert(w.begin(), "all alarm inputs quiet");
            } else {
                // Inputs 2 and 5 give "alarm inputs 2, 5 active"; input 2 alone gives "alarm input
                // 2 active".
                std::string list;
                for (const int i : on) {
                    list += (list.empty() ? "" : ", ") + std::to_string(i);
                }
                w.insert(w.begin(), std::string(on.size() == 1 ? "alarm input " : "alarm inputs ") +
                                        list + " active");
            }
        }
        // Two spaces part the devices, while "; " parts the facts of one device.
        out += (out.empty() ? "" : "  ") + ("Device " + std::to_string(device) + ": " + Join(w));
    }
    return out;
}

std::string DescriptionWords(std::string_view text) {
    const DescriptionFacts facts = ReadDescriptionFacts(text);
    std::string out = "Module description: " + std::to_string(facts.Boards.size()) +
                      (facts.Boards.size() == 1 ? " device" : " devices");
    if (!facts.ModuleVersion.empty()) {
        out += ", module " + facts.ModuleVersion;
    }
    // The size is that of the raw event text, not of the facts read from it.
    return out + " (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace

std::string EventWords(std::uint64_t kind, std::string_view text) {
    switch (kind) {
    case KindLog:
        return LogWords(text);
    case KindDevice:
        return DeviceWords(text);
    case KindDescription:
        return DescriptionWords(text);
    default:
        // A kind without a reader is still reported, by its number.
        return "Event of kind " + std::to_string(kind);
    }
}

}  // namespace corvane::host
