// module_state.h - the module-wide state that every part of the module
// shares. One instance per loaded module: the lists are constructed (empty,
// owning) when the shared object is loaded and destroyed when it is
// unloaded.
//
// BoardList and DeviceConfigList are guarded by the BoardList lock; reach
// them only through board_access.h, never directly from a thread other than
// the one running Open or Close.
#ifndef CORVANE_MODULE_MODULE_STATE_H
#define CORVANE_MODULE_MODULE_STATE_H

#include <atomic>
#include <cstdint>

#include "module/host_records.h"
#include "ptypes.h"

class CCorvaneBoard;
class TiXmlNode;

// The core's event function, stored by Load before anything else and never
// cleared. Atomic because the SDK's threads and the core's threads read it
// while a (test) core may load the module again.
extern std::atomic<EventCallbackFn> EventCallback;

// Set by Close, never reset: a closed module stays closed. Polled without a
// lock by the heartbeat loop, Write's watchdog routing, the stream delivery
// and the callbacks' way into BoardList, all of which stop once it is set.
extern std::atomic<bool> ClosingFlag;

// The module-wide video standard family: PAL when the module is loaded;
// Open sets NTSC when the configuration file asks for it, before any board
// is created, and it is never set back. Written and read on Open's thread.
enum class VideoStandard : std::uint8_t { PAL, NTSC };
extern VideoStandard DefaultVideoStandard;

// Slot i belongs to SDK board index i; a board that failed bring-up leaves
// its slot empty, so every user skips empty slots.
extern pt::tobjlist<CCorvaneBoard> BoardList;

// 255 slots after Open; slot n - 1 may hold a copy of the stored Device
// element of device n whose board is not present.
extern pt::tobjlist<TiXmlNode> DeviceConfigList;
inline constexpr int DeviceConfigSlots = 255;

// Device numbers the core uses run from 1 to 255.
inline constexpr int MinDeviceNumber = 1;
inline constexpr int MaxDeviceNumber = 255;

#endif  // CORVANE_MODULE_MODULE_STATE_H
