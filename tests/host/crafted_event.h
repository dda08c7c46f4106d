// crafted_event.h - crafted HostEvent records for the core's checks.
//
// Crafted HostEvent records for feeding the reference core's checker. The
// fields are written at the byte offsets of the wire format, spelled out here
// on purpose rather than taken from the core's own constants.
#ifndef CORVANE_TESTS_HOST_CRAFTED_EVENT_H
#define CORVANE_TESTS_HOST_CRAFTED_EVENT_H

#include <array>
#include <cstdint>
#include <cstring>

namespace corvane::host::test {

struct CraftedEvent {
    alignas(8) std::array<unsigned char, 224> Bytes{};

    template <typename T>
    CraftedEvent& Put(std::size_t offset, T value) {
        std::memcpy(Bytes.data() + offset, &value, sizeof value);
        return *this;
    }
    const void* Data() const { return Bytes.data(); }
};

inline CraftedEvent Header(std::uint64_t kind, std::uint64_t code, std::uint64_t address) {
    CraftedEvent e;
    e.Put<std::uint32_t>(0, 224).Put<std::uint32_t>(4, 1);
    e.Put<std::uint64_t>(24, address).Put<std::uint64_t>(40, kind).Put<std::uint64_t>(48, code);
    return e;
}

inline CraftedEvent Heartbeat() { return Header(32, 0x1000000, 0x270000); }

// text must outlive the record's use.
inline CraftedEvent Xml(std::uint64_t kind, const char* text) {
    CraftedEvent e = Header(kind, 0x1000010, 0x270000);
    e.Put<std::uint32_t>(8, static_cast<std::uint32_t>(std::strlen(text)));
    e.Put<const void*>(16, text);
    return e;
}

// A video frame (kind 1) or an audio frame (kind 2 with frame code 128).
inline CraftedEvent Pes(std::uint64_t kind, std::uint64_t address, std::uint64_t frameCode,
                        std::uint8_t frameClass, std::uint8_t flags, std::uint16_t millis = 500) {
    static const unsigned char payload[16] = {0, 0, 0, 1, 0x65};
    CraftedEvent e = Header(kind, 0x1000000 + frameCode, address);
    e.Put<std::uint32_t>(8, sizeof payload).Put<const void*>(16, payload);
    e.Put<std::uint32_t>(56, 168).Put<std::uint32_t>(60, 1);
    e.Put<std::uint64_t>(72, 1'700'000'000).Put<std::uint16_t>(80, millis);
    e.Put<std::uint8_t>(82, frameClass).Put<std::uint8_t>(83, flags);
    return e;
}

}  // namespace corvane::host::test

#endif  // CORVANE_TESTS_HOST_CRAFTED_EVENT_H
