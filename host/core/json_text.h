// json_text.h - JSON string literals of any text, for the host's JSON documents.
//
// The stats document, the broker bridge's messages, the live view's event
// feed and corvane-check's report all write texts the module or a site gave
// (names, XML events, reasons) into JSON; these give the one escaping they
// share.
#ifndef CORVANE_HOST_CORE_JSON_TEXT_H
#define CORVANE_HOST_CORE_JSON_TEXT_H

#include <string>
#include <string_view>

namespace corvane::host {

// Appends text as a JSON string, quotes included: '"' and '\' escaped,
// control characters as \n, \t, ... or \u00XX, and bytes that are not
// UTF-8 as U+FFFD, so that the result is always valid JSON.
void AppendJsonString(std::string& out, std::string_view text);

// The same, as a string of its own.
std::string JsonString(std::string_view text);

}  // namespace corvane::host

#endif  // CORVANE_HOST_CORE_JSON_TEXT_H
