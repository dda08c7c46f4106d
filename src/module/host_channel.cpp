#include "module/host_channel.h"

#include <cstdint>

#include "base/host_records.h"
#include "base/log_message.h"
#include "base/posting.h"
#include "board/corvane_board.h"
#include "board/device_command.h"
#include "module/board_access.h"
#include "module/core_xml.h"
#include "module/module_state.h"
#include "module/registry.h"
#include "ptypes.h"

void KickAllBoards() {
    // The lock is taken per slot, so that Close waits for one kick at most.
    for (std::uint32_t index = 0;; ++index) {
        if (ClosingFlag.load(std::memory_order_acquire)) return;
        BoardListReadLock lock(WaitMode::UntilFree);
        if (index >= static_cast<std::uint32_t>(BoardCount())) return;
        if (CCorvaneBoard* board = BoardAt(index)) board->KickWatchdog(true);
    }
}

void RouteDeviceCommands(const void* data, std::size_t length) {
    CoreXmlDocument doc;
    const TiXmlElement* root = ParseCoreXml(doc, data, length, "device commands");
    if (root == nullptr) return;

    // One shared hold for the whole message: the boards it names stay alive
    // while their commands (and the events they post) run.
    BoardListReadLock lock(WaitMode::UntilFree);
    for (const TiXmlElement* devices = root->FirstChildElement("Devices"); devices != nullptr;
         devices = devices->NextSiblingElement("Devices")) {
        int id = 0;
        if (devices->QueryIntAttribute("ID", &id) != TIXML_SUCCESS ||
            id != static_cast<int>(ModuleId))
            continue;
        for (const TiXmlElement* device = devices->FirstChildElement("Device"); device != nullptr;
             device = device->NextSiblingElement("Device")) {
            const int number = DeviceNumberOf(*device);
            if (number == 0) continue;
            if (CCorvaneBoard* board = FindBoardByDeviceNumber(static_cast<std::uint32_t>(number)))
                DeviceCommand(*board, *device);
            else
                LogMessage(LogAttention, "alarm device %d not found!!!", number);
        }
    }
}

void HeartbeatLoop() {
    for (;;) {
        if (ClosingFlag.load(std::memory_order_acquire)) return;
        pt::psleep(1000);
        PostHeartbeatEvent();
    }
}

void ApplyConfigurationDelta(const void* data, std::size_t length) {
    if (data == nullptr || length == 0) return;
    CoreXmlDocument doc;
    const TiXmlElement* root = ParseCoreXml(doc, data, length, "configuration delta");
    if (root == nullptr) return;
    int delta = 0;
    if (root->QueryIntAttribute("Delta", &delta) != TIXML_SUCCESS || delta == 0) return;

    // Held across both steps, so that Close cannot empty the lists between
    // them; checked after taking it, so that a delta arriving after Close
    // does not save a description without its boards over the registry file.
    BoardListReadLock lock(WaitMode::UntilFree);
    if (ClosingFlag.load(std::memory_order_acquire)) return;
    if (UpdateDeviceRegistry(*root, false)) PublishModuleDescription();
}
