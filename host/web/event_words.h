// event_words.h - EventWords, an XML event of the module in words for the live view's feed.
//
// An XML event of the module in words, for the live view's event feed:
//
//   log message    "Log (attention): board 1 fan values 900 and 0"
//   device event   "Device 1: motion on camera 1", "Device 1: relay 0 on",
//                  "Device 2: camera 3 lost its signal", "Device 2: a fan stopped"
//   description    "Module description: 2 devices, module 26.0.6.0"
#ifndef CORVANE_HOST_WEB_EVENT_WORDS_H
#define CORVANE_HOST_WEB_EVENT_WORDS_H

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::host {

// REQUIRES: kind is an XML kind (4, 64, 256).
std::string EventWords(std::uint64_t kind, std::string_view text);

}  // namespace corvane::host

#endif  // CORVANE_HOST_WEB_EVENT_WORDS_H
