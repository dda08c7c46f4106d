// posting.h - the four ways the module sends events to the core, and the
// heartbeat.
//
// Each builds its HostEvent on the calling thread's stack (all bytes past
// the record header zero), calls EventCallback once, never retries, and
// writes a non-zero result to standard error only. They keep no state and
// take no lock: the core's callback is entered concurrently from the core's
// threads and the SDK's threads. The event and its text live only until
// the posting returns.
#ifndef CORVANE_BASE_POSTING_H
#define CORVANE_BASE_POSTING_H

#include <cstdint>
#include <cstring>

#include "base/host_records.h"
#include "base/module_flags.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

class TiXmlDocument;
class TiXmlElement;

// Prints doc on one line (stream printing: no indent, no line breaks) and
// posts it: Length = text length without the NUL, Data = the NUL-terminated
// text, Address = ModuleId, Kind = kind, Code = 0x1000010.
// On a non-zero result: "corvane: xml event ret %d" on standard error.
void PostXmlEvent(const TiXmlDocument& doc, std::uint64_t kind);

namespace posting_detail {

// Writes the PES record: every field, every reserved byte zero. Each byte
// is written once, with no pass that clears the record first.
inline void FillPesEvent(HostEvent& event, std::uint32_t length, const void* data,
                         std::uint64_t address, std::uint64_t frameCode, std::uint8_t frameClass,
                         std::uint8_t frameFlags, std::uint64_t seconds,
                         std::uint16_t milliseconds) {
    // The reserved tail of the PesBlock from byte 96 of the record on: eight
    // 16-byte lines of zero. Written as separate stores, because the
    // compiler turns a loop or a memset of this size into a string
    // instruction that costs more than the rest of the posting.
    static_assert(sizeof(HostEvent) == 224);
#if defined(__SSE2__)
    auto* lines = reinterpret_cast<__m128i*>(&event);
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(lines + 6, zero);
    _mm_storeu_si128(lines + 7, zero);
    _mm_storeu_si128(lines + 8, zero);
    _mm_storeu_si128(lines + 9, zero);
    _mm_storeu_si128(lines + 10, zero);
    _mm_storeu_si128(lines + 11, zero);
    _mm_storeu_si128(lines + 12, zero);
    _mm_storeu_si128(lines + 13, zero);
#else
    std::memset(reinterpret_cast<unsigned char*>(&event) + 96, 0, sizeof(HostEvent) - 96);
#endif
    event.RecordSize = HostEventRecordSize;
    event.RecordVersion = RecordVersion1;
    event.Length = length;
    event.Reserved12 = 0;
    event.Data = data;
    event.Address = address;
    event.Reserved32 = 0;
    event.Kind = frameCode == FrameCodeAudio ? KindAudioFrame : KindVideoFrame;
    event.Code = CodePesBase + frameCode;
    event.Pes.RecordSize = PesBlockRecordSize;
    event.Pes.RecordVersion = RecordVersion1;
    event.Pes.Reserved8 = 0;
    event.Pes.TimeSeconds = seconds;
    event.Pes.TimeMillis = milliseconds;
    event.Pes.FrameClass = frameClass;
    event.Pes.FrameFlags = frameFlags;
    // Bytes 84 to 95: the head of the reserved tail, before the lines above.
    std::memset(event.Pes.Reserved28, 0, 96 - 84);
}

// A non-zero answer of the core to a PES event, on standard error.
void ReportPesRefused(std::int32_t ret);

}  // namespace posting_detail

// Posts one encoded frame. Kind 2 for frame code 128 (audio), else 1;
// Code = 0x1000000 + frame code; the PesBlock carries the time and the
// frame class and flags. data is passed as it lies (no copy).
// On a non-zero result: "corvane: pes event ret %d" on standard error.
// Inline: every encoded frame is posted here.
inline void PostPesEvent(std::uint32_t length, const void* data, std::uint64_t address,
                         std::uint64_t frameCode, std::uint8_t frameClass, std::uint8_t frameFlags,
                         std::uint64_t seconds, std::uint16_t milliseconds) {
    const EventCallbackFn callback = EventCallback.load(std::memory_order_acquire);
    if (callback == nullptr) return;  // a core that gave no callback receives nothing
    // On a 64-byte line of its own: stores split across lines cost more.
    alignas(64) HostEvent event;
    posting_detail::FillPesEvent(event, length, data, address, frameCode, frameClass, frameFlags,
                                 seconds, milliseconds);
    const std::int32_t ret = callback(&event, 0);
    if (ret != 0) posting_detail::ReportPesRefused(ret);
}

// Posts element wrapped as: empty declaration, Qvor > Devices ID=2555904 >
// copy of element; kind 4. The caller keeps element.
void PostDeviceEvent(const TiXmlElement& element);

// Posts element wrapped first in Device Number=number, through
// PostDeviceEvent.
void PostDeviceElement(std::uint32_t number, const TiXmlElement& element);

// Posts the heartbeat: Address = ModuleId, Kind 32, Code 0x1000000, no data.
// On a non-zero result: "corvane: watch dog event ret %d" on standard error.
void PostHeartbeatEvent();

#endif  // CORVANE_BASE_POSTING_H
