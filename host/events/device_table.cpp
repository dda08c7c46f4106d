/*
 * Reads a module description with TinyXML, either into one row per Device element or down to the
 * frame rate of a single channel, and lays rows out as aligned text lines. Both readers parse the
 * description afresh and hand back plain values, so nothing refers to the document afterwards.
 * Missing elements and attributes are not reported as errors: they become 0, empty text or an
 * empty list.
 */
#include "events/device_table.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdio>

namespace corvane::host {
namespace {

// A missing element, a missing attribute and one that is not a number all give 0, because TinyXML
// leaves value untouched when the query fails.
int IntAttribute(const TiXmlElement* element, const char* name) {
    int value = 0;
    if (element != nullptr) element->QueryIntAttribute(name, &value);
    return value;
}

std::string TextAttribute(const TiXmlElement& element, const char* name) {
    // TinyXML returns null for a missing attribute, and a std::string must not be built from null.
    const char* value = element.Attribute(name);
    return value != nullptr ? value : "";
}

int CountChildren(const TiXmlElement* element, const char* name) {
    int count = 0;
    if (element == nullptr) return 0;
    for (const TiXmlElement* c = element->FirstChildElement(name); c != nullptr;
         c = c->NextSiblingElement(name))
        ++count;
    return count;
}

}  // namespace

std::vector<DeviceRow> ReadDeviceRows(const std::string& description) {
    std::vector<DeviceRow> rows;
    TiXmlDocument doc;
    doc.Parse(description.c_str());
    const TiXmlElement* root = doc.RootElement();
    if (doc.Error() || root == nullptr) return rows;
    const TiXmlElement* devices = root->FirstChildElement("Devices");
    if (devices == nullptr) return rows;
    for (const TiXmlElement* d = devices->FirstChildElement("Device"); d != nullptr;
         d = d->NextSiblingElement("Device")) {
        DeviceRow row;
        row.Number = TextAttribute(*d, "Number");
        row.Serial = TextAttribute(*d, "Serial");
        row.Name = TextAttribute(*d, "Name");
        const TiXmlElement* codec = d->FirstChildElement("Codec");
        const TiXmlElement* video = d->FirstChildElement("Video");
        row.Stored = codec == nullptr;
        // The counts need no test of video or codec first, as the helpers take a null element as
        // 0.
        row.Cameras = IntAttribute(video, "Inputs");
        row.Microphones = IntAttribute(d->FirstChildElement("Audio"), "Inputs");
        row.Encoders = CountChildren(codec, "Encoder");
        row.SpotMonitors = IntAttribute(video, "Outputs");
        rows.push_back(row);
    }
    return rows;
}

int ChannelFrameRate(const std::string& description, unsigned device, unsigned channel) {
    TiXmlDocument doc;
    doc.Parse(description.c_str());
    const TiXmlElement* root = doc.RootElement();
    if (doc.Error() || root == nullptr) return 0;
    const TiXmlElement* devices = root->FirstChildElement("Devices");
    if (devices == nullptr) return 0;
    const std::string wantDevice = std::to_string(device);
    const std::string wantChannel = std::to_string(channel);
    for (const TiXmlElement* d = devices->FirstChildElement("Device"); d != nullptr;
         d = d->NextSiblingElement("Device")) {
        // Numbers are compared as text, so device 2 matches "2" but not "02".
        if (TextAttribute(*d, "Number") != wantDevice) continue;
        const TiXmlElement* codec = d->FirstChildElement("Codec");
        if (codec == nullptr) return 0;
        for (const TiXmlElement* e = codec->FirstChildElement("Encoder"); e != nullptr;
             e = e->NextSiblingElement("Encoder")) {
            for (const TiXmlElement* c = e->FirstChildElement("Channel"); c != nullptr;
                 c = c->NextSiblingElement("Channel")) {
                // The first match in any encoder of the device decides, even when it has no
                // Framerate, which gives 0.
                if (TextAttribute(*c, "Number") == wantChannel) return IntAttribute(c, "Framerate");
            }
        }
    }
    return 0;
}

std::vector<std::string> DeviceTableLines(const std::vector<DeviceRow>& rows) {
    if (rows.empty()) return {"devices: none described"};
    // Six is the length of the heading "serial"; a ten-character serial widens the column to ten.
    std::size_t serialWidth = 6;
    for (const DeviceRow& r : rows) serialWidth = std::max(serialWidth, r.Serial.size());
    const int sw = static_cast<int>(serialWidth);
    // The name column only when some device has a name (the core gives
    // names; a module's own description leaves them empty).
    bool named = false;
    for (const DeviceRow& r : rows) named = named || !r.Name.empty();
    std::vector<std::string> lines{"devices:"};
    char line[512];
    // Apart from the serial column, each width is the length of its heading. The row formats below
    // must use the same widths for the columns to line up.
    std::snprintf(line, sizeof line, "  %6s  %-*s  %7s  %11s  %8s  %13s%s", "device", sw, "serial",
                  "cameras", "microphones", "encoders", "spot monitors", named ? "  name" : "");
    lines.emplace_back(line);
    for (const DeviceRow& r : rows) {
        // A stored device shows no counts and no name, even when the name column is there.
        if (r.Stored) {
            std::snprintf(line, sizeof line, "  %6s  %-*s  (stored configuration, board absent)",
                          r.Number.c_str(), sw, r.Serial.c_str());
        } else {
            // With the name column present, a nameless device gets "-"; without it the last two
            // arguments are empty and the line ends after the spot monitors.
            std::snprintf(line, sizeof line, "  %6s  %-*s  %7d  %11d  %8d  %13d%s%s",
                          r.Number.c_str(), sw, r.Serial.c_str(), r.Cameras, r.Microphones,
                          r.Encoders, r.SpotMonitors, named ? "  " : "",
                          named ? (r.Name.empty() ? "-" : r.Name.c_str()) : "");
        }
        lines.emplace_back(line);
    }
    return lines;
}

}  // namespace corvane::host
