#include "module/registry.h"

#include <tinyxml.h>

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>

#include "base/host_records.h"
#include "base/log_message.h"
#include "base/posting.h"
#include "base/version_text.h"
#include "board/corvane_board.h"
#include "board/device_config.h"
#include "board/device_description.h"
#include "module/board_access.h"
#include "module/held_config.h"
#include "module/module_state.h"
#include "sdvr_sdk.h"
#include "xml/xml_document.h"
#include "xml/xml_file_store.h"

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

// ApplyDeviceConfig, and what a degraded board could not take held for the
// registry file: every element applied to a board is held (held_config.h),
// and a board that meets a failure while an element is applied (its stored
// one at start-up, or a delta of the core's) becomes degraded: the registry
// then keeps what was set, not what the board read back after refusing it.
void ApplyAndHold(CCorvaneBoard& board, const TiXmlElement& device, bool startup) {
    const std::uint64_t errorsBefore = ErrorsLoggedOnThisThread();
    ApplyDeviceConfig(board, device, startup);
    if (ErrorsLoggedOnThisThread() != errorsBefore) MarkBoardDegraded(board.BoardIndex);
    HoldDeviceConfig(board.BoardIndex, device);
}

}  // namespace

bool UpdateDeviceRegistry(const TiXmlElement& root, bool startup) {
    const TiXmlElement* devices = FindModuleDevices(root);
    if (devices == nullptr) return false;

    // Start-up: the numbers claimed so far by entries with a serial.
    std::bitset<MaxDeviceNumber + 1> claimed;

    for (const TiXmlElement* device = devices->FirstChildElement("Device"); device != nullptr;
         device = device->NextSiblingElement("Device")) {
        const int number = DeviceNumberOf(*device);
        if (number == 0) continue;

        if (startup) {
            // The attribute text is compared as it stands (same length, same
            // bytes); std::string keeps both lengths exact.
            if (const std::string* serial = device->Attribute(std::string("Serial"))) {
                // One number, one device: a second entry claiming a number
                // an earlier entry of this file claimed (a hand-edited or
                // merged file) would give two boards that number, or store a
                // device under the number of a present board. It is skipped,
                // and its board, left unnumbered, is numbered as a new one.
                if (claimed.test(static_cast<std::size_t>(number))) {
                    LogMessage(LogAttention,
                               "update device %d serial %s skipped: number already taken", number,
                               serial->c_str());
                    continue;
                }
                claimed.set(static_cast<std::size_t>(number));
                if (!ClaimBySerial(*serial, number))
                    StoreDeviceConfig(number - 1, std::unique_ptr<TiXmlNode>(device->Clone()));
            }
        }

        BoardListReadLock lock(WaitMode::UntilFree);
        if (CCorvaneBoard* board = FindBoardByDeviceNumber(static_cast<std::uint32_t>(number)))
            ApplyAndHold(*board, *device, startup);
        else
            LogMessage(LogAttention, "update device %d not found!!!", number);
    }
    return true;
}

