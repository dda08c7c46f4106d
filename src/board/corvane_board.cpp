// The board's bring-up and teardown.
#include "board/corvane_board.h"

#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "base/config_entry.h"
#include "base/log_message.h"
#include "base/module_flags.h"
#include "base/sdk_error.h"
#include "base/unix_time.h"
#include "base/version_text.h"
#include "board/board_standard.h"
#include "board/firmware_level.h"
#include "board/numbering_bases.h"

namespace {

// Compared with the PCI record's board_type to set HasFan, which in turn withholds overlays from
// every spot-monitor port in CreateOutputs.
constexpr std::uint16_t kFanBoardType = 0x5851;
// Vendor and device must both match for the higher temperature threshold of 100; a match on one
// alone keeps 85.
constexpr std::uint16_t kHotVendor = 0x18A2;
constexpr std::uint16_t kHotDevice = 0x002B;

// The serial text at offset 16 of the PCI record: NUL-terminated when the
// SDK keeps its word, but never read past the 20 bytes the record holds.
std::string SerialOf(const PciAttributes& pci) {
    return std::string(pci.serial_number, strnlen(pci.serial_number, sizeof pci.serial_number));
}

// The entry may only lower a count the SDK reports, never raise it.
void Cap(const TiXmlElement* entry, const char* name, std::uint32_t& count) {
    // With a reported count of 16, an entry of 8 gives 8, an entry of 32 is ignored and an entry
    // of 0 removes them all. A missing entry leaves the count alone.
    if (auto value = ReadConfigUnsigned(entry, name); value && *value <= count) count = *value;
}

}  // namespace

// The bring-up, step by step. Every step logs its own failure and the board
// keeps what it has; only an unreadable board configuration skips the
// children (and leaves the numbering bases as they are).
CCorvaneBoard::CCorvaneBoard(std::uint8_t boardIndex, bool watchdogEnabled, bool d1Enabled,
                             bool mpeg4Enabled, std::string name, std::string firmwareFile,
                             const PciAttributes& pci, const TiXmlElement* boardConfigEntry)
    : BoardIndex(boardIndex),
      D1Enabled(d1Enabled),
      WatchdogEnabled(watchdogEnabled),
      Mpeg4Enabled(mpeg4Enabled),
      HasFan(pci.board_type == kFanBoardType),
      Name(std::move(name)),
      Serial(SerialOf(pci)) {
    // The order matters: connecting fixes the standard, the configuration read supplies the
    // counts, and the counts size every list created below.
    ConnectBoard(firmwareFile);
    SetBoardClock();
    if (std::optional<Counts> counts = ReadCounts(boardConfigEntry)) {
        // Read before the firmware level is worked out, because FirmwareLevelOf needs both this
        // level and the version. The level also goes to the inputs directly.
        const std::int32_t attributeLevel = ReadAttributeLevel();
        const FirmwareVersionEx version = ReadFirmwareVersion();
        CreateInputs(counts->Cameras, attributeLevel, FirmwareLevelOf(version, attributeLevel),
                     boardConfigEntry);
        if (counts->HasSmo) CreateOutputs(counts->Smos, counts->Cameras, version);
        CreateAlarmIo(*counts);
        // Must stay behind the three Create steps. They number their objects from the bases as
        // earlier boards left them; adding this board's counts first would shift its own names and
        // numbers.
        AddToNumberingBases(*counts);
    }
    // Outside the block above, so a board whose configuration could not be read still gets its
    // threshold.
    SetTemperatureThreshold(pci.vendor_id == kHotVendor && pci.device_id == kHotDevice ? 100 : 85);
}

// Clearing SdkOwned_ makes the destructor return at once, which keeps SDK calls out of the
// teardown as well. The other fields keep the defaults from the class.
CCorvaneBoard::CCorvaneBoard(BareBoardForTests, std::uint8_t boardIndex, std::string serial)
    : BoardIndex(boardIndex), Serial(std::move(serial)), SdkOwned_(false) {}

void CCorvaneBoard::ConnectBoard(const std::string& firmwareFile) {
    std::uint32_t mask = 0;
    if (sdvr_err_t code = sdvr_get_supported_vstd(BoardIndex, &mask)) {
        LogMessage(LogError, "board %u get supported standards error %s",
                   static_cast<unsigned>(BoardIndex), SdkErrorText(code));
        // Replaces whatever the refused call left in the mask, so the choice below runs the same
        // way on both paths.
        mask = FallbackStandardMask(firmwareFile);
    } else {
        LogMessage(LogInfo, "board %u supported standards 0x%x", static_cast<unsigned>(BoardIndex),
                   static_cast<unsigned>(mask));
    }
    VideoStandardChoice choice = ChooseVideoStandard(mask, D1Enabled, DefaultVideoStandard);
    IsPal = choice.IsPal;
    Resolution = std::move(choice.Resolution);

    // Zero-initialised, so settings not assigned here reach the SDK as 0. When no pair matched,
    // video_std is 0 too and the connect is still attempted.
    BoardSettings settings{};
    settings.video_std = choice.Value;
    settings.audio_rate = 1;
    settings.boot_mode = 1;
    if (sdvr_err_t code = sdvr_board_connect_ex(BoardIndex, &settings)) {
        LogMessage(LogError, "board %u connect 0x%x error %s", static_cast<unsigned>(BoardIndex),
                   static_cast<unsigned>(choice.Value), SdkErrorText(code));
    } else {
        // Set on this path alone. The constructor does not test it: the later steps run, and log
        // their own refusals, on an unconnected board too.
        Connected = true;
    }
}

