// metrics_text.h - MetricsText, the host's stats as a Prometheus text exposition.
//
// The host's stats as a Prometheus text exposition (format 0.0.4), the
// live view's /metrics:
//
//   corvane_frames_total{device="1",camera="0",kind="video"} 374
//   corvane_bytes_total, corvane_key_frames_total, corvane_frame_age_seconds,
//   corvane_frame_rate_fps, corvane_dropped_frames_total{...,consumer="web"},
//   corvane_channel_info{...,codec="h264",width="704",height="576"} 1,
//   corvane_board_temperature_celsius{device="2"}, corvane_board_fan_fault,
//   corvane_alarm_input_active{device,input}, corvane_relay_on{device,relay},
//   corvane_events_total{kind="device"}, corvane_check_failures_total, ...
//
// Every family has its HELP and TYPE lines; counters end in _total. A
// Prometheus server scraping every host's page watches a site of many hosts.
#ifndef CORVANE_HOST_CORE_METRICS_TEXT_H
#define CORVANE_HOST_CORE_METRICS_TEXT_H

#include "core/stats_snapshot.h"

#include <string>
#include <string_view>

namespace corvane::host {

// The content type of the exposition.
inline constexpr const char* MetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

std::string MetricsText(const StatsSnapshot& stats);

// A label value with backslash, double quote and line feed escaped.
std::string MetricsLabelValue(std::string_view text);

}  // namespace corvane::host

#endif  // CORVANE_HOST_CORE_METRICS_TEXT_H
