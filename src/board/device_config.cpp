// Applying a Device configuration element: each piece goes to the object
// that owns it.
#include "board/device_config.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "board/corvane_board.h"
#include "channel/audio_input_config.h"
#include "channel/encoder_channel.h"
#include "channel/video_input.h"
#include "output/corvane_output.h"
#include "port/mutex.h"
#include "ptypes.h"

namespace {

// Inputs per Encoder element of the description.
constexpr std::int64_t kInputsPerEncoder = 16;
constexpr int kMaxTemperature = 125;

// The item of list at position index, or null when index is outside the
// list or the slot is empty.
template <class T>
T* ItemAt(const pt::tobjlist<T>& list, std::int64_t index) {
    if (index < 0 || index >= list.get_count()) return nullptr;
    return list[static_cast<int>(index)];
}

// The item of list that element's integer "Number" names, or null.
template <class T>
T* NumberedItem(const pt::tobjlist<T>& list, const TiXmlElement& element) {
    int number = 0;
    if (element.QueryIntAttribute("Number", &number) != TIXML_SUCCESS) return nullptr;
    return ItemAt(list, number);
}

// The children of parent named name, in document order.
template <class Fn>
void ForEachChild(const TiXmlElement& parent, const char* name, Fn&& fn) {
    for (const TiXmlElement* child = parent.FirstChildElement(name); child != nullptr;
         child = child->NextSiblingElement(name))
        fn(*child);
}

void ApplyTemperature(CCorvaneBoard& board, const TiXmlElement& device) {
    int degrees = 0;
    if (device.QueryIntAttribute("Temperature", &degrees) != TIXML_SUCCESS) return;
    board.SetTemperatureThreshold(static_cast<std::uint8_t>(std::clamp(degrees, 0, kMaxTemperature)));
}

void ApplyTrigger(CCorvaneBoard& board, const TiXmlElement& trigger, bool startup)
    REQUIRES(board.BoardLock) {
    ForEachChild(trigger, "Input", [&](const TiXmlElement& element) {
        CCorvaneSensor* sensor = NumberedItem(board.Sensors, element);
        if (sensor == nullptr) return;
        if (const std::string* name = element.Attribute(std::string("Name"))) sensor->Name = *name;
        int closed = 0;
        if (element.QueryIntAttribute("NormallyClosed", &closed) == TIXML_SUCCESS)
            sensor->NormallyClosed = closed != 0;
    });
    // A loop rather than ForEachChild: the relays are reached under the
    // board's lock, which the compiler sees held here and not in a lambda.
    for (const TiXmlElement* element = trigger.FirstChildElement("Output"); element != nullptr;
         element = element->NextSiblingElement("Output")) {
        CCorvaneRelay* relay = NumberedItem(board.Relays, *element);
        if (relay == nullptr) continue;
        if (const std::string* name = element->Attribute(std::string("Name"))) relay->Name = *name;
        int low = 0;
        if (element->QueryIntAttribute("NormallyLow", &low) == TIXML_SUCCESS)
            relay->NormallyLow = low != 0;
    }
    // The core learns the alarm states under the new NormallyClosed values
    // at once; at start-up the boards are not reporting yet.
    if (!startup) board.OnSensors(board.SensorBits.load());
}

void ApplyVideo(CCorvaneBoard& board, const TiXmlElement& video) REQUIRES(board.BoardLock) {
    ForEachChild(video, "Input", [&](const TiXmlElement& element) {
        if (CCorvaneInput* input = NumberedItem(board.Inputs, element))
            ApplyVideoInput(*input, element, board.Width, board.Height);
    });
    // A loop for the outputs, as for the relays in ApplyTrigger.
    for (const TiXmlElement* element = video.FirstChildElement("Output"); element != nullptr;
         element = element->NextSiblingElement("Output"))
        if (CCorvaneOutput* output = NumberedItem(board.Outputs, *element))
            ConfigureOutput(*output, *element);
}

// The encoder channels of the Codec element; true when a Channel changed
// what its encoder produces.
bool ApplyEncoders(CCorvaneBoard& board, const TiXmlElement& codec) {
    bool changed = false;
    ForEachChild(codec, "Encoder", [&](const TiXmlElement& encoder) {
        int group = 0;
        if (encoder.QueryIntAttribute("Number", &group) != TIXML_SUCCESS) return;
        // The channel number k is not limited to 0..15: Encoder 0 with
        // Channel 20 addresses input 20.
        const auto inputOf = [&](const TiXmlElement& element) -> CCorvaneInput* {
            int k = 0;
            if (element.QueryIntAttribute("Number", &k) != TIXML_SUCCESS) return nullptr;
            return ItemAt(board.Inputs, group * kInputsPerEncoder + k);
        };
        ForEachChild(encoder, "AudioChannel", [&](const TiXmlElement& element) {
            if (CCorvaneInput* input = inputOf(element)) ApplyAudioChannel(*input, element);
        });
        ForEachChild(encoder, "Channel", [&](const TiXmlElement& element) {
            if (CCorvaneInput* input = inputOf(element))
                changed = ApplyChannel(*input, element, board.Width, board.Height) || changed;
        });
    });
    return changed;
}

}  // namespace

void ApplyDeviceConfig(CCorvaneBoard& board, const TiXmlElement& device, bool startup) {
    MutexLock boardLock(board.BoardLock);

    ApplyTemperature(board, device);
    if (const TiXmlElement* trigger = device.FirstChildElement("Trigger"))
        ApplyTrigger(board, *trigger, startup);
    if (const TiXmlElement* audio = device.FirstChildElement("Audio")) {
        ForEachChild(*audio, "Input", [&](const TiXmlElement& element) {
            if (CCorvaneInput* input = NumberedItem(board.Inputs, element))
                ApplyAudioInput(*input, element);
        });
    }
    if (const TiXmlElement* video = device.FirstChildElement("Video")) ApplyVideo(board, *video);

    bool changed = false;
    if (const TiXmlElement* codec = device.FirstChildElement("Codec"))
        changed = ApplyEncoders(board, *codec);
    // A changed channel is started again, with the others, when the module
    // description is next published.
    if (changed) board.SetRunning(false);
}
