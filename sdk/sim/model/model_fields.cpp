/*
 * Gives text access to the simulated models: a string names a field, and its value is parsed or
 * formatted by the field's type. Three tables pair names with a getter and a setter, SetIn and
 * GetIn search them, and macros build most rows from the member names. SetBoardPath and
 * GetBoardPath sit on top and route a path to the state paths, the list of SMO ports, one port's
 * field or a plain board field. A value refused by a table setter fills *reason and leaves the
 * model as it was.
 */
#include "model/model_fields.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <type_traits>

#include "model/board_clock.h"
#include "model/state_paths.h"

namespace sdvr_sim {

// Accepts the whole text or nothing: from_chars skips no blanks, takes no sign for an unsigned
// type and reports overflow, and the end check refuses leftovers as in "12a". *value is written on
// success alone. "0x1F" gives 31, while a leading zero does not mean octal, so "010" gives 10.
bool ParseUnsigned(std::string_view text, uint64_t max, uint64_t* value) {
    int base = 10;
    // A bare "0x" is too short for this branch and fails as decimal, since parsing stops at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty()) return false;
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    if (ec != std::errc() || end != text.data() + text.size() || v > max) return false;
    *value = v;
    return true;
}

bool ParseSigned(std::string_view text, int64_t min, int64_t max, int64_t* value) {
    // The minus is cut off before the base is looked at, so "-0x10" gives -16. A second minus
    // fails in ParseUnsigned.
    bool negative = !text.empty() && text[0] == '-';
    if (negative) text.remove_prefix(1);
    uint64_t magnitude = 0;
    // Lets through 2^63, one more than the largest int64_t, because that is the magnitude of the
    // smallest int64_t.
    if (!ParseUnsigned(text, static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1,
                       &magnitude)) {
        return false;
    }
    int64_t v = 0;
    if (negative) {
        // 2^63 does not fit an int64_t and so cannot be cast and negated; this one value is mapped
        // directly.
        v = magnitude == static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1
                ? std::numeric_limits<int64_t>::min()
                : -static_cast<int64_t>(magnitude);
    } else {
        if (magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
        v = static_cast<int64_t>(magnitude);
    }
    if (v < min || v > max) return false;
    *value = v;
    return true;
}

namespace {

enum class Style { kDecimal, kHex };

// bool must be tested first, as it also counts as unsigned and would otherwise reach the number
// branches. Values are widened to 64 bits so that one format serves each width and a uint8_t
// prints as a number. The buffer holds the longest case, 20 characters and the NUL.
template <class T>
std::string FormatNumber(T value, Style style) {
    char text[32];
    if constexpr (std::is_same_v<T, bool>) {
        return value ? "1" : "0";
    } else if constexpr (std::is_signed_v<T>) {
        std::snprintf(text, sizeof text, "%" PRId64, static_cast<int64_t>(value));
    } else if (style == Style::kHex) {
        std::snprintf(text, sizeof text, "0x%" PRIX64, static_cast<uint64_t>(value));
    } else {
        std::snprintf(text, sizeof text, "%" PRIu64, static_cast<uint64_t>(value));
    }
    return text;
}

// The range comes from T itself: a uint8_t field takes "255" and "0xFF" and refuses "256" with a
// reason naming 0 to 255. *out is left alone on failure.
template <class T>
bool ParseNumber(std::string_view text, T* out, std::string* reason) {
    if constexpr (std::is_same_v<T, bool>) {
        if (text == "1" || text == "true") {
            *out = true;
        } else if (text == "0" || text == "false") {
            *out = false;
        } else {
            *reason = "expected 0 or 1";
            return false;
        }
        return true;
    } else if constexpr (std::is_signed_v<T>) {
        int64_t v = 0;
        if (!ParseSigned(text, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), &v)) {
            *reason = "expected a whole number from " +
                      FormatNumber(std::numeric_limits<T>::min(), Style::kDecimal) + " to " +
                      FormatNumber(std::numeric_limits<T>::max(), Style::kDecimal);
            return false;
        }
        *out = static_cast<T>(v);
        return true;
    } else {
        uint64_t v = 0;
        if (!ParseUnsigned(text, std::numeric_limits<T>::max(), &v)) {
            *reason = "expected a decimal or 0x number from 0 to " +
                      FormatNumber(std::numeric_limits<T>::max(), Style::kDecimal);
            return false;
        }
        *out = static_cast<T>(v);
        return true;
    }
}

std::string FormatVersion(const Version& v) {
    char text[48];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned{v.major}, unsigned{v.minor},
                  unsigned{v.revision}, static_cast<unsigned>(v.build));
    return text;
}

// Takes one part per round, up to the next dot. "7.14.0" leaves the build at 0; "7.14.0.5.1" fails
// because "1" is still left after four parts, and "7.300.0" fails at its second part, which is
// limited to 255.
bool ParseVersion(std::string_view text, Version* out, std::string* reason) {
    uint64_t parts[4] = {0, 0, 0, 0};
    int count = 0;
    while (count < 4) {
        std::size_t dot = text.find('.');
        std::string_view part = text.substr(0, dot);
        uint64_t limit = count < 3 ? 255 : std::numeric_limits<uint32_t>::max();
        if (!ParseUnsigned(part, limit, &parts[count]) || part.starts_with("0x")) break;
        ++count;
        // The last part has no dot behind it. Emptying text marks the input as used up, which the
        // check after the loop relies on.
        if (dot == std::string_view::npos) {
            text = {};
            break;
        }
        text.remove_prefix(dot + 1);
    }
    if (count < 3 || !text.empty()) {
        *reason =
            "expected a version major.minor.revision[.build], each part up to 255 "
            "(the build up to 4294967295)";
        return false;
    }
    *out = Version{static_cast<uint8_t>(parts[0]), static_cast<uint8_t>(parts[1]),
                   static_cast<uint8_t>(parts[2]), static_cast<uint32_t>(parts[3])};
    return true;
}

// One row of a field table. The functions are plain pointers, so lambdas given here must not
// capture anything. A setter that refuses a value says why in the string behind its last
// parameter.
template <class Model>
struct Field {
    std::string_view name;
    std::string (*get)(const Model&);
    bool (*set)(Model&, std::string_view, std::string*);
};

// The member's own name becomes the field name, so renaming a member in a model also changes the
// name callers have to use. The style affects the getter alone: a field shown in hex still accepts
// decimal input.
#define NUMBER_FIELD(Model, member, style)                                             \
    Field<Model> {                                                                     \
#member, [](const Model &m) { return FormatNumber(m.member, style); },               \
            [](Model &m, std::string_view v, std::string *r) { return ParseNumber(v, &m.member, r); } \
    }
#define DEC(Model, member) NUMBER_FIELD(Model, member, Style::kDecimal)
#define HEX(Model, member) NUMBER_FIELD(Model, member, Style::kHex)
#define VERSION(Model, member)                                                         \
    Field<Model> {                                                                     \
#member, [](const Model &m) { return FormatVersion(m.member); },                     \
            [](Model &m, std::string_view v, std::string *r) { return ParseVersion(v, &m.member, r); } \
    }
// max_length also goes into the message as written, so pass a plain number rather than the name of
// a constant. The length is counted in bytes, and an empty text is accepted.
#define TEXT(Model, member, max_length)                                                \
    Field<Model> {                                                                     \
#member, [](const Model &m) { return m.member; },                                    \
            [](Model &m, std::string_view v, std::string *r) {                               \
                if (v.size() > (max_length)) {                                               \
                    *r = "text longer than " #max_length " characters";                      \
                    return false;                                                            \
                }                                                                            \
                m.member = std::string(v);                                                   \
                return true;                                                                 \
            } \
    }

// The SDK keeps the debug file name for the caller to read back; 255 is the
// longest name it takes.
const Field<SdkModel> kSdkFields[] = {
    VERSION(SdkModel, sdk_version),
    DEC(SdkModel, timeout_seconds),
    DEC(SdkModel, stream_buffer_count),
    DEC(SdkModel, stream_buffer_size),
    DEC(SdkModel, overlay_buffer_count),
    HEX(SdkModel, debug_flags),
    TEXT(SdkModel, debug_file_name, 255),
    DEC(SdkModel, live),
    Field<SdkModel>{"delivery",
                    [](const SdkModel& m) -> std::string {
                        switch (m.delivery) {
                        case SdkModel::Delivery::kChannel:
                            return "channel";
                        case SdkModel::Delivery::kPool:
                            return "pool";
                        // Leaves the switch for the shared return below, so "board" is also the
                        // answer for a value outside the enum.
                        case SdkModel::Delivery::kBoard:
                            break;
                        }
                        return "board";
                    },
                    [](SdkModel& m, std::string_view v, std::string* r) {
                        if (v == "board") {
                            m.delivery = SdkModel::Delivery::kBoard;
                        } else if (v == "channel") {
                            m.delivery = SdkModel::Delivery::kChannel;
                        } else if (v == "pool") {
                            m.delivery = SdkModel::Delivery::kPool;
                        } else {
                            *r = "expected board, channel or pool";
                            return false;
                        }
                        return true;
                    }},
    DEC(SdkModel, delivery_threads),
};

// The board clock may be set as far from the host as the board holds times.
constexpr int64_t kMaxClockOffset = kLastClockSecond;

// The serial text must fit the 20 bytes of PciAttributes with its NUL.
const Field<BoardModel> kBoardFields[] = {
    DEC(BoardModel, pci_bus),
    DEC(BoardModel, pci_slot),
    HEX(BoardModel, vendor_id),
    HEX(BoardModel, device_id),
    HEX(BoardModel, board_type),
    TEXT(BoardModel, serial, 19),
    VERSION(BoardModel, driver_version),
    VERSION(BoardModel, firmware_version),
    DEC(BoardModel, firmware_year),
    DEC(BoardModel, firmware_month),
    DEC(BoardModel, firmware_day),
    HEX(BoardModel, supported_vstd),
    DEC(BoardModel, num_cameras),
    DEC(BoardModel, num_microphones),
    DEC(BoardModel, has_smo),
    DEC(BoardModel, num_sensors),
    DEC(BoardModel, num_relays),
    HEX(BoardModel, video_std),
    DEC(BoardModel, num_encoders),
    DEC(BoardModel, num_smos),
    DEC(BoardModel, board_revision),
    DEC(BoardModel, chip_count),
    DEC(BoardModel, attribute_level),
    DEC(BoardModel, connected),
    HEX(BoardModel, connect_vstd),
    TEXT(BoardModel, firmware_file, 4095),
    Field<BoardModel>{"clock_offset",
                      [](const BoardModel& m) {
                          // The offset is asked of the clock for the host time of this call, not
                          // read from a member.
                          return FormatNumber(m.clock.OffsetSeconds(HostNowMs()), Style::kDecimal);
                      },
                      [](BoardModel& m, std::string_view v, std::string* r) {
                          int64_t seconds = 0;
                          if (!ParseSigned(v, -kMaxClockOffset, kMaxClockOffset, &seconds)) {
                              *r = "expected a whole number of seconds from -" +
                                   std::to_string(kMaxClockOffset) + " to " +
                                   std::to_string(kMaxClockOffset);
                              return false;
                          }
                          m.clock.SetOffsetSeconds(seconds, HostNowMs());
                          return true;
                      }},
    Field<BoardModel>{"clock_drift",
                      [](const BoardModel& m) {
                          return FormatNumber(m.clock.drift_ppm, Style::kDecimal);
                      },
                      [](BoardModel& m, std::string_view v, std::string* r) {
                          int64_t ppm = 0;
                          if (!ParseSigned(v, -kMaxClockDriftPpm, kMaxClockDriftPpm, &ppm)) {
                              *r = "expected millionths from -1000000 to 1000000";
                              return false;
                          }
                          m.clock.SetDrift(static_cast<int32_t>(ppm), HostNowMs());
                          return true;
                      }},
    DEC(BoardModel, watchdog_state),
    DEC(BoardModel, watchdog_timeout_ms),
    DEC(BoardModel, temperature_interval),
    DEC(BoardModel, temperature_threshold),
    HEX(BoardModel, sensors_enabled),
    HEX(BoardModel, sensors_edge),
    HEX(BoardModel, relay_levels),
};

const Field<SmoPortModel> kSmoFields[] = {
    HEX(SmoPortModel, video_formats), DEC(SmoPortModel, width),  DEC(SmoPortModel, height),
    HEX(SmoPortModel, capabilities),  HEX(SmoPortModel, bkg_y),  HEX(SmoPortModel, bkg_cb),
    HEX(SmoPortModel, bkg_cr),        DEC(SmoPortModel, frozen),
};

// Works on a copy, so a setter that fails cannot leave the model half changed; the copy replaces
// the model once the value is accepted. *reason is filled for kBadValue and left alone for
// kUnknownField, so callers must look at the result first.
template <class Model, std::size_t N>
FieldResult SetIn(const Field<Model> (&table)[N], Model& model, std::string_view name,
                  std::string_view value, std::string* reason) {
    for (const auto& field : table) {
        if (field.name != name) continue;
        Model copy = model;
        if (!field.set(copy, value, reason)) return FieldResult::kBadValue;
        model = std::move(copy);
        return FieldResult::kOk;
    }
    return FieldResult::kUnknownField;
}

template <class Model, std::size_t N>
std::optional<std::string> GetIn(const Field<Model> (&table)[N], const Model& model,
                                 std::string_view name) {
    for (const auto& field : table) {
        if (field.name == name) return field.get(model);
    }
    return std::nullopt;
}

// Splits "smo.<port>.<field>"; false when path is not of that form.
bool SplitSmoPath(std::string_view path, uint64_t* port, std::string_view* field) {
    // "smo.2.width" gives port 2 and field "width". The dot in the prefix keeps "smo_ports" from
    // matching.
    if (!path.starts_with("smo.")) return false;
    path.remove_prefix(4);
    std::size_t dot = path.find('.');
    if (dot == std::string_view::npos) return false;
    // Ports in paths count from 1, so 0 is refused here and callers subtract 1 for the index.
    // *port may already be written when the answer is false.
    if (!ParseUnsigned(path.substr(0, dot), 0xFFFF, port) || *port == 0) return false;
    *field = path.substr(dot + 1);
    return true;
}

// The message in SetBoardPath spells out this limit, so change both together.
constexpr uint64_t kMaxSmoPorts = 16;

}  // namespace

