/*
 * Turns module events and log messages into broker messages, and broker set topics into device
 * command XML, without holding a connection. Outgoing, decoded signals become state messages, and
 * an event's XML becomes one JSON line whose type and fields DeviceFields picks. Incoming,
 * ParseMqttSetTopic yields a target, ParseMqttSetPayload needs that target's type to read the
 * payload, and MqttHolds::Commands turns both into XML through MqttDeviceCommand. Unusable topics
 * and payloads come back as error text. Only MqttHolds keeps state between calls.
 */
#include "broker/mqtt_messages.h"

#include "core/module_records.h"
#include "events/event_log.h"

#include <tinyxml.h>

#include <charconv>
#include <cmath>
#include <cstdio>

namespace corvane::host {
namespace {

using Type = DeviceSignal::Type;

constexpr std::size_t MaxPrefix = 200;

std::string Join(std::string_view prefix, std::string_view rest) {
    std::string out(prefix);
    out += '/';
    out += rest;
    return out;
}

const char* OnOff(int value) { return value != 0 ? "ON" : "OFF"; }

// A topic level that is a decimal number from 0 to max, digits only, no
// leading zero.
std::optional<int> LevelNumber(std::string_view level, int max) {
    // The length test keeps the number far from overflowing an int. "07" is refused and "0"
    // passes, so leading zeros can't give one device several topics.
    if (level.empty() || level.size() > 3 || (level.size() > 1 && level[0] == '0')) {
        return std::nullopt;
    }
    int value = 0;
    const char* end = level.data() + level.size();
    auto [p, ec] = std::from_chars(level.data(), end, value);
    if (ec != std::errc() || p != end || value < 0 || value > max) {
        return std::nullopt;
    }
    return value;
}

// Keeps empty parts, which CheckMqttPrefix relies on: "a//b" gives "a", "", "b" and "a/" gives
// "a", "". Empty text still gives one part. The parts point into text, which must outlive them.
std::vector<std::string_view> Split(std::string_view text, char by) {
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    while (true) {
        const std::size_t next = text.find(by, at);
        parts.push_back(text.substr(at, next == std::string_view::npos ? next : next - at));
        if (next == std::string_view::npos) {
            return parts;
        }
        at = next + 1;
    }
}

// Words separated by blanks (space, tab, CR, LF).
std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = text.find_first_not_of(" \t\r\n", at);
        if (start == std::string_view::npos) {
            break;
        }
        const std::size_t end = std::min(text.find_first_of(" \t\r\n", start), text.size());
        words.push_back(text.substr(start, end - start));
        at = end;
    }
    return words;
}

// Only a is folded to upper case, so b must be given in capitals: "off" matches "OFF", but "OFF"
// doesn't match "off". Just ASCII letters are folded, whatever the locale.
bool SameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = (a[i] >= 'a' && a[i] <= 'z') ? static_cast<char>(a[i] - 32) : a[i];
        if (x != b[i]) {
            return false;
        }
    }
    return true;
}

// Seconds of a hold: a plain decimal number (no sign, no exponent), above 0
// and at most MqttMaxHoldSeconds.
std::optional<double> HoldSeconds(std::string_view word) {
    double value = 0;
    const char* end = word.data() + word.size();
    // The fixed format leaves an exponent unread, so "1e3" stops at the e and fails the p != end
    // test. from_chars also accepts "nan", which would pass both range comparisons, hence the
    // isfinite test.
    auto [p, ec] = std::from_chars(word.data(), end, value, std::chars_format::fixed);
    if (word.empty() || word[0] == '-' || word[0] == '+' || ec != std::errc() || p != end ||
        !std::isfinite(value) || value <= 0 || value > MqttMaxHoldSeconds) {
        return std::nullopt;
    }
    return value;
}

// The first element at or under e that has a Time attribute.
const TiXmlElement* Timed(const TiXmlElement* e) {
    // Searches depth first, testing an element before its children, so a Time on the Device itself
    // wins over a nested one. Null is accepted because FirstDevice may have found nothing.
    if (e == nullptr) {
        return nullptr;
    }
    int value = 0;
    if (e->QueryIntAttribute("Time", &value) == TIXML_SUCCESS) {
        return e;
    }
    for (const TiXmlElement* c = e->FirstChildElement(); c != nullptr;
         c = c->NextSiblingElement()) {
        if (const TiXmlElement* found = Timed(c)) {
            return found;
        }
    }
    return nullptr;
}

