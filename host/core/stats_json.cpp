/*
 * Builds the stats document by appending to one string, from a StatsSnapshot alone, with no state
 * kept between calls. StatsJson writes the outer object and calls Board and Channel for each array
 * element; they in turn use Number, IntList and Bool for values. Text from the snapshot goes
 * through JsonString. Commas are placed by hand: arrays test the index, maps a first flag.
 */
#include "core/stats_json.h"

#include <cmath>
#include <cstdio>

namespace corvane::host {
namespace {

// At most three decimals. Infinity and NaN have no form in JSON and become null.
std::string Number(double value) {
    if (!std::isfinite(value)) {
        return "null";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    // Trailing zeros go; "25.000" is written "25".
    std::string out(text);
    // The decimal point stops this loop, so "100.000" shrinks to "100." and the zeros of the whole
    // part stay; the point goes next.
    while (!out.empty() && out.back() == '0') {
        out.pop_back();
    }
    if (!out.empty() && out.back() == '.') {
        out.pop_back();
    }
    // A small negative such as -0.0004 prints as "-0.000" and is cut to "-0".
    return out == "-0" ? "0" : out;
}

std::string IntList(const std::vector<int>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        out += (i > 0 ? "," : "") + std::to_string(values[i]);
    }
    return out + "]";
}

// The result is a char pointer, so callers wrap it in std::string: a literal plus a pointer does
// not compile.
const char* Bool(bool value) { return value ? "true" : "false"; }

std::string Board(const BoardStats& b) {
    const DescribedBoard& d = b.Board;
    std::string out = "{\"device\":" + std::to_string(d.Device);
    out += ",\"name\":" + JsonString(d.Name);
    out += ",\"serial\":" + JsonString(d.Serial);
    out += ",\"present\":" + std::string(Bool(!d.Stored));
    out += ",\"temperature_celsius\":" +
           (b.Temperature ? std::to_string(*b.Temperature) : std::string("null"));
    out += ",\"temperature_threshold_celsius\":" + std::to_string(d.TemperatureThreshold);
    out += ",\"fan_fault\":" + std::string(Bool(b.FanFault));
    out += ",\"failed\":" + std::string(Bool(b.Failed));
    // Derived from the two flags just written, so it is 0, 1 or 2.
    out += ",\"errors\":" + std::to_string(b.Errors());
    out += ",\"alarm_inputs\":" + std::to_string(d.AlarmInputs);
    out += ",\"alarm_inputs_active\":" + IntList(b.AlarmsOn);
    out += ",\"relays\":" + std::to_string(d.Relays);
    out += ",\"relays_on\":" + IntList(b.RelaysOn);
    out += ",\"cameras\":" + std::to_string(d.Cameras);
    out += ",\"microphones\":" + std::to_string(d.Microphones);
    out += ",\"motion\":" + IntList(b.MotionOn);
    out += ",\"video_lost\":" + IntList(b.VideoLost);
    out += ",\"spot_monitors\":" + std::to_string(d.SpotMonitors);
    return out + "}";
}

std::string Channel(const ChannelStats& c) {
    // Room for "0x", the 16 digits of a full 64-bit address and the NUL, 19 characters in all.
    char id[24];
    std::snprintf(id, sizeof id, "0x%llx", static_cast<unsigned long long>(c.Address));
    std::string out = "{\"address\":" + std::to_string(c.Address);
    out += ",\"id\":" + JsonString(id);
    out += ",\"device\":" + std::to_string(c.Device);
    out += ",\"channel\":" + std::to_string(c.Channel);
    out += ",\"kind\":" + JsonString(c.Audio ? "audio" : "video");
    out += ",\"codec\":" + JsonString(c.Codec);
    // Null when the description does not list this channel; its name, size and configured rate are
    // then null, while the counters are still written.
    const DescribedChannel* d = c.Described ? &*c.Described : nullptr;
    out += ",\"name\":" + (d != nullptr ? JsonString(d->Name) : std::string("null"));
    // Width decides for both, so width and height are either both numbers or both null. A missing
    // Width attribute was read as 0.
    const bool sized = d != nullptr && !c.Audio && d->Width > 0;
    out += ",\"width\":" + (sized ? std::to_string(d->Width) : std::string("null"));
    out += ",\"height\":" + (sized ? std::to_string(d->Height) : std::string("null"));
    out += ",\"configured_fps\":" +
           (d != nullptr && !c.Audio ? std::to_string(d->Framerate) : std::string("null"));
    out += ",\"frames\":" + std::to_string(c.Frames);
    out += ",\"key_frames\":" + std::to_string(c.KeyFrames);
    out += ",\"bytes\":" + std::to_string(c.Bytes);
    out += ",\"fps\":" + Number(c.Fps);
    // Null for a channel without a frame so far, which differs from an age of 0.
    out += ",\"last_frame_age_seconds\":" +
           (c.LastFrameAgeSeconds ? Number(*c.LastFrameAgeSeconds) : std::string("null"));
    out += ",\"dropped\":{";
    bool first = true;
    for (const auto& [consumer, count] : c.Dropped) {
        out += (first ? "" : ",") + JsonString(consumer) + ":" + std::to_string(count);
        first = false;
    }
    return out + "}}";
}

}  // namespace

std::string StatsJson(const StatsSnapshot& s) {
    std::string out = "{\"host\":{\"name\":\"corvane-host\",\"version\":" + JsonString(s.Version);
    out += ",\"uptime_seconds\":" + Number(s.UptimeSeconds);
    // The version strings are empty when the description is missing, does not parse or lacks the
    // attribute.
    out += ",\"module_version\":" +
           (s.ModuleVersion.empty() ? std::string("null") : JsonString(s.ModuleVersion));
    out += ",\"sdk_version\":" +
           (s.LibraryVersion.empty() ? std::string("null") : JsonString(s.LibraryVersion));
    out += "},\"boards\":[";
    for (std::size_t i = 0; i < s.Boards.size(); ++i) {
        out += (i > 0 ? "," : "") + Board(s.Boards[i]);
    }
    out += "],\"channels\":[";
    for (std::size_t i = 0; i < s.Channels.size(); ++i) {
        out += (i > 0 ? "," : "") + Channel(s.Channels[i]);
    }
    out += "],\"events\":{";
    bool first = true;
    for (const auto& [kind, count] : s.EventsByKind) {
        out += (first ? "" : ",") + JsonString(kind) + ":" + std::to_string(count);
        first = false;
    }
    out += "},\"log_messages\":{";
    // The flag is shared with the loop above and must be set again, or the first level would start
    // with a comma.
    first = true;
    for (const auto& [level, count] : s.LogByLevel) {
        // JSON object keys have to be strings, so level 25 is written "25".
        out += (first ? "" : ",") + JsonString(std::to_string(level)) + ":" + std::to_string(count);
        first = false;
    }
    out += "},\"heartbeats\":" + std::to_string(s.Heartbeats);
    out += ",\"check_failures\":" + std::to_string(s.CheckFailures);
    return out + "}";
}

}  // namespace corvane::host
