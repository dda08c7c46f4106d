/*
 * Turns an input's OSD element into a Caption that starts out with its defaults, so each attribute
 * that cannot be read leaves its default standing, while the text grows part by part.
 */
#include "output/caption.h"

#include <tinyxml.h>

#include "channel/corvane_input.h"

namespace {

bool Switched(const TiXmlElement& osd, const char* name) {
    int value = 0;
    // A missing or non-numeric value counts as off, -1 as on.
    return osd.QueryIntAttribute(name, &value) == TIXML_SUCCESS && value != 0;
}

void AppendPart(std::string& text, const std::string& part) {
    // "Gate" plus "14:05:09" gives "Gate 14:05:09"; an empty text gets no leading space.
    if (!text.empty()) text += ' ';
    text += part;
}

}  // namespace

Caption ComposeCaption(const CCorvaneInput& input, pt::datetime nowLocal) {
    Caption caption;
    const TiXmlElement* osd = input.OsdElement.get();
    // Position is still 0 here, so Shown returns false.
    if (osd == nullptr) return caption;
    int position = 0;
    if (osd->QueryIntAttribute("Position", &position) == TIXML_SUCCESS) caption.Position = position;
    unsigned fontSize = 0;
    if (osd->QueryValueAttribute(std::string("FontSize"), &fontSize) == TIXML_SUCCESS)
        caption.FontSize = fontSize;
    if (const char* colour = osd->Attribute("Color")) caption.Colour = colour;
    // The name is taken as it is; time and date only follow a text that
    // is not empty with a space.
    if (Switched(*osd, "Name")) caption.Text = input.Name;
    if (Switched(*osd, "Time")) AppendPart(caption.Text, pt::dttostring(nowLocal, "%X"));
    if (Switched(*osd, "Date")) AppendPart(caption.Text, pt::dttostring(nowLocal, "%x"));
    return caption;
}