// Looks only at Devices elements directly under root, which must not be null. The first one with
// this module's ID decides: if it holds no Device, the result is null and later ones aren't tried.
const TiXmlElement* FirstDevice(const TiXmlElement* root) {
    for (const TiXmlElement* devices = root->FirstChildElement("Devices"); devices != nullptr;
         devices = devices->NextSiblingElement("Devices")) {
        int id = 0;
        if (devices->QueryIntAttribute("ID", &id) == TIXML_SUCCESS &&
            id == static_cast<int>(ModuleId)) {
            return devices->FirstChildElement("Device");
        }
    }
    return nullptr;
}

// Starts with a comma, so it can only follow a member already written; MqttEventJson opens the
// object with type, device and time for that reason. name is written unescaped.
void Field(std::string& out, const char* name) {
    out += ",\"";
    out += name;
    out += "\":";
}

// Number -> state, as a JSON object: {"0":"ON","1":"OFF"}.
void States(std::string& out, const char* name, const std::vector<DeviceSignal>& signals,
            Type type) {
    Field(out, name);
    out += '{';
    bool first = true;
    for (const DeviceSignal& s : signals) {
        if (s.What != type) {
            continue;
        }
        out += first ? "\"" : ",\"";
        out += std::to_string(s.Number);
        out += "\":\"";
        out += OnOff(s.Value);
        out += '"';
        first = false;
    }
    out += '}';
}

// The type and the fields of a device event.
void DeviceFields(const TiXmlElement* device, const std::vector<DeviceSignal>& signals,
                  std::string& type, std::string& fields) {
    // Returns the first signal of the type, or null. An event with two motion signals therefore
    // names just the first one's camera in its fields.
    const auto has = [&](Type t) {
        for (const DeviceSignal& s : signals) {
            if (s.What == t) {
                return &s;
            }
        }
        return static_cast<const DeviceSignal*>(nullptr);
    };
    int fail = 0;
    // The order of the tests decides the type when an event carries several sorts of signal. Fan
    // must come before temperature, or an event with both would lose its fan state: Fan 1 with
    // Temperature 61 gives type fan, FAULT and 61 degrees. Alarm inputs likewise hide relays.
    if (const DeviceSignal* s = has(Type::Fan)) {
        type = "fan";
        Field(fields, "fan");
        fields += s->Value != 0 ? "\"FAULT\"" : "\"OK\"";
        if (const DeviceSignal* t = has(Type::Temperature)) {
            Field(fields, "degrees");
            fields += std::to_string(t->Value);
        }
    } else if (const DeviceSignal* t = has(Type::Temperature)) {
        type = "temperature";
        Field(fields, "degrees");
        fields += std::to_string(t->Value);
    } else if (has(Type::AlarmInput) != nullptr) {
        type = "alarm";
        States(fields, "inputs", signals, Type::AlarmInput);
    } else if (has(Type::Relay) != nullptr) {
        type = "relay";
        States(fields, "relays", signals, Type::Relay);
    } else if (const DeviceSignal* m = has(Type::Motion)) {
        type = "motion";
        Field(fields, "camera");
        fields += std::to_string(m->Number);
        Field(fields, "state");
        fields += std::string("\"") + OnOff(m->Value) + "\"";
    } else if (const DeviceSignal* l = has(Type::VideoLoss)) {
        type = "video_loss";
        Field(fields, "camera");
        fields += std::to_string(l->Number);
        Field(fields, "state");
        fields += std::string("\"") + OnOff(l->Value) + "\"";
    } else if (device != nullptr && device->QueryIntAttribute("Fail", &fail) == TIXML_SUCCESS) {
        type = "startup";
        Field(fields, "failed");
        fields += fail != 0 ? "true" : "false";
    } else {
        type = "device";
    }
}

}  // namespace

std::string CheckMqttPrefix(std::string_view prefix) {
    if (prefix.empty()) {
        return "the prefix is empty";
    }
    if (prefix.size() > MaxPrefix) {
        return "the prefix is longer than " + std::to_string(MaxPrefix) + " bytes";
    }
    for (const char c : prefix) {
        if (c == '+' || c == '#') {
            return "the prefix holds a wildcard ('+' or '#')";
        }
        // The cast matters where char is signed: the bytes of non-ASCII UTF-8 characters would
        // compare as negative numbers, below 0x20, and be refused as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return "the prefix holds a control character";
        }
    }
    for (std::string_view level : Split(prefix, '/')) {
        if (level.empty()) {
            return "the prefix has an empty level (a leading, trailing or double '/')";
        }
    }
    return {};
}

