#include "module/bring_up.h"

#include <tinyxml.h>

#include <map>
#include <memory>
#include <string>

#include "base/log_message.h"
#include "base/posting.h"
#include "base/sdk_error.h"
#include "base/unix_time.h"
#include "board/corvane_board.h"
#include "module/board_access.h"
#include "module/board_callbacks.h"
#include "module/core_xml.h"
#include "module/held_config.h"
#include "module/module_config.h"
#include "module/module_state.h"
#include "module/registry.h"
#include "module/stream_callback.h"
#include "sdvr_sdk.h"
#include "xml/xml_document.h"
#include "xml/xml_file_store.h"

namespace {

struct Version3 {
    unsigned Major = 0;
    unsigned Minor = 0;
    unsigned Revision = 0;
    bool operator==(const Version3&) const = default;
};

// The checks of one board index before its board is made; false (logged)
// when the board is to be left out. pci is filled for the constructor.
bool CheckBoard(std::uint8_t index, const Version3& sdk, const TiXmlElement* root,
                PciAttributes& pci, BoardOptions& options) {
    const unsigned board = index;
    pci = PciAttributes{};
    if (sdvr_err_t code = sdvr_get_pci_attrib(index, &pci)) {
        LogMessage(LogError, "board %u get pci attributes error %s", board, SdkErrorText(code));
        return false;
    }

    std::uint8_t major = 0, minor = 0, revision = 0;
    std::uint32_t build = 0;
    if (sdvr_err_t code = sdvr_get_driver_version_ex(index, &major, &minor, &revision, &build)) {
        LogMessage(LogError, "board %u get driver version error %s", board, SdkErrorText(code));
        return false;
    }
    const Version3 driver{major, minor, revision};
    if (!(sdk == driver))
        LogMessage(LogAttention, "board %u sdk %u.%u.%u driver %u.%u.%u mismatch", board, sdk.Major,
                   sdk.Minor, sdk.Revision, driver.Major, driver.Minor, driver.Revision);

    options = ReadBoardOptions(root, index, pci);

    // Always called: the empty text keeps the firmware the board has.
    if (sdvr_err_t code = sdvr_upgrade_firmware(index, options.FirmwareFile.c_str())) {
        LogMessage(LogError, "board %u upgrade firmware error %s", board, SdkErrorText(code));
        return false;
    }

    FirmwareVersion firmware{};
    if (sdvr_err_t code = sdvr_get_firmware_version(index, &firmware)) {
        LogMessage(LogError, "board %u get firmware version error %s", board, SdkErrorText(code));
        return false;
    }
    const Version3 fw{firmware.major, firmware.minor, firmware.revision};
    if (!(driver == fw))
        LogMessage(LogAttention, "board %u driver %u.%u.%u f/w %u.%u.%u mismatch", board,
                   driver.Major, driver.Minor, driver.Revision, fw.Major, fw.Minor, fw.Revision);
    return true;
}

}  // namespace

void RegisterSdkCallbacks() {
    // A refused registration leaves the module without frames, signals or
    // alarm inputs for the whole run: it must not pass in silence.
    if (sdvr_err_t code = sdvr_set_signals_callback(&SignalsCallback))
        LogMessage(LogError, "set signals callback error %s", SdkErrorText(code));
    if (sdvr_err_t code = sdvr_set_stream_callback(&StreamCallback))
        LogMessage(LogError, "set stream callback error %s", SdkErrorText(code));
    if (sdvr_err_t code = sdvr_set_sensor_callback(&SensorCallback))
        LogMessage(LogError, "set sensor callback error %s", SdkErrorText(code));
}