namespace {

// The lowest DeviceConfigList slot holding a stored element, or -1.
int LowestStoredSlot() REQUIRES_SHARED(BoardListLock) {
    for (int slot = 0; slot < DeviceConfigList.get_count(); ++slot)
        if (DeviceConfigList[slot] != nullptr) return slot;
    return -1;
}

// The lowest device number that no board carries, or 0 when all are taken.
std::uint32_t LowestFreeNumber() REQUIRES_SHARED(BoardListLock) {
    std::bitset<MaxDeviceNumber + 1> taken;
    const int count = BoardCount();
    for (int i = 0; i < count; ++i)
        if (const CCorvaneBoard* board = BoardAt(static_cast<std::uint32_t>(i)))
            if (board->DeviceNumber.load() <= MaxDeviceNumber)
                taken.set(board->DeviceNumber.load());
    for (std::uint32_t n = MinDeviceNumber; n <= MaxDeviceNumber; ++n)
        if (!taken.test(n)) return n;
    return 0;
}

// Numbers the board at index when it has no number yet. Returns the
// DeviceConfigList slot whose stored element it took over (the caller
// empties it), or -1.
int NumberBoard(std::uint32_t index) {
    BoardListReadLock lock(WaitMode::UntilFree);
    CCorvaneBoard* board = BoardAt(index);
    if (board == nullptr || board->DeviceNumber.load() != 0) return -1;
    const int slot = LowestStoredSlot();
    if (slot < 0) {
        board->DeviceNumber.store(LowestFreeNumber());
        return -1;
    }
    board->DeviceNumber.store(static_cast<std::uint32_t>(slot + 1));
    if (const TiXmlElement* stored = DeviceConfigList[slot]->ToElement())
        ApplyAndHold(*board, *stored, true);
    return slot;
}

std::string SdkVersionText() {
    std::uint8_t major = 0, minor = 0, revision = 0;
    std::uint32_t build = 0;
    (void)sdvr_get_sdk_version_ex(&major, &minor, &revision, &build);
    return VersionText(major, minor, revision, build);
}

TiXmlElement DescribeModules() {
    TiXmlElement library("Library");
    library.SetAttribute("Name", "sdvr_sdk");
    library.SetAttribute("Filename", "sdvr_sdk_dll");
    library.SetAttribute("Version", SdkVersionText());
    TiXmlElement module("Module");
    module.SetAttribute("Name", "CorvanePI");
    module.SetAttribute("ID", static_cast<int>(ModuleId));
    module.SetAttribute("Version", ModuleVersion);
    module.InsertEndChild(library);
    TiXmlElement modules("Modules");
    modules.InsertEndChild(module);
    return modules;
}

// The module description document.
void BuildModuleDescription(XmlDocument& doc) REQUIRES_SHARED(BoardListLock) {
    doc.InsertEndChild(TiXmlDeclaration("", "", ""));
    auto* root = new TiXmlElement("Qvor");
    doc.LinkEndChild(root);
    root->SetAttribute("Delta", 0);

    auto* watchdogs = new TiXmlElement("Watchdogs");
    root->LinkEndChild(watchdogs);
    watchdogs->SetAttribute("ID", static_cast<int>(ModuleId));
    auto* devices = new TiXmlElement("Devices");
    root->LinkEndChild(devices);
    devices->SetAttribute("ID", static_cast<int>(ModuleId));

    const int count = BoardCount();
    for (int i = 0; i < count; ++i) {
        CCorvaneBoard* board = BoardAt(static_cast<std::uint32_t>(i));
        if (board == nullptr) continue;
        watchdogs->LinkEndChild(board->DescribeWatchdog().release());
        MutexLock boardLock(board->BoardLock);
        devices->LinkEndChild(DescribeDevice(*board).release());
    }
    // Copies: the stored elements stay in the list until a board takes them.
    for (int slot = 0; slot < DeviceConfigList.get_count(); ++slot)
        if (const TiXmlNode* stored = DeviceConfigList[slot]) devices->InsertEndChild(*stored);

    root->InsertEndChild(DescribeModules());
}

// The registry file's form of description: false (file untouched) when no
// board holds anything, the description is then saved as it is. Otherwise
// file becomes a copy of it in which each board's Device element has what
// the board holds laid over it (held_config.h). REQUIRES: the same
// BoardListReadLock under which description was built (its Device elements
// stand in board index order).
bool BuildRegistryFile(const XmlDocument& description, XmlDocument& file)
    REQUIRES_SHARED(BoardListLock) {
    bool anyHeld = false;
    const int count = BoardCount();
    for (int i = 0; i < count; ++i)
        if (const CCorvaneBoard* board = BoardAt(static_cast<std::uint32_t>(i)))
            anyHeld = anyHeld || HoldsDeviceConfig(board->BoardIndex);
    if (!anyHeld) return false;

    file = description;
    TiXmlElement* devices = file.RootElement()->FirstChildElement("Devices");
    TiXmlElement* device = devices->FirstChildElement("Device");
    for (int i = 0; i < count && device != nullptr; ++i) {
        const CCorvaneBoard* board = BoardAt(static_cast<std::uint32_t>(i));
        if (board == nullptr) continue;
        TiXmlElement* next = device->NextSiblingElement("Device");
        if (std::unique_ptr<TiXmlElement> saved = SavedDeviceElement(board->BoardIndex, *device))
            devices->ReplaceChild(device, *saved);
        device = next;
    }
    return true;
}

}  // namespace

void AssignDeviceNumbers() {
    for (std::uint32_t index = 0;; ++index) {
        {
            BoardListReadLock lock(WaitMode::UntilFree);
            if (index >= static_cast<std::uint32_t>(BoardCount())) return;
        }
        const int taken = NumberBoard(index);
        // Emptied outside the read lock: StoreDeviceConfig is a writer.
        if (taken >= 0) StoreDeviceConfig(taken, nullptr);
    }
}

void PublishModuleDescription() {
    // One shared hold from the first description to the last SetRunning:
    // the document, the file and the started boards all show one list.
    // (The delta path already holds it; shared holds nest.)
    BoardListReadLock lock(WaitMode::UntilFree);
    XmlDocument doc;
    BuildModuleDescription(doc);
    // A failed save leaves the previous file (or its pending file) in place;
    // the core gets the description either way. It is logged with the
    // system's reason: until a save succeeds again, nothing the core
    // configures survives a restart.
    // What a degraded board could not read back or apply is saved as it was
    // stored, so that a later healthy start applies it again; the core is
    // sent what the boards have now.
    XmlDocument file;
    XmlDocument& saved = BuildRegistryFile(doc, file) ? file : doc;
    if (!XmlFileStore::Save(saved, RegistryFileName))
        LogMessage(LogError, "registry %s not saved: %s", RegistryFileName, saved.ErrorDesc());
    PostXmlEvent(doc, KindModuleDescription);
    ForEachBoard([](CCorvaneBoard& board) {
        MutexLock boardLock(board.BoardLock);
        board.SetRunning(true);
    });
}
