// stats_json.h - StatsJson, the host's stats as one JSON document.
//
// The host's stats as one JSON document (the live view's /api/stats, the
// broker's stats message):
//
//   {"host": {"name": "corvane-host", "version": "...", "uptime_seconds": 12.5,
//             "module_version": "...", "sdk_version": "..."},
//    "boards": [{"device": 1, "name": "", "serial": "CVS-0001-A", "present": true,
//                "temperature_celsius": null, "temperature_threshold_celsius": 85,
//                "fan_fault": false, "failed": false, "errors": 0,
//                "alarm_inputs": 8, "alarm_inputs_active": [0], "relays": 4,
//                "relays_on": [], "cameras": 8, "motion": [1], "video_lost": [],
//                "spot_monitors": 2}],
//    "channels": [{"address": 2556160, "id": "0x270100", "device": 1, "channel": 0,
//                  "kind": "video", "codec": "h264", "name": "Input 1",
//                  "width": 704, "height": 576, "configured_fps": 25,
//                  "frames": 374, "key_frames": 14, "bytes": 742311, "fps": 25.0,
//                  "last_frame_age_seconds": 0.02, "dropped": {"web": 0}}],
//    "events": {"video": 4480, "device": 31, ...}, "log_messages": {"25": 6},
//    "heartbeats": 15, "check_failures": 0}
//
// Numbers are plain JSON numbers; a value not known yet is null.
#ifndef CORVANE_HOST_CORE_STATS_JSON_H
#define CORVANE_HOST_CORE_STATS_JSON_H

#include "core/json_text.h"
#include "core/stats_snapshot.h"

#include <string>
#include <string_view>

namespace corvane::host {

std::string StatsJson(const StatsSnapshot& stats);

}  // namespace corvane::host

#endif  // CORVANE_HOST_CORE_STATS_JSON_H