FieldResult SetSdkField(SdkModel& sdk, std::string_view name, std::string_view value,
                        std::string* reason) {
    return SetIn(kSdkFields, sdk, name, value, reason);
}
FieldResult SetBoardField(BoardModel& board, std::string_view name, std::string_view value,
                          std::string* reason) {
    return SetIn(kBoardFields, board, name, value, reason);
}
FieldResult SetSmoField(SmoPortModel& port, std::string_view name, std::string_view value,
                        std::string* reason) {
    return SetIn(kSmoFields, port, name, value, reason);
}
std::optional<std::string> GetSdkField(const SdkModel& sdk, std::string_view name) {
    return GetIn(kSdkFields, sdk, name);
}
std::optional<std::string> GetBoardField(const BoardModel& board, std::string_view name) {
    return GetIn(kBoardFields, board, name);
}
std::optional<std::string> GetSmoField(const SmoPortModel& port, std::string_view name) {
    return GetIn(kSmoFields, port, name);
}

// Tries the path forms in turn: state path, port count, a port's field, then the board table.
// "smo.0.width" or "smo.2" does not split into port and field and falls through to the table,
// which has no dotted names and so answers kUnknownField.
FieldResult SetBoardPath(BoardModel& board, std::string_view path, std::string_view value,
                         std::string* reason) {
    if (IsStatePath(path)) return SetStatePath(board, path, value, reason);
    if (path == "smo_ports") {
        uint64_t count = 0;
        if (!ParseUnsigned(value, kMaxSmoPorts, &count)) {
            *reason = "expected a port count from 0 to 16";
            return FieldResult::kBadValue;
        }
        // Growing adds ports with default values; shrinking drops those with the highest numbers,
        // settings included. num_smos is a separate field and keeps its value.
        board.smo_ports.resize(count);
        return FieldResult::kOk;
    }
    uint64_t port = 0;
    std::string_view field;
    if (SplitSmoPath(path, &port, &field)) {
        // Must come before the index below. With 2 ports, "smo.3.width" is an unknown field;
        // writing to a port does not create it.
        if (port > board.smo_ports.size()) return FieldResult::kUnknownField;
        return SetSmoField(board.smo_ports[port - 1], field, value, reason);
    }
    return SetBoardField(board, path, value, reason);
}

// Follows the same order of path forms as SetBoardPath, so a new form belongs in both. An unknown
// name or a port beyond the list gives an empty answer.
std::optional<std::string> GetBoardPath(const BoardModel& board, std::string_view path) {
    if (IsStatePath(path)) return GetStatePath(board, path);
    if (path == "smo_ports") return FormatNumber(board.smo_ports.size(), Style::kDecimal);
    uint64_t port = 0;
    std::string_view field;
    if (SplitSmoPath(path, &port, &field)) {
        if (port > board.smo_ports.size()) return std::nullopt;
        return GetSmoField(board.smo_ports[port - 1], field);
    }
    return GetBoardField(board, path);
}

}  // namespace sdvr_sim
