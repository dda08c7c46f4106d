#include "broker/mqtt_stats.h"

#include "core/event_check.h"
#include "core/module_records.h"
#include "events/device_table.h"

#include <cstdio>

namespace corvane::host {
namespace {

void Number(std::string& out, const char* name, std::uint64_t value, bool comma = true) {
    if (comma) {
        out += ',';
    }
    out += '"';
    out += name;
    out += "\":";
    out += std::to_string(value);
}

}  // namespace

std::string MqttStatsJson(double seconds, const EventTally& tally, const DeviceState::Counts& state,
                          const MqttBridge::Counts& bridge) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", seconds);
    std::string out = "{\"seconds\":";
    out += buf;
    Number(out, "devices", ReadDeviceRows(tally.LastDescription()).size());
    out += ",\"events\":{";
    bool first = true;
    for (const std::uint64_t kind :
         {KindVideo, KindAudio, KindDevice, KindHeartbeat, KindLog, KindDescription}) {
        out += first ? "" : ",";
        out += '"' + KindName(kind) + "\":" + std::to_string(tally.EventsOfKind(kind));
        first = false;
    }
    out += '}';
    Number(out, "heartbeats", tally.Heartbeats());
    Number(out, "check_failures", tally.Failures());
    std::uint64_t frames = 0;
    std::uint64_t bytes = 0;
    std::string channels;
    for (const auto& [address, c] : tally.Frames()) {
        frames += c.Frames;
        bytes += c.Bytes;
        const unsigned code = AddressChannelCode(address);
        std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(address));
        channels += channels.empty() ? "{" : ",{";
        channels += "\"address\":\"" + std::string(buf) + "\"";
        Number(channels, "device", AddressDevice(address));
        channels +=
            std::string(",\"type\":\"") + (ChannelCodeIsAudio(code) ? "audio" : "video") + "\"";
        Number(channels, "channel", ChannelCodeNumber(code));
        Number(channels, "frames", c.Frames);
        Number(channels, "key_frames", c.KeyFrames);
        Number(channels, "bytes", c.Bytes);
        Number(channels, "frame_code", c.LastFrameCode);
        channels += '}';
    }
    Number(out, "frames", frames);
    Number(out, "bytes", bytes);
    out += ",\"channels\":[" + channels + "]";
    Number(out, "alarm_inputs_on", static_cast<std::uint64_t>(state.AlarmInputsOn));
    Number(out, "relays_on", static_cast<std::uint64_t>(state.RelaysOn));
    Number(out, "motion_on", static_cast<std::uint64_t>(state.MotionOn));
    Number(out, "video_lost", static_cast<std::uint64_t>(state.VideoLost));
    out += ",\"mqtt\":{";
    Number(out, "published", bridge.Published, false);
    Number(out, "dropped", bridge.Dropped);
    Number(out, "connections", bridge.Connections);
    Number(out, "commands", bridge.Commands);
    Number(out, "ignored", bridge.Ignored);
    out += "}}";
    return out;
}

}  // namespace corvane::host
