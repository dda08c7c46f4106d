/*
 * Turns one stats snapshot into the text a Prometheus server scrapes. MetricsText appends to a
 * single string, family by family: Family writes the two heading lines, then the Sample overloads
 * write one line per value, with labels built by Label, ChannelLabels and DeviceLabel. The format
 * wants the lines of a family in one group, which is why the channels and boards are walked again
 * for each family instead of once. The functions only read the snapshot and share no other state.
 */
#include "core/metrics_text.h"

#include <cmath>
#include <cstdio>

namespace corvane::host {
namespace {

// The HELP and TYPE lines that open a family.
void Family(std::string& out, const char* name, const char* type, const char* help) {
    // The help text goes out unescaped, so it must hold no line feed or backslash.
    out += std::string("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
}

// Three decimals are kept, so 0.0004 is written as 0.
std::string Value(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    char text[48];
    std::snprintf(text, sizeof text, "%.3f", value);
    // "25.000" is written "25", "0.040" "0.04".
    std::string out(text);
    // Asking for a dot first protects whole numbers: 100.000 loses its three zeros and the dot,
    // and the zeros of 100 stay.
    while (out.find('.') != std::string::npos && (out.back() == '0' || out.back() == '.')) {
        const bool dot = out.back() == '.';
        out.pop_back();
        if (dot) {
            break;
        }
    }
    return out;
}

// An empty label string leaves out the braces altogether, as for the uptime.
void Sample(std::string& out, const char* name, const std::string& labels, double value) {
    out += name;
    if (!labels.empty()) {
        out += '{' + labels + '}';
    }
    out += ' ' + Value(value) + '\n';
}

// Counters have their own overload because a double holds whole numbers exactly only up to 2^53. A
// plain int argument would be ambiguous between the two overloads, hence the casts at the calls
// below.
void Sample(std::string& out, const char* name, const std::string& labels, std::uint64_t value) {
    out += name;
    if (!labels.empty()) {
        out += '{' + labels + '}';
    }
    out += ' ' + std::to_string(value) + '\n';
}

// Only the value is escaped; the name is written as given and must already be a valid label name.
std::string Label(const char* name, std::string_view value) {
    return std::string(name) + "=\"" + MetricsLabelValue(value) + "\"";
}

// The kind label keeps the audio and the video of one camera number apart; without it both would
// claim the same series.
std::string ChannelLabels(const ChannelStats& c) {
    return Label("device", std::to_string(c.Device)) + "," +
           Label("camera", std::to_string(c.Channel)) + "," +
           Label("kind", c.Audio ? "audio" : "video");
}

std::string DeviceLabel(const BoardStats& b) {
    return Label("device", std::to_string(b.Board.Device));
}

bool Contains(const std::vector<int>& values, int value) {
    for (const int v : values) {
        if (v == value) {
            return true;
        }
    }
    return false;
}

// One 0/1 gauge sample per index below count of a board.
void PerIndex(std::string& out, const char* name, const char* label, const BoardStats& b, int count,
              const std::vector<int>& on) {
    // Writing the zeros too lets a series fall back to 0 instead of vanishing. A count of 4 with 1
    // and 3 in the list gives 0, 1, 0, 1. Numbers in the list outside 0 to count - 1 produce no
    // line, and a count of 0 writes nothing.
    for (int i = 0; i < count; ++i) {
        Sample(out, name, DeviceLabel(b) + "," + Label(label, std::to_string(i)),
               static_cast<std::uint64_t>(Contains(on, i) ? 1 : 0));
    }
}

}  // namespace

// Other bytes pass unchanged, so this differs from JSON escaping: a tab stays a tab. A value a"b
// comes out as a\"b.
std::string MetricsLabelValue(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        if (ch == '\\') {
            out += "\\\\";
        } else if (ch == '"') {
            out += "\\\"";
        } else if (ch == '\n') {
            out += "\\n";
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

// The headings are written even when a family has no samples, so an empty snapshot still gives a
// full list of families.
std::string MetricsText(const StatsSnapshot& s) {
    std::string out;
    Family(out, "corvane_host_info", "gauge", "The host's release and the module's versions.");
    // The information sits in the labels and the value is a constant 1, the usual form for text in
    // a format that carries only numbers.
    Sample(out, "corvane_host_info",
           Label("version", s.Version) + "," + Label("module_version", s.ModuleVersion) + "," +
               Label("sdk_version", s.LibraryVersion),
           std::uint64_t{1});
    Family(out, "corvane_host_uptime_seconds", "gauge", "Seconds since the host started.");
    Sample(out, "corvane_host_uptime_seconds", "", s.UptimeSeconds);

    Family(out, "corvane_frames_total", "counter", "Frames received per channel.");
    for (const ChannelStats& c : s.Channels) {
        Sample(out, "corvane_frames_total", ChannelLabels(c), c.Frames);
    }
    Family(out, "corvane_key_frames_total", "counter", "Key frames received per channel.");
    for (const ChannelStats& c : s.Channels) {
        Sample(out, "corvane_key_frames_total", ChannelLabels(c), c.KeyFrames);
    }
    Family(out, "corvane_bytes_total", "counter", "Payload bytes received per channel.");
    for (const ChannelStats& c : s.Channels) {
        Sample(out, "corvane_bytes_total", ChannelLabels(c), c.Bytes);
    }
    Family(out, "corvane_frame_rate_fps", "gauge",
           "Frames per second measured over the last second per channel.");
    for (const ChannelStats& c : s.Channels) {
        Sample(out, "corvane_frame_rate_fps", ChannelLabels(c), c.Fps);
    }
    Family(out, "corvane_frame_age_seconds", "gauge",
           "Seconds since the last frame of a channel arrived.");
    for (const ChannelStats& c : s.Channels) {
        // A channel without an age gets no line, since a 0 would read as a frame that has just
        // arrived.
        if (c.LastFrameAgeSeconds) {
            Sample(out, "corvane_frame_age_seconds", ChannelLabels(c), *c.LastFrameAgeSeconds);
        }
    }
    Family(out, "corvane_dropped_frames_total", "counter",
           "Frames a consumer of the host left out per channel (a live view that fell behind).");
    for (const ChannelStats& c : s.Channels) {
        // One line per consumer: two consumers give a channel two series that differ only in the
        // consumer label. A channel with no entries gives none.
        for (const auto& [consumer, count] : c.Dropped) {
            Sample(out, "corvane_dropped_frames_total",
                   ChannelLabels(c) + "," + Label("consumer", consumer), count);
        }
    }
    Family(out, "corvane_channel_info", "gauge", "A channel's codec and picture size.");
    for (const ChannelStats& c : s.Channels) {
        std::string labels = ChannelLabels(c) + "," + Label("codec", c.Codec);
        // Width and height join the labels only for a described video channel. Labels identify a
        // series, so a changed picture size starts a new one and the old one ends.
        if (c.Described && !c.Audio) {
            labels += "," + Label("width", std::to_string(c.Described->Width)) + "," +
                      Label("height", std::to_string(c.Described->Height));
        }
        Sample(out, "corvane_channel_info", labels, std::uint64_t{1});
    }

    Family(out, "corvane_board_temperature_celsius", "gauge",
           "A board's last reported temperature.");
    for (const BoardStats& b : s.Boards) {
        // A missing reading is left out, because 0 degrees would be a plausible temperature.
        if (b.Temperature) {
            Sample(out, "corvane_board_temperature_celsius", DeviceLabel(b),
                   static_cast<double>(*b.Temperature));
        }
    }
    Family(out, "corvane_board_temperature_threshold_celsius", "gauge",
           "The temperature from which a board with fans reports it.");
    for (const BoardStats& b : s.Boards) {
        // Stored configurations are skipped here, though the fan, failure and presence families
        // below still list them.
        if (!b.Board.Stored) {
            Sample(out, "corvane_board_temperature_threshold_celsius", DeviceLabel(b),
                   static_cast<double>(b.Board.TemperatureThreshold));
        }
    }
    Family(out, "corvane_board_fan_fault", "gauge", "1 while a board reports a stopped fan.");
    for (const BoardStats& b : s.Boards) {
        Sample(out, "corvane_board_fan_fault", DeviceLabel(b),
               static_cast<std::uint64_t>(b.FanFault ? 1 : 0));
    }
    Family(out, "corvane_board_failed", "gauge",
           "1 when a board's start-up report said it failed.");
    for (const BoardStats& b : s.Boards) {
        Sample(out, "corvane_board_failed", DeviceLabel(b),
               static_cast<std::uint64_t>(b.Failed ? 1 : 0));
    }
    Family(out, "corvane_board_present", "gauge",
           "1 for a board in the machine, 0 for a stored configuration of an absent one.");
    for (const BoardStats& b : s.Boards) {
        // The flag is inverted: a stored configuration reports 0.
        Sample(out, "corvane_board_present", DeviceLabel(b),
               static_cast<std::uint64_t>(b.Board.Stored ? 0 : 1));
    }
    Family(out, "corvane_alarm_input_active", "gauge", "1 while an alarm input is active.");
    for (const BoardStats& b : s.Boards) {
        // The count comes from the board's description and the list from its current state, so
        // inputs that are off are listed as well.
        PerIndex(out, "corvane_alarm_input_active", "input", b, b.Board.AlarmInputs, b.AlarmsOn);
    }
    Family(out, "corvane_relay_on", "gauge", "1 while a relay is driven on.");
    for (const BoardStats& b : s.Boards) {
        PerIndex(out, "corvane_relay_on", "relay", b, b.Board.Relays, b.RelaysOn);
    }
    Family(out, "corvane_motion", "gauge", "1 while a camera reports motion.");
    for (const BoardStats& b : s.Boards) {
        // Motion and signal loss are both numbered by camera, so they share the camera count and
        // label and can be joined on them in a query.
        PerIndex(out, "corvane_motion", "camera", b, b.Board.Cameras, b.MotionOn);
    }
    Family(out, "corvane_video_lost", "gauge", "1 while a camera has lost its signal.");
    for (const BoardStats& b : s.Boards) {
        PerIndex(out, "corvane_video_lost", "camera", b, b.Board.Cameras, b.VideoLost);
    }

    Family(out, "corvane_events_total", "counter", "Events received from the module by kind.");
    // The kind names go through Label, so quotes or backslashes in them cannot break the line.
    for (const auto& [kind, count] : s.EventsByKind) {
        Sample(out, "corvane_events_total", Label("kind", kind), count);
    }
    Family(out, "corvane_log_messages_total", "counter", "Log messages by level.");
    for (const auto& [level, count] : s.LogByLevel) {
        Sample(out, "corvane_log_messages_total", Label("level", std::to_string(level)), count);
    }
    Family(out, "corvane_heartbeats_total", "counter", "Heartbeats received.");
    // Host-wide counters take an empty label string and give exactly one line each.
    Sample(out, "corvane_heartbeats_total", "", s.Heartbeats);
    Family(out, "corvane_check_failures_total", "counter",
           "Failed checks of the records the module sent and of the entry points' results.");
    Sample(out, "corvane_check_failures_total", "", s.CheckFailures);
    return out;
}

}  // namespace corvane::host