std::string MqttAvailableTopic(std::string_view prefix) { return Join(prefix, "available"); }
std::string MqttEventsTopic(std::string_view prefix) { return Join(prefix, "events"); }
std::string MqttStatsTopic(std::string_view prefix) { return Join(prefix, "stats"); }

std::string MqttErrorTopic(std::string_view prefix, int device) {
    return device > 0 ? Join(prefix, std::to_string(device) + "/error") : Join(prefix, "error");
}

std::vector<MqttMessage> MqttSignalMessages(std::string_view prefix,
                                            const std::vector<DeviceSignal>& signals) {
    std::vector<MqttMessage> out;
    for (const DeviceSignal& s : signals) {
        const std::string device = std::to_string(s.Device) + "/";
        const std::string number = std::to_string(s.Number);
        switch (s.What) {
        case Type::Motion:
            out.push_back({Join(prefix, device + number + "/motion"), OnOff(s.Value), true});
            break;
        case Type::VideoLoss:
            out.push_back({Join(prefix, device + number + "/video_loss"), OnOff(s.Value), true});
            break;
        case Type::AlarmInput:
            out.push_back({Join(prefix, device + "alarm/" + number), OnOff(s.Value), true});
            break;
        case Type::Relay:
            out.push_back(
                {Join(prefix, device + "relay/" + number + "/state"), OnOff(s.Value), true});
            break;
        case Type::Temperature:
            out.push_back({Join(prefix, device + "temperature"), std::to_string(s.Value), true});
            break;
        case Type::Fan:
            // Not retained, so the broker doesn't hand an old fan report to a client that
            // subscribes later.
            out.push_back({Join(prefix, device + "fan"), s.Value != 0 ? "FAULT" : "OK", false});
            break;
        case Type::StartUp:
            break;  // on <prefix>/events only
        }
    }
    return out;
}

std::string MqttEventJson(std::uint64_t kind, std::string_view text, std::int64_t arrivalUnixMs,
                          const std::vector<DeviceSignal>* signals) {
    if (kind != KindDevice && kind != KindLog && kind != KindDescription) {
        return {};
    }
    TiXmlDocument doc;
    // TinyXML reads a zero-terminated string, which a string_view doesn't promise, so the text is
    // copied. If it doesn't parse, root is null and the event is still reported, with the arrival
    // time and the raw text under xml.
    const std::string copy(text);
    doc.Parse(copy.c_str());
    const TiXmlElement* root = doc.Error() ? nullptr : doc.RootElement();

    std::string type;
    std::string fields;
    std::string device = "null";
    std::int64_t when = arrivalUnixMs;
    if (kind == KindLog) {
        type = "log";
        int level = -1;
        if (root != nullptr && root->QueryIntAttribute("level", &level) == TIXML_SUCCESS) {
            Field(fields, "level");
            fields += std::to_string(level);
        }
        Field(fields, "text");
        const char* body = root != nullptr ? root->GetText() : nullptr;
        AppendJsonString(fields, body != nullptr ? body : "");
    } else if (kind == KindDescription) {
        type = "description";
        int count = 0;
        if (root != nullptr) {
            if (const TiXmlElement* d = FirstDevice(root)) {
                for (; d != nullptr; d = d->NextSiblingElement("Device")) {
                    ++count;
                }
            }
        }
        Field(fields, "devices");
        fields += std::to_string(count);
    } else {
        const TiXmlElement* d = root != nullptr ? FirstDevice(root) : nullptr;
        int number = 0;
        if (d != nullptr && d->QueryIntAttribute("Number", &number) == TIXML_SUCCESS) {
            device = std::to_string(number);
        }
        if (const TiXmlElement* timed = Timed(d)) {
            int seconds = 0;
            int millis = 0;
            timed->QueryIntAttribute("Time", &seconds);
            // Unusable milliseconds count as 0, so they don't cost the event its own Time.
            if (timed->QueryIntAttribute("Milliseconds", &millis) != TIXML_SUCCESS || millis < 0 ||
                millis > 999) {
                millis = 0;
            }
            // Going through an unsigned 32-bit value, a Time read as a negative int becomes a
            // moment after 2038, not before 1970: -2147483648 gives 2147483648 seconds. The 64-bit
            // cast keeps the multiplication from overflowing.
            when = static_cast<std::int64_t>(static_cast<std::uint32_t>(seconds)) * 1000 + millis;
        }
        // The caller's signals must come from this same text, or the fields would contradict the
        // xml member. Without them the text is parsed a second time.
        DeviceFields(d, signals != nullptr ? *signals : ReadDeviceSignals(text), type, fields);
    }
    std::string out = "{\"type\":\"" + type + "\",\"device\":" + device + ",\"time\":\"" +
                      UtcText(when) + "\"" + fields;
    Field(out, "xml");
    AppendJsonString(out, text);
    out += '}';
    return out;
}

