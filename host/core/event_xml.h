// event_xml.h - checks of the XML documents that events carry.
//
// Checks of the XML documents carried by HostEvents (log messages, device
// events, the module description). Every document the module sends starts
// with an empty XML declaration, then its root: log_msg for log messages,
// Qvor for device events and the module description.
#ifndef CORVANE_HOST_CORE_EVENT_XML_H
#define CORVANE_HOST_CORE_EVENT_XML_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::host {

// What the core reads out of an XML event whose document parsed.
struct XmlFacts {
    std::string Root;  // name of the root element
    // log_msg
    int LogLevel = -1;
    std::string LogText;
    // module description
    int Watchdogs = 0;
    int Devices = 0;
    std::string ModuleVersion;
    std::string LibraryVersion;
};

// Parses text as the document of an event of the given kind, appends one
// reason per failed check to failures and fills facts from what parsed.
// Returns true when the text parsed and has a root element.
bool CheckXmlDocument(std::uint64_t kind, std::string_view text, std::vector<std::string>& failures,
                      XmlFacts& facts);

}  // namespace corvane::host

#endif  // CORVANE_HOST_CORE_EVENT_XML_H
