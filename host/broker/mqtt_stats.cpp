/*
 * Splices the bridge's counters into an existing JSON object as text, without parsing it.
 */
#include "broker/mqtt_stats.h"

namespace corvane::host {

std::string MqttStatsJson(std::string_view stats, const MqttBridge::Counts& bridge) {
    const std::string counts = "\"mqtt\":{\"published\":" + std::to_string(bridge.Published) +
                               ",\"dropped\":" + std::to_string(bridge.Dropped) +
                               ",\"connections\":" + std::to_string(bridge.Connections) +
                               ",\"commands\":" + std::to_string(bridge.Commands) +
                               ",\"ignored\":" + std::to_string(bridge.Ignored) + "}";
    const std::size_t open = stats.find_first_not_of(" \t\r\n");
    const std::size_t close = stats.find_last_not_of(" \t\r\n");
    if (open == std::string_view::npos || stats[open] != '{' || stats[close] != '}' ||
        close == open) {
        return "{" + counts + "}";
    }
    // Everything before the closing brace is kept, and the comma depends on whether a member
    // precedes it: {"a":1} becomes {"a":1,"mqtt":{...}}, while { } gets no comma, which would make
    // the JSON invalid.
    const std::string_view body = stats.substr(0, close);
    const bool empty = body.find_first_not_of(" \t\r\n", open + 1) == std::string_view::npos;
    return std::string(body) + (empty ? "" : ",") + counts + "}";
}

}  // namespace corvane::host
