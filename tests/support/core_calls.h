// core_calls.h - the module's entry points called the way a core calls
// them, for tests that link the module: Load as an interface-4 core whose
// events go to the EventRecorder, device commands and watchdog kicks
// through Write, configuration deltas through IOCTL code 2.
// Each checks that the entry point answered as it must (0).
#ifndef CORVANE_TESTS_SUPPORT_CORE_CALLS_H
#define CORVANE_TESTS_SUPPORT_CORE_CALLS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "base/host_records.h"
#include "event_recorder.h"
#include "module/exports.h"

namespace corvane_test {

// Load with interface version 4 and EventRecorder::Callback; true when Load
// accepted the core.
inline bool LoadAsCore() {
    CoreInfo core;
    std::memset(&core, 0, sizeof core);
    core.InterfaceVersion = 4;
    core.EventCallback = &EventRecorder::Callback;
    ModuleInfo info;
    std::memset(&info, 0, sizeof info);
    return Load(&core, &info) == 0;
}

// A device-command message (Kind 4, the XML bit in Code) carrying text, sent
// to `address` (any address but the module's own).
inline void WriteCommands(const std::string& text, std::uint64_t address = ModuleId + 0x0100) {
    HostMessage message;
    std::memset(&message, 0, sizeof message);
    message.Address = address;
    message.Kind = MessageKindDeviceCommands;
    message.Code = CodeXmlEvent;
    message.Data = text.data();
    message.Length = static_cast<std::int32_t>(text.size());
    EXPECT_EQ(Write(&message), 0);
}

// The core's watchdog message: every board kicked and served once.
inline void WriteKick() {
    HostMessage message;
    std::memset(&message, 0, sizeof message);
    message.Address = ModuleId;
    message.Kind = MessageKindHeartbeat;
    EXPECT_EQ(Write(&message), 0);
}

// A configuration delta (IOCTL code 2) carrying text.
inline void IoctlDelta(const std::string& text) {
    IoctlRequest request;
    std::memset(&request, 0, sizeof request);
    request.RequestCode = 2;
    request.Data = text.data();
    request.Length = static_cast<std::uint32_t>(text.size());
    EXPECT_EQ(IOCTL(&request), 0);
}

}  // namespace corvane_test

#endif  // CORVANE_TESTS_SUPPORT_CORE_CALLS_H
