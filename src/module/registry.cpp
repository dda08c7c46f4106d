#include "module/registry.h"

#include <tinyxml.h>

#include <memory>
#include <string>

#include "board/corvane_board.h"
#include "channel/device_config.h"
#include "module/board_access.h"
#include "module/host_records.h"
#include "module/log_message.h"
#include "module/module_state.h"

namespace {

const TiXmlElement* FindModuleDevices(const TiXmlElement& root) {
    for (const TiXmlElement* devices = root.FirstChildElement("Devices"); devices != nullptr;
         devices = devices->NextSiblingElement("Devices")) {
        int id = 0;
        if (devices->QueryIntAttribute("ID", &id) == TIXML_SUCCESS &&
            id == static_cast<int>(ModuleId))
            return devices;
    }
    return nullptr;
}

// Start-up only: the first unnumbered board whose serial text equals
// serial takes number. Returns false when no board matches.
bool ClaimBySerial(const std::string& serial, int number) {
    BoardListReadLock lock(WaitMode::UntilFree);
    const int count = BoardCount();
    for (int i = 0; i < count; ++i) {
        CCorvaneBoard* board = BoardAt(static_cast<std::uint32_t>(i));
        if (board == nullptr || board->DeviceNumber.load() != 0 || board->Serial != serial)
            continue;
        board->DeviceNumber.store(static_cast<std::uint32_t>(number));
        return true;
    }
    return false;
}

}  // namespace

bool UpdateDeviceRegistry(const TiXmlElement& root, bool startup) {
    const TiXmlElement* devices = FindModuleDevices(root);
    if (devices == nullptr) return false;

    for (const TiXmlElement* device = devices->FirstChildElement("Device"); device != nullptr;
         device = device->NextSiblingElement("Device")) {
        int number = 0;
        if (device->QueryIntAttribute("Number", &number) != TIXML_SUCCESS ||
            number < MinDeviceNumber || number > MaxDeviceNumber)
            continue;

        if (startup) {
            // The attribute text is compared as it stands (same length, same
            // bytes); std::string keeps both lengths exact.
            if (const std::string* serial = device->Attribute(std::string("Serial"))) {
                if (!ClaimBySerial(*serial, number))
                    StoreDeviceConfig(number - 1, std::unique_ptr<TiXmlNode>(device->Clone()));
            }
        }

        BoardListReadLock lock(WaitMode::UntilFree);
        if (CCorvaneBoard* board = FindBoardByDeviceNumber(static_cast<std::uint32_t>(number)))
            ApplyDeviceConfig(*board, *device, startup);
        else
            LogMessage(LogAttention, "update device %d not found!!!", number);
    }
    return true;
}

void AssignDeviceNumbers() {
    // Hand-off: filled with the start-up numbering (lowest stored element
    // of DeviceConfigList first, then the lowest free number) by the
    // registry's bring-up work.
}

void PublishModuleDescription() {
    // Hand-off: filled when DescribeWatchdog, DescribeDevice, the file store
    // and the SDK version call exist: build the description (Watchdogs,
    // Devices with the stored elements of DeviceConfigList, Modules), save
    // it as "CorvanePI.xml", post it with kind 256, SetRunning(true) on
    // every board.
}
