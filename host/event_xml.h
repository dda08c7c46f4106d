// Checks of the XML documents carried by HostEvents (log messages, device
// events, the module description). Every document the module sends starts
// with an empty XML declaration, then its root: log_msg for log messages,
// Qvor for device events and the module description.
#ifndef CORVANE_HOST_EVENT_XML_H
#define CORVANE_HOST_EVENT_XML_H

#include "event_check.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::host {

// Parses text as the document of an event of the given kind, appends one
// reason per failed check to failures and fills facts from what parsed.
// Returns true when the text parsed and has a root element.
bool CheckXmlDocument(std::uint64_t kind, std::string_view text, std::vector<std::string>& failures,
                      XmlFacts& facts);

}  // namespace corvane::host

#endif  // CORVANE_HOST_EVENT_XML_H
