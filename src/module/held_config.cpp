/*
 * Keeps one record per board index under a single mutex: the overlaid Device element, whether
 * anything was laid on it, and whether the board is degraded. The records build up through the run
 * and are merged with a fresh description only when a registry element is asked for.
 */
#include "module/held_config.h"

#include <tinyxml.h>

#include <map>

#include "module/device_overlay.h"
#include "port/mutex.h"

namespace {

struct Held {
    bool Degraded = false;
    TiXmlElement Device{"Device"};
    // Needed because marking a board degraded also creates its entry, with an empty Device that
    // must not count as held configuration.
    bool HoldsAny = false;
};

// A leaf: taken under any other lock of the module, nothing taken under it.
Mutex HeldLock;
// Board index -> what it holds.
std::map<std::uint8_t, Held> HeldBoards GUARDED_BY(HeldLock);

}  // namespace

void MarkBoardDegraded(std::uint8_t boardIndex) {
    MutexLock lock(HeldLock);
    HeldBoards[boardIndex].Degraded = true;
}

void HoldDeviceConfig(std::uint8_t boardIndex, const TiXmlElement& device) {
    MutexLock lock(HeldLock);
    Held& held = HeldBoards[boardIndex];
    OverlayDevice(held.Device, device, OverlayMode::Override);
    held.HoldsAny = true;
}

bool HoldsDeviceConfig(std::uint8_t boardIndex) {
    MutexLock lock(HeldLock);
    auto held = HeldBoards.find(boardIndex);
    return held != HeldBoards.end() && held->second.HoldsAny;
}

std::unique_ptr<TiXmlElement> SavedDeviceElement(std::uint8_t boardIndex,
                                                 const TiXmlElement& described) {
    MutexLock lock(HeldLock);
    auto held = HeldBoards.find(boardIndex);
    if (held == HeldBoards.end() || !held->second.HoldsAny) return nullptr;
    auto saved = std::make_unique<TiXmlElement>(described);
    // With A="1" described and A="2" B="3" held, a degraded board saves A="2" B="3", any other
    // A="1" B="3".
    OverlayDevice(*saved, held->second.Device,
                  held->second.Degraded ? OverlayMode::Override : OverlayMode::FillMissing);
    return saved;
}

void ClearHeldConfigs() {
    MutexLock lock(HeldLock);
    HeldBoards.clear();
}
