// mqtt_stats.h - MqttStatsJson, the stats document the broker bridge publishes.
//
// The document published on <prefix>/stats: the host's stats document
// (core/stats_json.h, the one the live view serves as /api/stats, read from
// the same counters as the status line and the summary) with the bridge's
// own counts added as its last member:
//
//   {"host": {...}, "boards": [...], "channels": [...], "events": {...}, ...,
//    "mqtt": {"published": 120, "dropped": 0, "connections": 1,
//             "commands": 0, "ignored": 0}}
#ifndef CORVANE_HOST_BROKER_MQTT_STATS_H
#define CORVANE_HOST_BROKER_MQTT_STATS_H

#include "broker/mqtt_bridge.h"

#include <string>
#include <string_view>

namespace corvane::host {

// stats: a JSON object. When it is not one ("" or no closing brace), the
// result is an object of the bridge's counts alone.
std::string MqttStatsJson(std::string_view stats, const MqttBridge::Counts& bridge);

}  // namespace corvane::host

#endif  // CORVANE_HOST_BROKER_MQTT_STATS_H
