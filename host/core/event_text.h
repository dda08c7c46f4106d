// event_text.h - the one-line texts of received events.
//
// Readable one-line forms of the events the core receives.
#ifndef CORVANE_HOST_CORE_EVENT_TEXT_H
#define CORVANE_HOST_CORE_EVENT_TEXT_H

#include "core/event_check.h"
#include "core/event_tally.h"

#include <cstddef>
#include <optional>
#include <string>

namespace corvane::host {

// Device events longer than this are cut and marked with their size.
inline constexpr std::size_t MaxEventLine = 300;

// The line printed for an event, or none (frames after the first of their
// channel are only counted).
//   log message       "log [75] sdk init error ..."
//   device event      "device <Qvor><Devices ID=...>...</Qvor>"
//   description       "module description: 2 watchdogs, 2 devices, ..."
//   heartbeat         "heartbeat 3"
//   first frame       "frames start on 0x270100 (device 1 video channel 0), ..."
std::optional<std::string> DescribeEvent(const CheckedEvent& event,
                                         const EventTally::Counted& counted);

}  // namespace corvane::host

#endif  // CORVANE_HOST_CORE_EVENT_TEXT_H
