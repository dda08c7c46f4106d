/*
 * Maps the core's C calls onto the module's steps and keeps their order. Load stores the event
 * callback and starts the SDK; Open then fills the boards and the registry that Write and IOCTL
 * work on. Close raises the closing flag that the heartbeat, kick and delta paths poll, and Unload
 * shuts the SDK down. SDK errors are logged and not passed back to the core.
 */
#include "module/exports.h"

#include <cstddef>
#include <cstring>

#include "base/log_message.h"
#include "base/sdk_error.h"
#include "module/board_access.h"
#include "module/bring_up.h"
#include "module/host_channel.h"
#include "module/module_state.h"
#include "module/registry.h"
#include "sdvr_sdk.h"

namespace {

// Copies exactly sizeof(T) bytes, so T must be named at the call to fix the width written; memcpy
// makes no demand on the alignment of info + offset.
template <class T>
void PutAt(ModuleInfo* info, std::size_t offset, T value) {
    std::memcpy(reinterpret_cast<unsigned char*>(info) + offset, &value, sizeof value);
}

// Writes the five fields and no other byte of the core's record.
void FillModuleInfo(ModuleInfo* info) {
    PutAt<std::uint64_t>(info, offsetof(ModuleInfo, ModuleId), ModuleId);
    PutAt<std::uint64_t>(info, offsetof(ModuleInfo, Word32), ModuleInfoWord32);
    PutAt<std::uint64_t>(info, offsetof(ModuleInfo, Word56), ModuleInfoWord56);
    PutAt<std::uint8_t>(info, offsetof(ModuleInfo, Byte96), 1);
    PutAt<std::uint8_t>(info, offsetof(ModuleInfo, Byte99), 1);
}

}  // namespace

extern "C" {

std::int32_t Load(const CoreInfo* core, ModuleInfo* info) {
    if (core == nullptr) return -1;  // no core record: nothing to check against
    // Stored ahead of the version check, so the callback stays set even when Load then returns -1.
    EventCallback.store(core->EventCallback, std::memory_order_release);
    if (core->InterfaceVersion < MinimumCoreInterfaceVersion) {
        LogMessage(LogError, "corvane: insuffucient core version");
        return -1;
    }
    if (info != nullptr) FillModuleInfo(info);
    const sdvr_err_t code = sdvr_sdk_init();
    // A failed start still yields 0, so the core sees a successful load.
    if (code != SDVR_ERR_NONE) LogMessage(LogError, "sdk init error %s", SdkErrorText(code));
    return 0;
}

std::int32_t Unload(void) {
    const sdvr_err_t code = sdvr_sdk_close();
    if (code != SDVR_ERR_NONE) LogMessage(LogError, "sdk close error %s", SdkErrorText(code));
    return 0;
}

std::int32_t Open(void) {
    RegisterSdkCallbacks();
    BringUpBoards();
    ResizeDeviceConfigList(DeviceConfigSlots);
    RestoreDeviceRegistry();
    PublishModuleDescription();
    // Comes last because it reports by device number, and RestoreDeviceRegistry is the step that
    // assigns those.
    ReportStartupDevices();
    return 0;
}

std::int32_t Close(void) {
    // Set before the lists are closed: a delta that gets the read lock afterwards sees the flag
    // and saves nothing.
    ClosingFlag.store(true, std::memory_order_release);
    CloseBoardLists();
    return 0;
}

std::int32_t Write(const HostMessage* message) {
    if (message == nullptr) return 0;
    // A message addressed to the module itself ends here, whatever its kind; device commands get
    // past this only with another address.
    if (message->Address == ModuleId) {
        if (message->Kind == MessageKindHeartbeat) KickAllBoards();
        return 0;
    }
    // Length is tested while still signed, since a negative value cast to size_t would become a
    // huge length.
    if (message->Kind != MessageKindDeviceCommands ||
        (static_cast<std::uint8_t>(message->Code) & MessageCodeXmlBit) == 0 ||
        message->Data == nullptr || message->Length <= 0)
        return 0;
    RouteDeviceCommands(message->Data, static_cast<std::size_t>(message->Length));
    return 0;
}

std::int32_t IOCTL(const IoctlRequest* request) {
    if (request == nullptr) return 0;
    switch (request->RequestCode) {
    case IoctlHeartbeatLoop:
        HeartbeatLoop();
        break;
    case IoctlConfigurationDelta:
        ApplyConfigurationDelta(request->Data, request->Length);
        break;
    default:
        break;
    }
    return 0;
}

}  // extern "C"
