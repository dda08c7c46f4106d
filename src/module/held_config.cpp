#include "module/held_config.h"

#include <tinyxml.h>

#include <map>
#include <mutex>

#include "module/device_overlay.h"

namespace {

std::mutex HeldLock;
// Board index -> what it holds; a degraded board has an entry.
std::map<std::uint8_t, TiXmlElement>& Held() {
    static std::map<std::uint8_t, TiXmlElement> held;
    return held;
}

}  // namespace

void MarkBoardDegraded(std::uint8_t boardIndex) {
    std::lock_guard<std::mutex> lock(HeldLock);
    Held().try_emplace(boardIndex, "Device");
}

bool IsBoardDegraded(std::uint8_t boardIndex) {
    std::lock_guard<std::mutex> lock(HeldLock);
    return Held().count(boardIndex) != 0;
}

void HoldDeviceConfig(std::uint8_t boardIndex, const TiXmlElement& device) {
    std::lock_guard<std::mutex> lock(HeldLock);
    auto held = Held().find(boardIndex);
    if (held != Held().end()) OverlayDevice(held->second, device, false);
}

std::unique_ptr<TiXmlElement> SavedDeviceElement(std::uint8_t boardIndex,
                                                 const TiXmlElement& described) {
    std::lock_guard<std::mutex> lock(HeldLock);
    auto held = Held().find(boardIndex);
    if (held == Held().end()) return nullptr;
    auto saved = std::make_unique<TiXmlElement>(described);
    OverlayDevice(*saved, held->second, true);
    return saved;
}

void ClearHeldConfigs() {
    std::lock_guard<std::mutex> lock(HeldLock);
    Held().clear();
}
