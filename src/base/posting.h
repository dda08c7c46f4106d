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

class TiXmlDocument;
class TiXmlElement;

// Prints doc on one line (stream printing: no indent, no line breaks) and
// posts it: Length = text length without the NUL, Data = the NUL-terminated
// text, Address = ModuleId, Kind = kind, Code = 0x1000010.
// On a non-zero result: "corvane: xml event ret %d" on standard error.
void PostXmlEvent(const TiXmlDocument& doc, std::uint64_t kind);

// Posts one encoded frame. Kind 2 for frame code 128 (audio), else 1;
// Code = 0x1000000 + frame code; the PesBlock carries the time and the
// frame class and flags. data is passed as it lies (no copy).
// On a non-zero result: "corvane: pes event ret %d" on standard error.
void PostPesEvent(std::uint32_t length, const void* data, std::uint64_t address,
                  std::uint64_t frameCode, std::uint8_t frameClass, std::uint8_t frameFlags,
                  std::uint64_t seconds, std::uint16_t milliseconds);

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
