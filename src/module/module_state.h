// module_state.h - the module-wide lists of the top of the module: the
// boards and the stored Device elements of absent boards. One instance per
// loaded module: the lists are constructed (empty, owning) when the shared
// object is loaded and destroyed when it is unloaded. The flags that every
// layer reads (EventCallback, ClosingFlag, DefaultVideoStandard) are
// base/module_flags.h.
//
// BoardList and DeviceConfigList are guarded by the BoardList lock; reach
// them only through board_access.h, never directly from a thread other than
// the one running Open or Close.
#ifndef CORVANE_MODULE_MODULE_STATE_H
#define CORVANE_MODULE_MODULE_STATE_H

#include "base/lock_order.h"
#include "base/module_flags.h"
#include "ptypes.h"

class CCorvaneBoard;
class TiXmlElement;
class TiXmlNode;

// Slot i belongs to SDK board index i; a board that failed bring-up leaves
// its slot empty, so every user skips empty slots.
extern pt::tobjlist<CCorvaneBoard> BoardList GUARDED_BY(BoardListLock);

// 255 slots after Open; slot n - 1 may hold a copy of the stored Device
// element of device n whose board is not present.
extern pt::tobjlist<TiXmlNode> DeviceConfigList GUARDED_BY(BoardListLock);
inline constexpr int DeviceConfigSlots = 255;

// Device numbers the core uses run from 1 to 255.
inline constexpr int MinDeviceNumber = 1;
inline constexpr int MaxDeviceNumber = 255;

// The device number a Device element of the core's XML names: its integer
// "Number" attribute when that is 1 to 255, else 0 (the element is to be
// passed over).
int DeviceNumberOf(const TiXmlElement& device);

#endif  // CORVANE_MODULE_MODULE_STATE_H
