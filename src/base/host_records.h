// host_records.h - the fixed-layout records exchanged with the core.
//
// These are the wire format to the core: offsets, widths and values are
// binding to the byte (native little-endian order, 64-bit pointers). Bytes
// without a name are not read by the module in records it receives and are
// zero in records it builds. The static_asserts below pin every offset.
#ifndef CORVANE_BASE_HOST_RECORDS_H
#define CORVANE_BASE_HOST_RECORDS_H

#include <cstddef>
#include <cstdint>

// The module's address everywhere: ModuleInfo, XML and heartbeat events,
// the ID of its Devices elements, the base of every channel address.
inline constexpr std::uint64_t ModuleId = 0x270000;  // 2555904

struct HostEvent;

// The core's event function: called as callback(event, 0); 0 means accepted.
// The event and all it points to are valid only during the call.
using EventCallbackFn = std::int32_t (*)(const HostEvent* event, std::uint64_t reserved);

// HostEvent kinds.
inline constexpr std::uint64_t KindVideoFrame = 1;
inline constexpr std::uint64_t KindAudioFrame = 2;
inline constexpr std::uint64_t KindDeviceEvent = 4;
inline constexpr std::uint64_t KindHeartbeat = 32;
inline constexpr std::uint64_t KindLogMessage = 64;
inline constexpr std::uint64_t KindModuleDescription = 256;

// HostEvent codes.
inline constexpr std::uint64_t CodeXmlEvent = 0x1000010;
inline constexpr std::uint64_t CodeHeartbeat = 0x1000000;
inline constexpr std::uint64_t CodePesBase = 0x1000000;  // + frame code
inline constexpr std::uint64_t FrameCodeAudio = 128;     // PES frame code of audio frames

// HostMessage kinds and code bit.
inline constexpr std::uint64_t MessageKindHeartbeat = 32;
inline constexpr std::uint64_t MessageKindDeviceCommands = 4;
inline constexpr std::uint8_t MessageCodeXmlBit = 0x10;  // tested in the low byte only

// IoctlRequest codes.
inline constexpr std::uint32_t IoctlHeartbeatLoop = 1;
inline constexpr std::uint32_t IoctlConfigurationDelta = 2;

// The interface version the core must at least have.
inline constexpr std::int32_t MinimumCoreInterfaceVersion = 4;

// Handed to Load by the core, read only. The core's record may be longer;
// the module reads nothing past these fields.
struct CoreInfo {
    std::uint8_t Reserved0[4];
    std::int32_t InterfaceVersion;
    std::uint8_t Reserved8[8];
    EventCallbackFn EventCallback;
};
static_assert(offsetof(CoreInfo, InterfaceVersion) == 4);
static_assert(offsetof(CoreInfo, EventCallback) == 16);
static_assert(sizeof(CoreInfo) == 24);

// Handed to Load by the core and filled by the module when it accepts the
// core. The module writes the five named fields and no other byte: the core
// owns the rest. Packed, because the fields stand where the core put them;
// write them with memcpy at their offsets (FillModuleInfo does).
#pragma pack(push, 1)
struct ModuleInfo {
    std::uint8_t Reserved0[8];
    std::uint64_t ModuleId;  // = ::ModuleId
    std::uint8_t Reserved16[16];
    std::uint64_t Word32;  // = ModuleInfoWord32
    std::uint8_t Reserved40[16];
    std::uint64_t Word56;  // = ModuleInfoWord56
    std::uint8_t Reserved64[32];
    std::uint8_t Byte96;  // = 1
    std::uint8_t Reserved97[2];
    std::uint8_t Byte99;  // = 1
};
#pragma pack(pop)
static_assert(offsetof(ModuleInfo, ModuleId) == 8);
static_assert(offsetof(ModuleInfo, Word32) == 32);
static_assert(offsetof(ModuleInfo, Word56) == 56);
static_assert(offsetof(ModuleInfo, Byte96) == 96);
static_assert(offsetof(ModuleInfo, Byte99) == 99);
static_assert(sizeof(ModuleInfo) == 100);

