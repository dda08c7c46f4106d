// module_info_check.h - the check of the ModuleInfo that Load fills.
//
// The ModuleInfo buffer the core lends to Load: filled with a pattern before
// the call, checked after it. When the module accepts the core it writes
// exactly five fields (ModuleId at 8, 0x2000010 at 32, 0x2000000 at 56, the
// byte 1 at 96 and at 99) and leaves every other byte as it was; when it
// refuses the core it writes nothing.
#ifndef CORVANE_HOST_EVENTS_MODULE_INFO_CHECK_H
#define CORVANE_HOST_EVENTS_MODULE_INFO_CHECK_H

#include "core/module_records.h"

#include <array>
#include <string>
#include <vector>

namespace corvane::host {

using ModuleInfoBuffer = std::array<unsigned char, module_info::BufferSize>;

// The byte the pattern holds at offset i. Every pattern byte has its top bit
// set, so none of them equals a byte of the five values the module writes.
unsigned char ModuleInfoPatternByte(std::size_t offset);

ModuleInfoBuffer PatternedModuleInfo();

// One reason per field that is wrong and per range of bytes outside the five
// fields that changed. accepted: Load returned 0 (fields must be written);
// otherwise the whole buffer must still hold the pattern.
std::vector<std::string> CheckModuleInfo(const ModuleInfoBuffer& info, bool accepted);

}  // namespace corvane::host

#endif  // CORVANE_HOST_EVENTS_MODULE_INFO_CHECK_H