void CCorvaneBoard::SetBoardClock() {
    if (sdvr_err_t code = sdvr_set_date_time(BoardIndex, UnixSecondsNow())) {
        LogMessage(LogError, "board %u set date time error %s", static_cast<unsigned>(BoardIndex),
                   SdkErrorText(code));
    }
}

std::optional<CCorvaneBoard::Counts> CCorvaneBoard::ReadCounts(const TiXmlElement* entry) {
    BoardConfiguration config{};
    if (sdvr_err_t code = sdvr_get_board_config(BoardIndex, &config)) {
        LogMessage(LogError, "board %u get config error %s", static_cast<unsigned>(BoardIndex),
                   SdkErrorText(code));
        return std::nullopt;
    }
    // The standard the board reports, not the one chosen to connect.
    FrameRate = sutil_vstd_frame_rate(config.video_std);
    Width = sutil_vres_width(config.video_std, 1);
    Height = sutil_vres_height(config.video_std, 1, 1);

    // Positional, so it has to follow the declaration order in Counts. The literal 0 is RelayMask,
    // which is filled in only from the configuration entry.
    Counts counts{config.num_microphones, config.num_cameras, config.num_sensors,
                  config.num_relays,      config.num_smos,    0,
                  config.has_smo != 0};
    // Without an entry the reported counts stand, RelayMask stays 0 so that no alarm output is
    // marked as a relay, and InvertSensors stays false.
    if (entry != nullptr) {
        Cap(entry, "num_microphones_supported", counts.Microphones);
        Cap(entry, "num_cameras_supported", counts.Cameras);
        Cap(entry, "num_sensors", counts.Sensors);
        Cap(entry, "num_relays", counts.Relays);
        Cap(entry, "num_smos", counts.Smos);
        counts.RelayMask = ReadConfigUnsigned(entry, "relay_mask").value_or(0);
        if (auto invert = ReadConfigUnsigned(entry, "invert_sensors")) InvertSensors = *invert != 0;
    }
    // Taken after the caps. Counts itself is gone once the constructor ends, and no list of
    // microphone objects exists to tell the number later.
    MicrophoneCount = counts.Microphones;
    return counts;
}

std::int32_t CCorvaneBoard::ReadAttributeLevel() {
    // A failed read leaves the zero record: AttributeLevel 0.
    BoardAttributes attributes{};
    (void)sdvr_get_board_attributes(BoardIndex, &attributes);
    return attributes.attribute_level;
}

FirmwareVersionEx CCorvaneBoard::ReadFirmwareVersion() {
    // A failed read is not logged; the zero record counts as 0.0.0.0.
    FirmwareVersionEx version{};
    // Firmware is written only on success, so its text stays empty after a refusal, while the
    // returned zero record fails the version test in CreateOutputs.
    if (sdvr_get_firmware_version_ex(BoardIndex, &version) == SDVR_ERR_NONE)
        Firmware = VersionText(version.major, version.minor, version.revision, version.build);
    return version;
}

void CCorvaneBoard::CreateInputs(std::uint32_t cameraCount, std::int32_t attributeLevel,
                                 std::uint32_t firmwareLevel, const TiXmlElement* entry) {
    Inputs.set_capacity(static_cast<int>(cameraCount));
    for (std::uint32_t i = 0; i < cameraCount; ++i) {
        // The list is built owning, so clearing it deletes the inputs. An unreadable attribute
        // level arrives as 0 and therefore passes true for the comparison with 63.
        Inputs.add(new CCorvaneInput(BoardIndex, static_cast<std::uint8_t>(i), MicrophoneBase,
                                     CameraBase, attributeLevel <= 63, firmwareLevel, Mpeg4Enabled,
                                     entry));
    }
}

void CCorvaneBoard::CreateAlarmIo(const Counts& counts) {
    Sensors.set_capacity(static_cast<int>(counts.Sensors));
    for (std::uint32_t i = 0; i < counts.Sensors; ++i) {
        auto* sensor = new CCorvaneSensor;
        // SensorBase counts the alarm inputs of the boards before this one: with a base of 16,
        // index 0 becomes "Input 17".
        sensor->Name = "Input " + std::to_string(SensorBase + i + 1);
        Sensors.add(sensor);
    }
    Relays.set_capacity(static_cast<int>(counts.Relays));
    for (std::uint32_t i = 0; i < counts.Relays; ++i) {
        auto* relay = new CCorvaneRelay;
        relay->Name = "Output " + std::to_string(RelayBase + i + 1);
        // The mask has 32 bits: an output beyond them is never a relay (and
        // the shift stays within the word).
        relay->IsRelay = i < 32 && ((counts.RelayMask >> i) & 1u) != 0;
        Relays.add(relay);
    }
}

