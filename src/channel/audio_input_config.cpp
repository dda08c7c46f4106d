// The core's settings of an audio input: its display name and schedule.
#include "channel/audio_input_config.h"

#include <tinyxml.h>

#include <string>

#include "channel/corvane_input.h"
#include "channel/store_element.h"

void ApplyAudioInput(CCorvaneInput& input, const TiXmlElement& element) {
    if (const std::string* name = element.Attribute(std::string("Name"))) input.AudioName = *name;
    StoreElement(input.AudioScheduleElement, element.FirstChildElement("Schedule"));
}