// The two words differ from CodeXmlEvent and CodeHeartbeat only in the top
// byte (2 instead of 1). Their meaning is the core's.
inline constexpr std::uint64_t ModuleInfoWord32 = 0x2000010;
inline constexpr std::uint64_t ModuleInfoWord56 = 0x2000000;

// The frame block of PES events; zero in every other event.
struct PesBlock {
    std::uint32_t RecordSize;     // 168
    std::uint32_t RecordVersion;  // 1
    std::uint64_t Reserved8;
    std::uint64_t TimeSeconds;  // frame time, seconds since 1970-01-01 UTC
    std::uint16_t TimeMillis;   // 0..999
    std::uint8_t FrameClass;
    std::uint8_t FrameFlags;
    std::uint8_t Reserved28[140];
};
static_assert(offsetof(PesBlock, RecordVersion) == 4);
static_assert(offsetof(PesBlock, TimeSeconds) == 16);
static_assert(offsetof(PesBlock, TimeMillis) == 24);
static_assert(offsetof(PesBlock, FrameClass) == 26);
static_assert(offsetof(PesBlock, FrameFlags) == 27);
static_assert(sizeof(PesBlock) == 168);

inline constexpr std::uint32_t HostEventRecordSize = 224;
inline constexpr std::uint32_t PesBlockRecordSize = 168;
inline constexpr std::uint32_t RecordVersion1 = 1;

// Built by the module on the posting thread's stack and passed to the core.
struct HostEvent {
    std::uint32_t RecordSize;     // 224
    std::uint32_t RecordVersion;  // 1
    std::uint32_t Length;         // XML: text length without the NUL; PES: payload bytes
    std::uint32_t Reserved12;
    const void* Data;  // XML: NUL-terminated text; PES: payload; heartbeat: null
    std::uint64_t Address;
    std::uint64_t Reserved32;
    std::uint64_t Kind;
    std::uint64_t Code;
    PesBlock Pes;
};
static_assert(offsetof(HostEvent, RecordVersion) == 4);
static_assert(offsetof(HostEvent, Length) == 8);
static_assert(offsetof(HostEvent, Data) == 16);
static_assert(offsetof(HostEvent, Address) == 24);
static_assert(offsetof(HostEvent, Kind) == 40);
static_assert(offsetof(HostEvent, Code) == 48);
static_assert(offsetof(HostEvent, Pes) == 56);
static_assert(offsetof(HostEvent, Pes) + offsetof(PesBlock, TimeSeconds) == 72);
static_assert(offsetof(HostEvent, Pes) + offsetof(PesBlock, TimeMillis) == 80);
static_assert(offsetof(HostEvent, Pes) + offsetof(PesBlock, FrameClass) == 82);
static_assert(offsetof(HostEvent, Pes) + offsetof(PesBlock, FrameFlags) == 83);
static_assert(sizeof(HostEvent) == HostEventRecordSize);

// Handed to Write by the core, read only. Data need not be NUL-terminated.
struct HostMessage {
    std::uint8_t Reserved0[16];
    std::int32_t Length;
    std::uint32_t Reserved20;
    const void* Data;
    std::uint64_t Address;
    std::uint64_t Reserved40;
    std::uint64_t Kind;
    std::uint64_t Code;
};
static_assert(offsetof(HostMessage, Length) == 16);
static_assert(offsetof(HostMessage, Data) == 24);
static_assert(offsetof(HostMessage, Address) == 32);
static_assert(offsetof(HostMessage, Kind) == 48);
static_assert(offsetof(HostMessage, Code) == 56);
static_assert(sizeof(HostMessage) == 64);

// Handed to IOCTL by the core, read only. Data need not be NUL-terminated.
struct IoctlRequest {
    std::uint8_t Reserved0[8];
    std::uint32_t RequestCode;
    std::uint8_t Reserved12[12];
    std::uint32_t Length;
    std::uint32_t Reserved28;
    const void* Data;
};
static_assert(offsetof(IoctlRequest, RequestCode) == 8);
static_assert(offsetof(IoctlRequest, Length) == 24);
static_assert(offsetof(IoctlRequest, Data) == 32);
static_assert(sizeof(IoctlRequest) == 40);

#endif  // CORVANE_BASE_HOST_RECORDS_H
