// device_event.h - the Device element of a device event as the core
// receives it (Qvor > Devices > Device), and the reports of its Trigger
// element read back as text.
#ifndef CORVANE_TESTS_SUPPORT_DEVICE_EVENT_H
#define CORVANE_TESTS_SUPPORT_DEVICE_EVENT_H

#include <tinyxml.h>

#include <functional>
#include <string>
#include <vector>

#include "event_recorder.h"

namespace corvane_test {

// The Device element of the parsed event text, or null when the document
// does not have that shape.
inline const TiXmlElement* DeviceOfEvent(TiXmlDocument& doc) {
    return TiXmlHandle(&doc)
        .FirstChildElement("Qvor")
        .FirstChildElement("Devices")
        .FirstChildElement("Device")
        .ToElement();
}

// The Trigger reports among events, in the order received, each as
// "Number=Alarm ..." over the Trigger's children named child (Input for the
// alarm inputs, Output for the relays). A Trigger without such children
// gives an empty report, or none when skipWithout is set. check, when given,
// sees every child read.
inline std::vector<std::string> TriggerReports(
    const std::vector<RecordedEvent>& events, const char* child, bool skipWithout,
    const std::function<void(const TiXmlElement&)>& check = {}) {
    std::vector<std::string> reports;
    for (const RecordedEvent& e : events) {
        TiXmlDocument doc;
        doc.Parse(e.text.c_str());
        const TiXmlElement* trigger = TiXmlHandle(doc.RootElement())
                                          .FirstChild("Devices")
                                          .FirstChild("Device")
                                          .FirstChild("Trigger")
                                          .ToElement();
        if (trigger == nullptr) continue;
        if (skipWithout && trigger->FirstChildElement(child) == nullptr) continue;
        std::string report;
        for (const TiXmlElement* item = trigger->FirstChildElement(child); item != nullptr;
             item = item->NextSiblingElement(child)) {
            if (check) check(*item);
            if (!report.empty()) report += ' ';
            report += std::string(item->Attribute("Number")) + "=" + item->Attribute("Alarm");
        }
        reports.push_back(report);
    }
    return reports;
}

}  // namespace corvane_test

#endif  // CORVANE_TESTS_SUPPORT_DEVICE_EVENT_H
