// module_flags.h - the module-wide flags every layer reads: the core's event
// function, the closing flag and the video standard family. One instance per
// loaded module. (The board lists, which only the top of the module reaches,
// are module/module_state.h.)
#ifndef CORVANE_BASE_MODULE_FLAGS_H
#define CORVANE_BASE_MODULE_FLAGS_H

#include <atomic>
#include <cstdint>

#include "base/host_records.h"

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

#endif  // CORVANE_BASE_MODULE_FLAGS_H
