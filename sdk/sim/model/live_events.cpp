/*
 * Reads a scenario board's timed events from XML elements into LiveEvent and writes them back as
 * text. The element name picks the kind through kKinds; Takes then decides which attributes that
 * kind accepts, and kAttributes tells where a number goes and how large it may be. An attribute
 * left out keeps its default, so none is mandatory. Apart from fatal, a name accepted by Takes
 * needs a row in kAttributes, or ReadLiveEvent would pass over its value without an error.
 */
#include "model/live_events.h"

#include <tinyxml.h>

#include <array>
#include <utility>

#include "model/model_fields.h"

namespace sdvr_sim {
namespace {

struct KindName {
    LiveEvent::Kind kind;
    const char* name;
};

constexpr std::array<KindName, 6> kKinds = {{
    {LiveEvent::Kind::kAlarm, "Alarm"},
    {LiveEvent::Kind::kVideoLoss, "VideoLoss"},
    {LiveEvent::Kind::kMotion, "Motion"},
    {LiveEvent::Kind::kTemperature, "Temperature"},
    {LiveEvent::Kind::kBoardError, "BoardError"},
    {LiveEvent::Kind::kWatchdog, "WatchdogExpiry"},
}};

const char* NameOf(LiveEvent::Kind kind) {
    for (const auto& k : kKinds)
        if (k.kind == kind) return k.name;
    return "?";
}

// The attributes each kind takes, with the field they set and the largest value.
struct Attribute {
    const char* name;
    // Points to a uint32_t member, which is why the bool fatal has no row and is read separately.
    uint32_t LiveEvent::*field;
    uint64_t max;
};

bool Takes(LiveEvent::Kind kind, const std::string& name) {
    using K = LiveEvent::Kind;
    if (name == "at_ms") return true;
    switch (kind) {
    case K::kAlarm:
        return name == "map";
    case K::kVideoLoss:
        return name == "camera" || name == "for_ms";
    case K::kMotion:
        return name == "camera" || name == "for_ms" || name == "value";
    case K::kTemperature:
        return name == "degrees" || name == "tenths" || name == "second" || name == "fan1" ||
               name == "fan2";
    case K::kBoardError:
        return name == "code" || name == "data" || name == "fatal";
    case K::kWatchdog:
        return false;
    }
    return false;
}

// A limit belongs to the attribute name, not to the kind: camera is at most 255 for VideoLoss and
// Motion alike.
constexpr Attribute kAttributes[] = {
    {"at_ms", &LiveEvent::at_ms, UINT32_MAX},   {"for_ms", &LiveEvent::for_ms, UINT32_MAX},
    {"camera", &LiveEvent::camera, 255},        {"map", &LiveEvent::map, UINT32_MAX},
    {"value", &LiveEvent::value, 255},          {"degrees", &LiveEvent::degrees, UINT32_MAX},
    {"tenths", &LiveEvent::tenths, UINT32_MAX}, {"second", &LiveEvent::second, 255},
    {"fan1", &LiveEvent::fan1, 0xFFFF},         {"fan2", &LiveEvent::fan2, 0xFFFF},
    {"code", &LiveEvent::code, UINT32_MAX},     {"data", &LiveEvent::data, UINT32_MAX},
};

}  // namespace

bool IsLiveEventElement(const std::string& name) {
    for (const auto& k : kKinds)
        if (name == k.name) return true;
    return false;
}

// An empty answer has two meanings: for an element that names no event *error is left as it was,
// for a bad attribute it is filled. Callers can tell them apart with IsLiveEventElement or by an
// *error that was empty before.
std::optional<LiveEvent> ReadLiveEvent(const TiXmlElement& element, std::string* error) {
    LiveEvent event;
    bool known = false;
    for (const auto& k : kKinds) {
        if (element.ValueStr() == k.name) {
            event.kind = k.kind;
            known = true;
        }
    }
    if (!known) return std::nullopt;
    // Set before the attributes are read, so that a code given in the element replaces it;
    // LiveEvent itself starts with 0.
    if (event.kind == LiveEvent::Kind::kBoardError) event.code = 0x22;
    for (const TiXmlAttribute* a = element.FirstAttribute(); a; a = a->Next()) {
        const std::string& name = a->NameTStr();
        const std::string& value = a->ValueStr();
        if (!Takes(event.kind, name)) {
            *error = "unknown attribute \"" + name + "\" of <" + element.ValueStr() + ">";
            return std::nullopt;
        }
        if (name == "fatal") {
            if (value == "1" || value == "true")
                event.fatal = true;
            else if (value == "0" || value == "false")
                event.fatal = false;
            else {
                *error = "attribute fatal=\"" + value + "\" of <BoardError>: expected 0 or 1";
                return std::nullopt;
            }
            continue;
        }
        for (const Attribute& attribute : kAttributes) {
            if (name != attribute.name) continue;
            uint64_t number = 0;
            if (!ParseUnsigned(value, attribute.max, &number)) {
                *error = "attribute " + name + "=\"" + value + "\" of <" + element.ValueStr() +
                         ">: expected a decimal or 0x number from 0 to " +
                         std::to_string(attribute.max);
                return std::nullopt;
            }
            // No max in the table exceeds 32 bits, so the cast loses nothing.
            event.*attribute.field = static_cast<uint32_t>(number);
        }
    }
    return event;
}

// Writes the fields the kind takes, defaults included and in decimal, so that an event from
// ReadLiveEvent reads back the same. A BoardError without attributes gives at_ms="0" code="34"
// data="0" fatal="0", 34 being 0x22.
std::string FormatLiveEvent(const LiveEvent& e) {
    using K = LiveEvent::Kind;
    std::string text =
        std::string("<") + NameOf(e.kind) + " at_ms=\"" + std::to_string(e.at_ms) + "\"";
    auto add = [&](const char* name, uint32_t value) {
        text += std::string(" ") + name + "=\"" + std::to_string(value) + "\"";
    };
    switch (e.kind) {
    case K::kAlarm:
        add("map", e.map);
        break;
    case K::kVideoLoss:
        add("camera", e.camera);
        add("for_ms", e.for_ms);
        break;
    case K::kMotion:
        add("camera", e.camera);
        add("for_ms", e.for_ms);
        add("value", e.value);
        break;
    case K::kTemperature:
        add("degrees", e.degrees);
        add("tenths", e.tenths);
        add("second", e.second);
        add("fan1", e.fan1);
        add("fan2", e.fan2);
        break;
    case K::kBoardError:
        add("code", e.code);
        add("data", e.data);
        // The bool becomes 1 or 0 here, both of which the reader accepts.
        add("fatal", e.fatal);
        break;
    case K::kWatchdog:
        break;
    }
    return text + "/>";
}

}  // namespace sdvr_sim