std::optional<MqttBoardError> ReadMqttBoardError(int level, std::string_view text) {
    int board = -1;
    constexpr std::string_view Board = "board ";
    if (text.rfind(Board, 0) == 0) {
        const std::string_view rest = text.substr(Board.size());
        const std::size_t digits = rest.find_first_not_of("0123456789");
        // At most three digits and then a space: "board 12 error" gives 12, while "board 12" alone
        // and "board 1234 error" leave board at -1.
        if (digits != 0 && digits != std::string_view::npos && rest[digits] == ' ' && digits <= 3) {
            std::from_chars(rest.data(), rest.data() + digits, board);
        }
    }
    const bool boardSignal = text.find(" watchdog expired") != std::string_view::npos ||
                             text.find(" PCI congestion") != std::string_view::npos;
    // From level 75 up no board is needed. From 50 to 74 both a board number and one of the two
    // phrases are: at level 50 "board 0 watchdog expired" is reported, "board 0 ready" isn't.
    if (level >= 75 || (level >= 50 && board >= 0 && boardSignal)) {
        return MqttBoardError{board, std::string(text)};
    }
    return std::nullopt;
}

std::vector<std::string> MqttSubscriptions(std::string_view prefix) {
    return {Join(prefix, "+/relay/+/set"), Join(prefix, "+/display/+/set")};
}

MqttParsedTopic ParseMqttSetTopic(std::string_view prefix, std::string_view topic) {
    MqttParsedTopic result;
    // The length test must come first, since the last test reads the character after the prefix.
    // That character has to be '/', or a topic under corvane2 would match the prefix corvane.
    if (topic.size() <= prefix.size() || topic.substr(0, prefix.size()) != prefix ||
        topic[prefix.size()] != '/') {
        result.Error = "not under the prefix '" + std::string(prefix) + "'";
        return result;
    }
    const std::vector<std::string_view> levels = Split(topic.substr(prefix.size() + 1), '/');
    if (levels.size() != 4 || levels[3] != "set" ||
        (levels[1] != "relay" && levels[1] != "display")) {
        result.Error = "expected <device>/relay/<n>/set or <device>/display/<port>/set";
        return result;
    }
    const std::optional<int> device = LevelNumber(levels[0], 255);
    // LevelNumber accepts 0, which is valid for relays and ports but not for devices.
    if (!device || *device == 0) {
        result.Error = "the device is not a number from 1 to 255";
        return result;
    }
    const bool relay = levels[1] == "relay";
    const std::optional<int> number = LevelNumber(levels[2], 255);
    if (!number) {
        result.Error =
            std::string(relay ? "the relay" : "the port") + " is not a number from 0 to 255";
        return result;
    }
    result.Target = MqttSetTarget{relay ? MqttSetTarget::Type::Relay : MqttSetTarget::Type::Display,
                                  *device, *number};
    return result;
}

MqttParsedRequest ParseMqttSetPayload(MqttSetTarget::Type what, std::string_view payload) {
    MqttParsedRequest result;
    if (payload.size() > 64) {
        result.Error = "the payload is longer than 64 bytes";
        return result;
    }
    const std::vector<std::string_view> words = Words(payload);
    // OFF is read alike for both types. For a display, Input stays -1 because the payload doesn't
    // name it; MqttHolds::Commands fills in the input it remembers.
    if (words.size() == 1 && SameWord(words[0], "OFF")) {
        result.Request = MqttSetRequest{false, -1, 0};
        return result;
    }
    if (what == MqttSetTarget::Type::Relay) {
        if (words.empty() || words.size() > 2 || !SameWord(words[0], "ON")) {
            result.Error = "expected ON, ON <seconds> or OFF";
            return result;
        }
        // 0 stands for no end time. HoldSeconds refuses 0, so "ON 0" is an error and can't become
        // a relay held until OFF.
        double seconds = 0;
        if (words.size() == 2) {
            const std::optional<double> s = HoldSeconds(words[1]);
            if (!s) {
                // The limit is written out here and again for displays; it equals
                // MqttMaxHoldSeconds, 7 * 24 * 3600 = 604800, and must change with it.
                result.Error = "the seconds are not a number above 0 and at most 604800";
                return result;
            }
            seconds = *s;
        }
        result.Request = MqttSetRequest{true, -1, seconds};
        return result;
    }
    if (words.size() != 2) {
        result.Error = "expected <input> <seconds> or OFF";
        return result;
    }
    const std::optional<int> input = LevelNumber(words[0], 255);
    if (!input) {
        result.Error = "the input is not a number from 0 to 255";
        return result;
    }
    const std::optional<double> seconds = HoldSeconds(words[1]);
    if (!seconds) {
        result.Error = "the seconds are not a number above 0 and at most 604800";
        return result;
    }
    result.Request = MqttSetRequest{true, *input, *seconds};
    return result;
}

