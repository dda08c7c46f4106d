// The device capability description of one board.
#include "board/device_description.h"

#include <tinyxml.h>

#include <cstdint>

#include "board/corvane_board.h"
#include "channel/input_description.h"
#include "channel/resolutions.h"
#include "output/corvane_output.h"

namespace {

// Inputs per Encoder element.
constexpr int InputsPerEncoder = 16;

// Booleans are written as 0 or 1, the integer form that ApplyDeviceConfig reads back for
// NormallyClosed and NormallyLow.
int Flag(bool on) { return on ? 1 : 0; }
// TinyXML takes integer attributes as signed int, so a value above 2147483647 would be written as
// a negative number.
int Int(std::uint32_t value) { return static_cast<int>(value); }

// Builds the element by value: InsertEndChild stores a copy of each local child, so the locals may
// go out of scope on every turn. Number is the position in Sensors or Relays, counted from 0
// separately for each list, and ApplyTrigger addresses the same lists when a configuration comes
// back.
TiXmlElement DescribeTrigger(const CCorvaneBoard& board) REQUIRES(board.BoardLock) {
    TiXmlElement trigger("Trigger");
    trigger.SetAttribute("Inputs", board.Sensors.get_count());
    trigger.SetAttribute("Outputs", board.Relays.get_count());
    for (int i = 0; i < board.Sensors.get_count(); ++i) {
        const CCorvaneSensor* sensor = board.Sensors[i];
        TiXmlElement input("Input");
        input.SetAttribute("Name", sensor->Name);
        input.SetAttribute("NormallyClosed", Flag(sensor->NormallyClosed));
        input.SetAttribute("Number", i);
        trigger.InsertEndChild(input);
    }
    for (int i = 0; i < board.Relays.get_count(); ++i) {
        const CCorvaneRelay* relay = board.Relays[i];
        TiXmlElement output("Output");
        output.SetAttribute("Relay", Flag(relay->IsRelay));
        output.SetAttribute("Name", relay->Name);
        output.SetAttribute("NormallyLow", Flag(relay->NormallyLow));
        output.SetAttribute("Number", i);
        trigger.InsertEndChild(output);
    }
    return trigger;
}

// Takes the codec by reference and appends a copy, so entries appear in the order of the calls.
void AppendResolution(TiXmlElement& codec, const std::string& name, std::uint32_t width,
                      std::uint32_t height) {
    TiXmlElement resolution("Resolution");
    resolution.SetAttribute("Name", name);
    resolution.SetAttribute("Width", Int(width));
    resolution.SetAttribute("Height", Int(height));
    codec.InsertEndChild(resolution);
}

// Codec with its Framerate and Resolution entries; the encoders follow.
std::unique_ptr<TiXmlElement> DescribeCodecHead(const CCorvaneBoard& board) {
    auto codec = std::make_unique<TiXmlElement>("Codec");
    codec->SetAttribute("MinStandard", 0);
    // Gives 4 when Mpeg4Enabled is set and 5 when it is not.
    codec->SetAttribute("MaxStandard", 5 - Flag(board.Mpeg4Enabled));
    TiXmlElement framerate("Framerate");
    framerate.SetAttribute("Min", 1);
    framerate.SetAttribute("Max", Int(board.FrameRate));
    codec->InsertEndChild(framerate);
    // The board's own size goes in before the further ones, which are derived from the same Width
    // and Height.
    AppendResolution(*codec, board.Resolution, board.Width, board.Height);
    for (const ResolutionEntry& entry : ExtraResolutions(board.Width, board.Height))
        AppendResolution(*codec, entry.Name, entry.Width, entry.Height);
    return codec;
}

// The running state belongs to the whole board, so each Encoder of one description carries the
// same value.
std::unique_ptr<TiXmlElement> NewEncoder(int group, bool running) {
    auto encoder = std::make_unique<TiXmlElement>("Encoder");
    encoder->SetAttribute("Number", group);
    encoder->SetAttribute("Running", Flag(running));
    return encoder;
}

}  // namespace

