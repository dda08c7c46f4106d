// event_check.h - CheckEvent, decoding and checking of HostEvent records.
//
// Decoding and checking of the HostEvent records a module posts to the core.
//
// CheckEvent reads one 224-byte record by byte offset, checks it against the
// wire format (sizes, versions, kind, code, address, length, the bytes that
// must be zero, and for XML events the document's declaration and root), and
// returns what it found together with one readable reason per failed check.
// It keeps no state and takes no lock: the core's callback calls it from
// every thread the module posts on.
#ifndef CORVANE_HOST_CORE_EVENT_CHECK_H
#define CORVANE_HOST_CORE_EVENT_CHECK_H

#include "core/event_xml.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::host {

// The fields of a HostEvent, as read at their offsets.
struct EventView {
    std::uint32_t RecordSize = 0;
    std::uint32_t RecordVersion = 0;
    std::uint32_t Length = 0;
    const void* Data = nullptr;
    std::uint64_t Address = 0;
    std::uint64_t Kind = 0;
    std::uint64_t Code = 0;
    // PesBlock; meaningful for kinds 1 and 2 only.
    std::uint32_t PesRecordSize = 0;
    std::uint32_t PesRecordVersion = 0;
    std::uint64_t TimeSeconds = 0;
    std::uint16_t TimeMillis = 0;
    std::uint8_t FrameClass = 0;
    std::uint8_t FrameFlags = 0;
};

// REQUIRES: record points to at least 224 readable bytes.
EventView DecodeEvent(const void* record);

struct CheckedEvent {
    EventView View;
    // One reason per failed check; empty when the record is sound.
    std::vector<std::string> Failures;
    // The XML text (without the terminating NUL), set only for XML kinds
    // whose Data and Length agree.
    std::string_view Text;
    // Set when Text parsed.
    bool XmlParsed = false;
    XmlFacts Xml;
    bool Ok() const { return Failures.empty(); }
};

// REQUIRES: record points to at least 224 readable bytes. For XML kinds Data
// is read up to Length + 1 bytes or the first NUL, whichever comes first; a
// PES payload is never read.
CheckedEvent CheckEvent(const void* record);

// The parts of a PES Address: ModuleId, then the device number in bits 8-15
// and the channel code in bits 0-7.
inline unsigned AddressDevice(std::uint64_t address) {
    return static_cast<unsigned>((address >> 8) & 0xFF);
}
inline unsigned AddressChannelCode(std::uint64_t address) {
    return static_cast<unsigned>(address & 0xFF);
}
// Channel number from a channel code: bits 0-3 and bits 5-6 (bit 4 = audio).
inline unsigned ChannelCodeNumber(unsigned code) {
    return (code & 0x0F) | ((code >> 5) & 0x03) << 4;
}
inline bool ChannelCodeIsAudio(unsigned code) { return (code & 0x10) != 0; }

// "video frame", "heartbeat", ... or "kind N" for a value outside the set.
std::string KindName(std::uint64_t kind);

}  // namespace corvane::host

#endif  // CORVANE_HOST_CORE_EVENT_CHECK_H
