// exports.h - the six entry points of CorvanePI.so, the only symbols the
// core calls (see docs/module-interface.md for the contract).
//
// Calling order: Load, Open, then Write and IOCTL from any core thread at
// any time (one thread parked in IOCTL code 1), then Close, then Unload.
// Only Load returns anything but 0 (-1 for a core that is too old).
#ifndef CORVANE_MODULE_EXPORTS_H
#define CORVANE_MODULE_EXPORTS_H

#include <cstdint>

#include "base/host_records.h"

#define CORVANE_EXPORT __attribute__((visibility("default")))

extern "C" {
CORVANE_EXPORT std::int32_t Load(const CoreInfo* core, ModuleInfo* info);
CORVANE_EXPORT std::int32_t Unload(void);
CORVANE_EXPORT std::int32_t Open(void);
CORVANE_EXPORT std::int32_t Close(void);
CORVANE_EXPORT std::int32_t Write(const HostMessage* message);
CORVANE_EXPORT std::int32_t IOCTL(const IoctlRequest* request);
}

#endif  // CORVANE_MODULE_EXPORTS_H
