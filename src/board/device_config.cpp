// Applying a Device configuration element: each piece goes to the object
// that owns it.
#include "board/device_config.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/numbered_item.h"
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
    board.SetTemperatureThreshold(
        static_cast<std::uint8_t>(std::clamp(degrees, 0, kMaxTemperature)));
}

void ApplyTrigger(CCorvaneBoard& board, const TiXmlElement& trigger, bool startup)
    REQUIRES(board.BoardLock) {
    ForEachNumbered(trigger, "Input", board.Sensors,
                    [](CCorvaneSensor& sensor, const TiXmlElement& element) {
                        if (const std::string* name = element.Attribute(std::string("Name")))
                            sensor.Name = *name;
                        int closed = 0;
                        if (element.QueryIntAttribute("NormallyClosed", &closed) == TIXML_SUCCESS)
                            sensor.NormallyClosed = closed != 0;
                    });
    ForEachNumbered(trigger, "Output", board.Relays,
                    [](CCorvaneRelay& relay, const TiXmlElement& element) {
                        if (const std::string* name = element.Attribute(std::string("Name")))
                            relay.Name = *name;
                        int low = 0;
                        if (element.QueryIntAttribute("NormallyLow", &low) == TIXML_SUCCESS)
                            relay.NormallyLow = low != 0;
                    });
    // The core learns the alarm states under the new NormallyClosed values
    // at once; at start-up the boards are not reporting yet.
    if (!startup) board.OnSensors(board.SensorBits.load());
}

void ApplyVideo(CCorvaneBoard& board, const TiXmlElement& video) REQUIRES(board.BoardLock) {
    ForEachNumbered(video, "Input", board.Inputs,
                    [&](CCorvaneInput& input, const TiXmlElement& element) {
                        ApplyVideoInput(input, element, board.Width, board.Height);
                    });
    ForEachNumbered(video, "Output", board.Outputs, ConfigureOutput);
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
        ForEachNumbered(*audio, "Input", board.Inputs, ApplyAudioInput);
    }
    if (const TiXmlElement* video = device.FirstChildElement("Video")) ApplyVideo(board, *video);

    bool changed = false;
    if (const TiXmlElement* codec = device.FirstChildElement("Codec"))
        changed = ApplyEncoders(board, *codec);
    // A changed channel is started again, with the others, when the module
    // description is next published.
    if (changed) board.SetRunning(false);
}
