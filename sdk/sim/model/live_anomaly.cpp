/*
 * Turns the Anomaly and Wire elements of a scenario board into structs, writes an anomaly back as
 * text, and answers what a board's list of anomalies means for one camera or relay. ReadAnomaly
 * and FormatAnomaly share lookups by kind: the kind's name, the name of its value attribute and
 * the struct field behind it. A new kind has to be added to each of them, and to AnomaliesOf if it
 * concerns a stream. The readers report a failure through *error, which must not be null.
 */
#include "model/live_anomaly.h"

#include <tinyxml.h>

#include <algorithm>
#include <array>

#include "model/model_fields.h"

namespace sdvr_sim {
namespace {

struct KindName {
    Anomaly::Kind kind;
    const char* name;
};

constexpr std::array<KindName, 5> kKinds = {{
    {Anomaly::Kind::kRate, "rate"},
    {Anomaly::Kind::kStall, "stall"},
    {Anomaly::Kind::kCorrupt, "corrupt"},
    {Anomaly::Kind::kBackwards, "backwards"},
    {Anomaly::Kind::kRelayStuck, "relay_stuck"},
}};

const char* NameOf(Anomaly::Kind kind) {
    for (const auto& k : kKinds)
        if (k.kind == kind) return k.name;
    return "?";
}

// The attribute a kind needs besides "kind" (and "camera" for the stream
// anomalies).
const char* ValueName(Anomaly::Kind kind) {
    switch (kind) {
    case Anomaly::Kind::kRate:
        return "percent";
    case Anomaly::Kind::kStall:
    case Anomaly::Kind::kBackwards:
        return "at_ms";
    case Anomaly::Kind::kCorrupt:
        return "every";
    case Anomaly::Kind::kRelayStuck:
        return "relay";
    }
    return "";
}

// Must pick the field that belongs to the attribute named by ValueName: ReadAnomaly stores through
// this pointer and FormatAnomaly reads through it, both without a null check.
uint32_t* ValueField(Anomaly& a) {
    switch (a.kind) {
    case Anomaly::Kind::kRate:
        return &a.percent;
    case Anomaly::Kind::kStall:
    case Anomaly::Kind::kBackwards:
        return &a.at_ms;
    case Anomaly::Kind::kCorrupt:
        return &a.every;
    case Anomaly::Kind::kRelayStuck:
        return &a.relay;
    }
    return nullptr;
}

// Bytes left as they are at the start of a corrupted buffer: an H.264 or
// MPEG-4 start code, or the JPEG start-of-image marker.
constexpr uint32_t kKeptBytes = 4;

}  // namespace

std::optional<Anomaly> ReadAnomaly(const TiXmlElement& element, std::string* error) {
    Anomaly anomaly;
    const char* kind = element.Attribute("kind");
    if (kind == nullptr) {
        *error = "<Anomaly> needs kind=\"rate|stall|corrupt|backwards|relay_stuck\"";
        return std::nullopt;
    }
    bool known = false;
    for (const auto& k : kKinds) {
        if (std::string(kind) == k.name) {
            anomaly.kind = k.kind;
            known = true;
        }
    }
    if (!known) {
        *error = std::string("<Anomaly> kind=\"") + kind +
                 "\": expected rate, stall, corrupt, backwards or relay_stuck";
        return std::nullopt;
    }
    const std::string value_name = ValueName(anomaly.kind);
    // A relay anomaly takes no camera, so camera="0" on relay_stuck ends up as an unknown
    // attribute. For the stream kinds it is optional and stays 0 when left out.
    const bool stream = anomaly.kind != Anomaly::Kind::kRelayStuck;
    bool have_value = false;
    for (const TiXmlAttribute* a = element.FirstAttribute(); a; a = a->Next()) {
        const std::string& name = a->NameTStr();
        if (name == "kind") continue;
        uint64_t max = 0;
        uint32_t* field = nullptr;
        if (stream && name == "camera") {
            field = &anomaly.camera;
            max = 255;
        } else if (anomaly.kind == Anomaly::Kind::kBackwards && name == "by_ms") {
            // Does not set have_value: by_ms is an optional extra, and at_ms is still required.
            field = &anomaly.by_ms;
            max = kBackwardsJumpMs;
        } else if (name == value_name) {
            field = ValueField(anomaly);
            // The range depends on the kind: relays 0 to 31, a rate up to 1000 percent (ten times
            // the channel's), the rest the full 32 bits.
            max = anomaly.kind == Anomaly::Kind::kRelayStuck ? 31
                  : anomaly.kind == Anomaly::Kind::kRate     ? 1000
                                                             : UINT32_MAX;
            have_value = true;
        } else {
            *error = "unknown attribute \"" + name + "\" of <Anomaly kind=\"" + kind + "\">";
            return std::nullopt;
        }
        uint64_t number = 0;
        // Zero parses but is refused for these three, since in the structs a by_ms of 0 means as
        // far as the key frame allows and a corrupt_every of 0 means none. So every="0" fails with
        // a range from 1, while at_ms="0" is accepted.
        if (!ParseUnsigned(a->ValueStr(), max, &number) ||
            (number == 0 && (name == "percent" || name == "every" || name == "by_ms"))) {
            *error = "attribute " + name + "=\"" + a->ValueStr() + "\" of <Anomaly kind=\"" + kind +
                     "\">: expected a decimal or 0x number from " +
                     (name == "percent" || name == "every" || name == "by_ms" ? "1" : "0") +
                     " to " + std::to_string(max);
            return std::nullopt;
        }
        *field = static_cast<uint32_t>(number);
    }
    if (!have_value) {
        *error = "<Anomaly kind=\"" + std::string(kind) + "\"> needs " + value_name + "=\"...\"";
        return std::nullopt;
    }
    return anomaly;
}

std::optional<Wire> ReadWire(const TiXmlElement& element, std::string* error) {
    Wire wire;
    // The flags are needed because 0 is a valid relay and a valid input, so the fields alone
    // cannot show that an attribute was absent.
    bool have_relay = false, have_input = false;
    for (const TiXmlAttribute* a = element.FirstAttribute(); a; a = a->Next()) {
        const std::string& name = a->NameTStr();
        uint32_t* field = name == "relay" ? &wire.relay : name == "input" ? &wire.input : nullptr;
        if (field == nullptr) {
            *error = "unknown attribute \"" + name + "\" of <Wire>";
            return std::nullopt;
        }
        uint64_t number = 0;
        if (!ParseUnsigned(a->ValueStr(), 31, &number)) {
            *error = "attribute " + name + "=\"" + a->ValueStr() +
                     "\" of <Wire>: expected a decimal or 0x number from 0 to 31";
            return std::nullopt;
        }
        *field = static_cast<uint32_t>(number);
        (name == "relay" ? have_relay : have_input) = true;
    }
    if (!have_relay || !have_input) {
        *error = "<Wire> needs relay=\"...\" and input=\"...\"";
        return std::nullopt;
    }
    return wire;
}

std::string FormatAnomaly(const Anomaly& a) {
    std::string text = std::string("<Anomaly kind=\"") + NameOf(a.kind) + "\"";
    if (a.kind != Anomaly::Kind::kRelayStuck)
        text += " camera=\"" + std::to_string(a.camera) + "\"";
    // ValueField takes a non-const anomaly, hence the copy.
    Anomaly copy = a;
    text += std::string(" ") + ValueName(a.kind) + "=\"" + std::to_string(*ValueField(copy)) + "\"";
    // ReadAnomaly refuses by_ms="0", so the default is left out to keep the text readable by it.
    if (a.kind == Anomaly::Kind::kBackwards && a.by_ms != 0)
        text += " by_ms=\"" + std::to_string(a.by_ms) + "\"";
    return text + "/>";
}

// Folds the list in order: a later anomaly of the same kind for the same camera replaces the
// earlier one, while different kinds add up. Rate 50 followed by rate 80 on camera 0 gives percent
// 80. A camera without entries gets the defaults, for which Any() is false.
CameraAnomalies AnomaliesOf(const std::vector<Anomaly>& anomalies, uint32_t camera) {
    CameraAnomalies c;
    for (const Anomaly& a : anomalies) {
        if (a.kind == Anomaly::Kind::kRelayStuck || a.camera != camera) continue;
        switch (a.kind) {
        case Anomaly::Kind::kRate:
            c.percent = a.percent;
            break;
        case Anomaly::Kind::kStall:
            c.stall_at_ms = a.at_ms;
            break;
        case Anomaly::Kind::kCorrupt:
            c.corrupt_every = a.every;
            break;
        case Anomaly::Kind::kBackwards:
            c.backwards_at_ms = a.at_ms;
            c.backwards_by_ms = a.by_ms;
            break;
        case Anomaly::Kind::kRelayStuck:
            break;
        }
    }
    return c;
}

bool RelayStuck(const std::vector<Anomaly>& anomalies, uint32_t relay) {
    return std::any_of(anomalies.begin(), anomalies.end(), [&](const Anomaly& a) {
        return a.kind == Anomaly::Kind::kRelayStuck && a.relay == relay;
    });
}

std::vector<uint8_t> CorruptPayload(const uint8_t* payload, uint32_t size) {
    std::vector<uint8_t> bytes(payload, payload + size);
    // Inverting keeps the length; a byte 0x65 becomes 0x9A. A buffer of four bytes or fewer comes
    // back as an unchanged copy.
    for (uint32_t i = kKeptBytes; i < size; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
    return bytes;
}

}  // namespace sdvr_sim
