// mqtt_stats.h - MqttStatsJson, the stats document the broker bridge publishes.
//
// The bridge's own stats document, published on <prefix>/stats: the host's
// counters (the ones the status line and the summary read) as one JSON
// object.
//
//   {"seconds":12.0,"devices":2,"events":{"video frame":3210,...},
//    "heartbeats":12,"check_failures":0,"frames":3300,"bytes":4123456,
//    "channels":[{"address":"0x270100","device":1,"type":"video",
//                 "channel":0,"frames":300,"key_frames":12,"bytes":...,
//                 "frame_code":64},...],
//    "alarm_inputs_on":1,"relays_on":0,"motion_on":1,"video_lost":0,
//    "mqtt":{"published":120,"dropped":0,"connections":1,"commands":0,
//            "ignored":0}}
#ifndef CORVANE_HOST_BROKER_MQTT_STATS_H
#define CORVANE_HOST_BROKER_MQTT_STATS_H

#include "broker/mqtt_bridge.h"
#include "core/device_signals.h"
#include "core/event_tally.h"

#include <string>

namespace corvane::host {

// seconds: since Open.
std::string MqttStatsJson(double seconds, const EventTally& tally, const DeviceState::Counts& state,
                          const MqttBridge::Counts& bridge);

}  // namespace corvane::host

#endif  // CORVANE_HOST_BROKER_MQTT_STATS_H
