// device_event.h - the Device element of a device event as the core
// receives it: Qvor > Devices > Device.
#ifndef CORVANE_TESTS_SUPPORT_DEVICE_EVENT_H
#define CORVANE_TESTS_SUPPORT_DEVICE_EVENT_H

#include <tinyxml.h>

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

}  // namespace corvane_test

#endif  // CORVANE_TESTS_SUPPORT_DEVICE_EVENT_H
