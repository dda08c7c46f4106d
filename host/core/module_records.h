// module_records.h - the records between a DVR core and a device module, as the core sees them.
//
// The records exchanged between a DVR core and a device module, written from
// the core's side of the boundary. The reference core builds CoreInfo,
// ModuleInfo, HostMessage and IoctlRequest itself and reads every HostEvent
// it receives by byte offset, so that its checks stay an independent check of
// the module's wire format: nothing here is shared with the module's code.
//
// All records are little-endian with 64-bit pointers.
#ifndef CORVANE_HOST_CORE_MODULE_RECORDS_H
#define CORVANE_HOST_CORE_MODULE_RECORDS_H

#include <cstddef>
#include <cstdint>

namespace corvane::host {

inline constexpr std::uint64_t ModuleId = 0x270000;  // 2555904

// The core's event function: callback(event record, 0) -> 0 when accepted.
using EventCallbackFn = std::int32_t (*)(const void* event, std::uint64_t zero);

// Handed to Load; the module reads InterfaceVersion and the callback only.
struct CoreInfo {
    std::uint32_t Reserved0 = 0;
    std::int32_t InterfaceVersion = 0;
    std::uint64_t Reserved8 = 0;
    EventCallbackFn EventCallback = nullptr;
};
static_assert(sizeof(CoreInfo) == 24);
static_assert(offsetof(CoreInfo, InterfaceVersion) == 4);
static_assert(offsetof(CoreInfo, EventCallback) == 16);

// Handed to Load for the module to fill. The core lends a larger buffer than
// the module writes to, so that a write past the last field shows up as a
// changed byte.
namespace module_info {
inline constexpr std::size_t BufferSize = 256;
inline constexpr std::size_t ModuleIdOffset = 8;  // uint64, ModuleId
inline constexpr std::size_t Word32Offset = 32;   // uint64, 0x2000010
inline constexpr std::size_t Word56Offset = 56;   // uint64, 0x2000000
inline constexpr std::size_t Byte96Offset = 96;   // uint8, 1
inline constexpr std::size_t Byte99Offset = 99;   // uint8, 1
inline constexpr std::uint64_t Word32Value = 0x2000010;
inline constexpr std::uint64_t Word56Value = 0x2000000;
}  // namespace module_info

// Handed to Write: watchdog kicks and device commands.
struct HostMessage {
    std::uint64_t Reserved0 = 0;
    std::uint64_t Reserved8 = 0;
    std::int32_t Length = 0;
    std::uint32_t Reserved20 = 0;
    const void* Data = nullptr;
    std::uint64_t Address = 0;
    std::uint64_t Reserved40 = 0;
    std::uint64_t Kind = 0;
    std::uint64_t Code = 0;
};
static_assert(sizeof(HostMessage) == 64);
static_assert(offsetof(HostMessage, Length) == 16);
static_assert(offsetof(HostMessage, Data) == 24);
static_assert(offsetof(HostMessage, Address) == 32);
static_assert(offsetof(HostMessage, Kind) == 48);
static_assert(offsetof(HostMessage, Code) == 56);

inline constexpr std::uint64_t MessageKindCommand = 4;
inline constexpr std::uint64_t MessageKindWatchdog = 32;
inline constexpr std::uint64_t MessageCodeXml = 0x10;

// Handed to IOCTL: code 1 parks the caller in the heartbeat loop, code 2
// carries a configuration delta.
struct IoctlRequest {
    std::uint64_t Reserved0 = 0;
    std::uint32_t RequestCode = 0;
    std::uint32_t Reserved12 = 0;
    std::uint64_t Reserved16 = 0;
    std::uint32_t Length = 0;
    std::uint32_t Reserved28 = 0;
    const void* Data = nullptr;
};
static_assert(sizeof(IoctlRequest) == 40);
static_assert(offsetof(IoctlRequest, RequestCode) == 8);
static_assert(offsetof(IoctlRequest, Length) == 24);
static_assert(offsetof(IoctlRequest, Data) == 32);

inline constexpr std::uint32_t IoctlHeartbeatLoop = 1;
inline constexpr std::uint32_t IoctlConfigDelta = 2;

// HostEvent, as the module builds it: byte offsets of its fields. The core
// never casts the record to a structure; it reads each field at its offset.
namespace host_event {
inline constexpr std::size_t Size = 224;
inline constexpr std::size_t RecordSize = 0;     // uint32, 224
inline constexpr std::size_t RecordVersion = 4;  // uint32, 1
inline constexpr std::size_t Length = 8;         // uint32
inline constexpr std::size_t Data = 16;          // pointer
inline constexpr std::size_t Address = 24;       // uint64
inline constexpr std::size_t Kind = 40;          // uint64
inline constexpr std::size_t Code = 48;          // uint64
inline constexpr std::size_t PesBlock = 56;      // 168 bytes
// PesBlock fields, counted from the start of the HostEvent.
inline constexpr std::size_t PesRecordSize = 56;     // uint32, 168
inline constexpr std::size_t PesRecordVersion = 60;  // uint32, 1
inline constexpr std::size_t PesTimeSeconds = 72;    // uint64
inline constexpr std::size_t PesTimeMillis = 80;     // uint16, 0-999
inline constexpr std::size_t PesFrameClass = 82;     // uint8
inline constexpr std::size_t PesFrameFlags = 83;     // uint8
inline constexpr std::size_t PesBlockSize = 168;
}  // namespace host_event

// HostEvent Kind values.
inline constexpr std::uint64_t KindVideo = 1;
inline constexpr std::uint64_t KindAudio = 2;
inline constexpr std::uint64_t KindDevice = 4;
inline constexpr std::uint64_t KindHeartbeat = 32;
inline constexpr std::uint64_t KindLog = 64;
inline constexpr std::uint64_t KindDescription = 256;

// HostEvent Code values.
inline constexpr std::uint64_t CodeXml = 0x1000010;
inline constexpr std::uint64_t CodeHeartbeat = 0x1000000;
inline constexpr std::uint64_t CodePesBase = 0x1000000;  // + frame code

// PES frame codes.
inline constexpr std::uint64_t FrameCodePicture = 8;
inline constexpr std::uint64_t FrameCodeMpeg4 = 32;
inline constexpr std::uint64_t FrameCodeH264 = 64;
inline constexpr std::uint64_t FrameCodeAudio = 128;

}  // namespace corvane::host

#endif  // CORVANE_HOST_CORE_MODULE_RECORDS_H