void CCorvaneBoard::AddToNumberingBases(const Counts& counts) {
    // Every count after the entry's caps; the outputs' base grows by the
    // port count even when no output object was made.
    MicrophoneBase += counts.Microphones;
    CameraBase += counts.Cameras;
    SensorBase += counts.Sensors;
    RelayBase += counts.Relays;
    OutputBase += counts.Smos;
}

void CCorvaneBoard::CreateOutputs(std::uint32_t count, std::uint32_t cameraCount,
                                  const FirmwareVersionEx& version) {
    Outputs.set_capacity(static_cast<int>(count));
    const bool overlayLimitedFirmware =
        version.major == 7 && version.minor == 4 && version.revision == 1 && version.build > 10;
    // The SDK numbers the ports from 1. A port that is skipped leaves no gap in Outputs, so a list
    // index does not give the port; each output is handed its own n instead.
    for (std::uint32_t n = 1; n <= count; ++n) {
        SmoAttributes attributes{};
        if (sdvr_err_t code = sdvr_get_smo_attributes(BoardIndex, n, &attributes)) {
            LogMessage(LogError, "board %u get smo %u attributes error %s",
                       static_cast<unsigned>(BoardIndex), static_cast<unsigned>(n),
                       SdkErrorText(code));
            continue;
        }
        // A local copy that the three tests below can only narrow: bits are cleared, never added,
        // and the tests may apply together.
        std::uint16_t caps = attributes.capabilities;
        if (overlayLimitedFirmware)
            caps &= static_cast<std::uint16_t>(~(SDVR_SMO_CAP_OVERLAY | SDVR_SMO_CAP_GRID));
        if (Name.find("TOLQ") != std::string::npos)
            caps &= static_cast<std::uint16_t>(~SDVR_SMO_CAP_GRID);
        if (HasFan) caps &= static_cast<std::uint16_t>(~SDVR_SMO_CAP_OVERLAY);

        std::int32_t gridSize = 1;
        if ((caps & SDVR_SMO_CAP_GRID) != 0) {
            // The smallest square layout that holds the capped camera count, up to 16: 1 camera
            // gives 1, 2 to 4 give 4, 5 to 9 give 9, and 10 or more give 16. A refused background
            // colour does not change it.
            gridSize = cameraCount > 9 ? 16 : cameraCount > 4 ? 9 : cameraCount > 1 ? 4 : 1;
            if (sdvr_err_t code = sdvr_set_smo_bkg_color(BoardIndex, n, 0x23, 0xD4, 0x72)) {
                LogMessage(LogError, "board %u set smo %u color error %s",
                           static_cast<unsigned>(BoardIndex), static_cast<unsigned>(n),
                           SdkErrorText(code));
            }
        }

        // Zero stands for a port without overlays, and the destructor skips such ports.
        sdvr_overlay_handle_t overlayHandle = 0;
        if ((caps & SDVR_SMO_CAP_OVERLAY) != 0) {
            if (sdvr_err_t code = sdvr_start_video_overlay(BoardIndex, n, 1, &overlayHandle)) {
                LogMessage(LogError, "board %u start overlay %u error %s",
                           static_cast<unsigned>(BoardIndex), static_cast<unsigned>(n),
                           SdkErrorText(code));
                // A refused start leaves no overlays on the port, whatever
                // the SDK left in the handle: the teardown must not stop it.
                overlayHandle = 0;
            }
        }

        // OutputBase grows by the port count, skipped ports included, so the number follows the
        // port: with a base of 4, port 2 is 6 even if port 1 could not be read.
        Outputs.add(new CCorvaneOutput(static_cast<std::uint8_t>(OutputBase + n), gridSize,
                                       attributes.width, attributes.height, overlayHandle,
                                       static_cast<std::uint8_t>(n)));
    }
}

CCorvaneBoard::~CCorvaneBoard() {
    if (!SdkOwned_) return;
    // Comes first because it switches the encoder of each input, which needs the Inputs list still
    // filled.
    SetRunning(false);
    for (int i = 0; i < Outputs.get_count(); ++i) {
        CCorvaneOutput* output = Outputs[i];
        if (output == nullptr || output->OverlayHandle == 0) continue;
        (void)sdvr_stop_video_overlay(output->OverlayHandle);
        // The output object lives on until Outputs is cleared, so the zero marks its overlays as
        // already stopped.
        output->OverlayHandle = 0;
    }
    // Inputs before outputs: an input's teardown takes its panes off the
    // ports while the outputs still exist.
    Sensors.clear();
    Relays.clear();
    Inputs.clear();
    Outputs.clear();
    // Last, since the steps above still make SDK calls for this board. A refusal is only logged;
    // the children are gone by then.
    if (sdvr_err_t code = sdvr_board_disconnect(BoardIndex)) {
        LogMessage(LogError, "board %u disconnect error %s", static_cast<unsigned>(BoardIndex),
                   SdkErrorText(code));
    }
}