// Fills the attributes first, then collects Audio, Video and Codec in parallel, because one input
// contributes to all three. Elements held by unique_ptr are handed over with release() to
// LinkEndChild, which takes ownership without copying; InsertEndChild copies instead. BoardLock
// must stay held throughout, since the lists are walked by index.
std::unique_ptr<TiXmlElement> DescribeDevice(CCorvaneBoard& board) {
    // Read once, so that the Device element and all its channels carry the same number even if the
    // atomic changes meanwhile.
    const std::uint32_t number = board.DeviceNumber.load();
    auto device = std::make_unique<TiXmlElement>("Device");
    device->SetAttribute("Number", Int(number));
    device->SetAttribute("Standard", board.IsPal ? "PAL" : "NTSC");
    device->SetAttribute("Name", board.Name);
    device->SetAttribute("Serial", board.Serial);
    device->SetAttribute("Temperature", board.TemperatureThreshold.load());
    device->SetAttribute("Fan", Flag(board.HasFan));
    device->SetAttribute("Firmware", board.Firmware);
    device->InsertEndChild(DescribeTrigger(board));

    // Built side by side in one walk over the inputs, appended in their
    // order at the end.
    const int inputs = board.Inputs.get_count();
    auto audio = std::make_unique<TiXmlElement>("Audio");
    audio->SetAttribute("Inputs", Int(board.MicrophoneCount));
    auto video = std::make_unique<TiXmlElement>("Video");
    video->SetAttribute("Inputs", inputs);
    video->SetAttribute("Outputs", board.Outputs.get_count());
    std::unique_ptr<TiXmlElement> codec = DescribeCodecHead(board);

    const bool running = board.Running.load();
    std::unique_ptr<TiXmlElement> encoder;
    for (int i = 0; i < inputs; ++i) {
        // Input 20 falls in group 1, since 20 / 16 = 1; ApplyEncoders reverses this with group *
        // 16 + k.
        const int group = i / InputsPerEncoder;
        // A new group starts here, so the finished Encoder is linked first. With 40 inputs, groups
        // 0, 1 and 2 hold 16, 16 and 8 inputs. At i = 0 there is no earlier Encoder to link, and
        // this branch guarantees that encoder is set for the rest of the loop.
        if (i % InputsPerEncoder == 0) {
            if (encoder) codec->LinkEndChild(encoder.release());
            encoder = NewEncoder(group, running);
        }
        CCorvaneInput& input = *board.Inputs[i];
        // Microphones belong to the lowest-numbered inputs: with a MicrophoneCount of 4, inputs 0
        // to 3 get audio elements.
        const bool microphone = static_cast<std::uint32_t>(i) < board.MicrophoneCount;
        if (microphone) audio->LinkEndChild(DescribeAudioInput(input).release());
        video->LinkEndChild(DescribeVideoInput(input).release());
        if (microphone) encoder->LinkEndChild(DescribeAudioChannel(input, number).release());
        encoder->LinkEndChild(DescribeChannel(input, number, board.Width, board.Height).release());
    }
    // The loop links an Encoder only when the next one starts, so the last is still pending here.
    // With no inputs it is null and Codec has no Encoder.
    if (encoder) codec->LinkEndChild(encoder.release());

    for (int i = 0; i < board.Outputs.get_count(); ++i) {
        // DescribeOutput is not told the index, so Number is added here. Running after the input
        // loop keeps the outputs behind every video input.
        std::unique_ptr<TiXmlElement> output = DescribeOutput(*board.Outputs[i]);
        output->SetAttribute("Number", i);
        video->LinkEndChild(output.release());
    }

    // The link order fixes the document order: Codec, Audio, Video, after the Trigger inserted
    // earlier.
    device->LinkEndChild(codec.release());
    device->LinkEndChild(audio.release());
    device->LinkEndChild(video.release());
    return device;
}
