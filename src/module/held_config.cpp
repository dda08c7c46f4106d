#include "module/held_config.h"

#include <tinyxml.h>

#include <map>
#include <mutex>

#include "module/device_overlay.h"

namespace {

struct Held {
    bool Degraded = false;
    TiXmlElement Device{"Device"};
    bool HoldsAny = false;
};

std::mutex HeldLock;
// Board index -> what it holds.
std::map<std::uint8_t, Held>& Boards() {
    static std::map<std::uint8_t, Held> boards;
    return boards;
}

}  // namespace

void MarkBoardDegraded(std::uint8_t boardIndex) {
    std::lock_guard<std::mutex> lock(HeldLock);
    Boards()[boardIndex].Degraded = true;
}

void HoldDeviceConfig(std::uint8_t boardIndex, const TiXmlElement& device) {
    std::lock_guard<std::mutex> lock(HeldLock);
    Held& held = Boards()[boardIndex];
    OverlayDevice(held.Device, device, OverlayMode::Override);
    held.HoldsAny = true;
}

bool HoldsDeviceConfig(std::uint8_t boardIndex) {
    std::lock_guard<std::mutex> lock(HeldLock);
    auto held = Boards().find(boardIndex);
    return held != Boards().end() && held->second.HoldsAny;
}

std::unique_ptr<TiXmlElement> SavedDeviceElement(std::uint8_t boardIndex,
                                                 const TiXmlElement& described) {
    std::lock_guard<std::mutex> lock(HeldLock);
    auto held = Boards().find(boardIndex);
    if (held == Boards().end() || !held->second.HoldsAny) return nullptr;
    auto saved = std::make_unique<TiXmlElement>(described);
    OverlayDevice(*saved, held->second.Device,
                  held->second.Degraded ? OverlayMode::Override : OverlayMode::FillMissing);
    return saved;
}

void ClearHeldConfigs() {
    std::lock_guard<std::mutex> lock(HeldLock);
    Boards().clear();
}