void BringUpBoards() {
    // A missing or malformed file means defaults, without a message. The
    // document lives until every board is made: the boards' configuration
    // entries point into it.
    XmlDocument config;
    const TiXmlElement* root = nullptr;
    const std::string configPath = ConfigFilePath();
    if (config.LoadFile(configPath))
        root = config.RootElement();
    else
        (void)LogXmlRefusal(config, ("configuration file " + configPath).c_str());
    // Before any board exists, so that every board sees the final standard.
    if (root != nullptr) ApplyModuleSettings(*root);

    std::uint8_t major = 0, minor = 0, revision = 0, build = 0;
    (void)sdvr_get_sdk_version(&major, &minor, &revision, &build);
    const Version3 sdk{major, minor, revision};

    const std::uint32_t count = sdvr_get_board_count();
    ResizeBoardList(static_cast<int>(count));
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto index = static_cast<std::uint8_t>(i);
        PciAttributes pci{};
        BoardOptions options;
        if (!CheckBoard(index, sdk, root, pci, options)) continue;  // slot stays empty
        // The constructor connects the board and always yields one,
        // connected or not. It runs before the board is stored, so SDK
        // callbacks for this index find the slot empty until then.
        const std::uint64_t errorsBefore = ErrorsLoggedOnThisThread();
        auto board = std::make_unique<CCorvaneBoard>(index, options.Watchdog, options.D1,
                                                     options.Mpeg4, std::move(options.Name),
                                                     std::move(options.FirmwareFile), pci,
                                                     FindBoardConfigEntry(root, i));
        // Every failed step of the bring-up is logged; the resolution
        // utilities fail silently, with a zero.
        if (ErrorsLoggedOnThisThread() != errorsBefore || board->FrameRate == 0 ||
            board->Width == 0 || board->Height == 0)
            MarkBoardDegraded(index);
        StoreBoard(i, std::move(board));
    }
}

void RestoreDeviceRegistry() {
    // A missing registry is not reported: first start. One that is there
    // and cannot be read (the registry or its pending file) is renamed
    // aside before anything could save over it, and said so.
    XmlDocument registry;
    UnreadableFiles unreadable;
    unreadable.Stamp = std::string(pt::dttostring(pt::now(true), "%Y%m%dT%H%M%SZ"));
    unreadable.Keep = UnreadableRegistryCopies;
    const bool loaded = XmlFileStore::Load(registry, RegistryFileName, &unreadable);
    for (const UnreadableFiles::Copy& copy : unreadable.Copies) {
        if (!copy.To.empty())
            LogMessage(LogError, "registry %s unreadable (%s): kept as %s", copy.From.c_str(),
                       copy.Reason.c_str(), copy.To.c_str());
        else
            LogMessage(LogError, "registry %s unreadable (%s): not kept aside: %s",
                       copy.From.c_str(), copy.Reason.c_str(), copy.Error.c_str());
    }
    if (loaded) {
        if (const TiXmlElement* root = registry.RootElement()) UpdateDeviceRegistry(*root, true);
    } else if (unreadable.Copies.empty() || unreadable.Copies.back().From != RegistryFileName) {
        (void)LogXmlRefusal(registry, (std::string("registry ") + RegistryFileName).c_str());
    }
    AssignDeviceNumbers();
}

void ReportStartupDevices() {
    // Device number -> failed, in number order. A stored element of an
    // absent board overrides a present board's entry of the same number.
    std::map<std::uint32_t, bool> failed;
    {
        BoardListReadLock lock(WaitMode::UntilFree);
        const int boards = BoardCount();
        for (int i = 0; i < boards; ++i)
            if (const CCorvaneBoard* board = BoardAt(static_cast<std::uint32_t>(i)))
                failed[board->DeviceNumber.load()] = !board->Connected;
        const int slots = DeviceConfigList.get_count();
        for (int slot = 0; slot < slots; ++slot)
            if (DeviceConfigList[slot] != nullptr)
                failed[static_cast<std::uint32_t>(slot) + 1] = true;
    }
    // One time for the whole report. Posted outside the lock: nothing of a
    // board is used any more.
    const auto now = static_cast<std::int32_t>(UnixSecondsNow());
    for (const auto& [number, fail] : failed) {
        TiXmlElement device("Device");
        device.SetAttribute("Number", static_cast<int>(number));
        device.SetAttribute("Time", now);
        device.SetAttribute("Fail", fail ? 1 : 0);
        PostDeviceEvent(device);
    }
}