// request.Input is written as it stands, so a display OFF needs its input set first; straight from
// ParseMqttSetPayload it would be -1.
std::string MqttDeviceCommand(const MqttSetTarget& target, const MqttSetRequest& request,
                              std::int64_t nowUnixMs) {
    // Rounded to the millisecond.
    const std::int64_t end =
        nowUnixMs + (request.On ? static_cast<std::int64_t>(request.Seconds * 1000 + 0.5) : 0);
    // With nowUnixMs 10000 and 1.5 seconds, end is 11500, split into Time 11 and Milliseconds 500.
    // The milliseconds aren't zero-padded: an end of 11005 gives 5.
    const std::string time = "Time=\"" + std::to_string(end / 1000) + "\" Milliseconds=\"" +
                             std::to_string(end % 1000) + "\" Action=\"" +
                             std::to_string(MqttHoldAction) + "\"";
    std::string out = "<Qvor><Devices ID=\"" + std::to_string(ModuleId) + "\"><Device Number=\"" +
                      std::to_string(target.Device) + "\">";
    if (target.What == MqttSetTarget::Type::Relay) {
        // A relay held until OFF carries the current time as its end, just as an OFF does; only
        // Alarm tells the two apart.
        const bool held = request.On && request.Seconds == 0;
        out += "<Trigger><Output Number=\"" + std::to_string(target.Number) + "\" " + time +
               " Alarm=\"" + (held ? "1" : "0") + "\"/></Trigger>";
    } else {
        out += "<Video><Output Number=\"" + std::to_string(target.Number) + "\"><Input Number=\"" +
               std::to_string(request.Input) + "\" " + time + " Display=\"0\"/></Output></Video>";
    }
    out += "</Device></Devices></Qvor>";
    return out;
}

std::vector<std::string> MqttHolds::Commands(const MqttSetTarget& target,
                                             const MqttSetRequest& request, std::int64_t nowUnixMs,
                                             std::string& error) {
    // Relays need no memory, since an OFF names everything its command needs. error is left
    // untouched on success, so a caller reusing the string must clear it.
    if (target.What == MqttSetTarget::Type::Relay) {
        return {MqttDeviceCommand(target, request, nowUnixMs)};
    }
    const auto key = std::make_pair(target.Device, target.Number);
    auto shown = ShownInputs.find(key);
    if (!request.On) {
        if (shown == ShownInputs.end()) {
            error = "no hold of the bridge on this spot monitor to end";
            return {};
        }
        // The input is copied before the erase, which invalidates shown. With the entry gone, a
        // second OFF on this port is refused.
        const MqttSetRequest end{false, shown->second, 0};
        ShownInputs.erase(shown);
        return {MqttDeviceCommand(target, end, nowUnixMs)};
    }
    std::vector<std::string> out;
    // With input 3 remembered and 5 asked for, the result is two commands in this order: end 3,
    // then show 5. Asking for 3 again gives one command with the new end time.
    if (shown != ShownInputs.end() && shown->second != request.Input) {
        out.push_back(MqttDeviceCommand(target, {false, shown->second, 0}, nowUnixMs));
    }
    // Set after the comparison above, which needs the earlier input. The entry isn't removed when
    // the hold runs out, so a later OFF still gives a command.
    ShownInputs[key] = request.Input;
    out.push_back(MqttDeviceCommand(target, request, nowUnixMs));
    return out;
}

std::string MqttLogSafe(std::string_view text, std::size_t max) {
    std::string out;
    // max counts bytes of text, not of the result: an escaped byte takes four characters, so 120
    // bytes can grow to 480 plus the dots.
    for (std::size_t i = 0; i < text.size() && i < max; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The backslash is escaped too, so a real newline, written \x0a, can't be confused with
        // those four characters arriving as text, which become \x5cx0a.
        if (c < 0x20 || c > 0x7E || c == '\\') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (text.size() > max) {
        out += "...";
    }
    return out;
}

}  // namespace corvane::host
