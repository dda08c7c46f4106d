#include "channel/corvane_input.h"

#include <tinyxml.h>
#include <string>

#include "base/log_message.h"
#include "channel/encoder_channel.h"

namespace {

std::unique_ptr<TiXmlElement> DefaultMask() {
    auto mask = std::make_unique<TiXmlElement>("Mask");
    mask->SetAttribute("Left", 0);
    mask->SetAttribute("Top", 0);
    mask->SetAttribute("Width", 0);
    mask->SetAttribute("Height", 0);
    return mask;
}

std::unique_ptr<TiXmlElement> DefaultDigPtz() {
    auto ptz = std::make_unique<TiXmlElement>("DigPTZ");
    TiXmlElement presets("Presets");
    presets.SetAttribute("MaxPresets", 16);
    ptz->InsertEndChild(presets);
    return ptz;
}

// Recording through every hour of the week (0 to 167).
std::unique_ptr<TiXmlElement> DefaultSchedule() {
    auto schedule = std::make_unique<TiXmlElement>("Schedule");
    TiXmlElement entry("Entry");
    entry.SetAttribute("FirstHour", 0);
    entry.SetAttribute("LastHour", 167);
    entry.SetAttribute("Record", 1);
    schedule->InsertEndChild(entry);
    return schedule;
}

}  // namespace

CCorvaneInput::CCorvaneInput(std::uint8_t boardIndex, std::uint8_t cameraIndex,
                             std::uint32_t microphoneBase, std::uint32_t cameraBase,
                             bool longAudioBuffer, std::uint32_t firmwareLevel, bool mpeg4Enabled,
                             const TiXmlElement* boardConfigEntry)
    : BoardIndex(boardIndex),
      CameraIndex(cameraIndex),
      LongAudioBuffer(longAudioBuffer),
      Mpeg4Enabled(mpeg4Enabled),
      FirmwareLevel(firmwareLevel),
      // The sums are unsigned 32-bit, as the numbering bases are.
      AudioName("Audio " +
                std::to_string(static_cast<std::uint32_t>(microphoneBase + cameraIndex + 1u))),
      Name("Input " + std::to_string(static_cast<std::uint32_t>(cameraBase + cameraIndex + 1u))),
      MaskElement(DefaultMask()),
      DigPtzElement(DefaultDigPtz()),
      ScheduleElement(DefaultSchedule()),
      Refused(boardIndex, cameraIndex) {
    // No handle yet, so this is a first creation, which reads the entry.
    CreateChannel(*this, boardIndex, cameraIndex, false, false, boardConfigEntry);
}

CCorvaneInput::~CCorvaneInput() {
    // Without a handle (the creation failed) there is no channel to switch
    // off or destroy, and no pane can have been placed.
    if (ChannelHandle != 0) DestroyChannel(*this);
    // Buffers the SDK refused earlier: a last offer, now that no frame of the
    // channel comes any more. What it still refuses is said.
    if (Refused.Pending()) {
        if (const std::uint32_t kept = Refused.Retry(); kept != 0)
            LogMessage(LogError, "board %u channel %u: %u stream buffers not taken back",
                       static_cast<unsigned>(BoardIndex), static_cast<unsigned>(CameraIndex),
                       static_cast<unsigned>(kept));
    }
    AudioScheduleElement.reset();
    ScheduleElement.reset();
    DigPtzElement.reset();
    MaskElement.reset();
    OsdElement.reset();
}
