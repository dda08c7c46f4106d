#include "channel/stream_assembly.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "channel/frame_route.h"

namespace {

using ByteBuffer = pt::tpodlist<std::uint8_t>;

// Sets the count of a byte buffer to n. The storage grows by half again
// when it must grow, so that frames of varying sizes settle on one block
// soon; it never shrinks. False (buffer unchanged) when n does not fit or
// memory runs out.
bool ResizeBuffer(ByteBuffer& buffer, std::uint64_t n) {
    if (n > static_cast<std::uint64_t>(INT_MAX)) return false;
    const int count = static_cast<int>(n);
    try {
        const int capacity = buffer.get_capacity();
        if (count > capacity) {
            const int headroom = capacity < INT_MAX / 3 * 2 ? capacity + capacity / 2 : INT_MAX;
            buffer.set_capacity(std::max(count, headroom));
        }
        buffer.set_count(count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Copies size bytes from data to offset `at` of buffer.
void CopyInto(ByteBuffer& buffer, std::size_t at, const void* data, std::size_t size) {
    if (size != 0) std::memcpy(buffer.begin() + at, data, size);
}

std::size_t CountOf(const ByteBuffer& buffer) {
    return static_cast<std::size_t>(buffer.get_count());
}

// The payload is copied to an address with the same offset in a 64-byte line
// as its source. Copies whose destination lies a few bytes (under a line)
// after the source in page offset run many times slower on some processors
// (up to 16 times for a 64 KB frame measured with the C library's copy on
// AMD Zen 3): the joined frame starts up to 63 bytes into FrameAssembly so
// that this never happens, whatever the addresses of the SDK's buffers.
constexpr std::uintptr_t kCopyAlignment = 64;

}  // namespace

void StoreStreamHeader(CCorvaneInput& input, std::uint8_t frameType, const std::uint8_t* payload,
                       std::uint32_t size) REQUIRES(input.DeliveryLock) {
    ByteBuffer& header = frameType == FrameHeaderA   ? input.HeaderA
                         : frameType == FrameHeaderB ? input.HeaderB
                                                     : input.HeaderC;
    if (ResizeBuffer(header, size)) CopyInto(header, 0, payload, size);
}

bool JoinKeyFrame(CCorvaneInput& input, std::uint8_t frameType, const std::uint8_t* payload,
                  std::uint32_t size, JoinedFrame* joined) REQUIRES(input.DeliveryLock) {
    const bool h264 = frameType == FrameH264Key;
    const ByteBuffer& first = h264 ? input.HeaderA : input.HeaderC;
    const std::size_t a = CountOf(first);
    const std::size_t b = h264 ? CountOf(input.HeaderB) : 0;
    const std::uint64_t total = std::uint64_t{a} + b + size;
    // Room for the frame at any shift, so that frames of one size keep one
    // block whatever their shift. Refused past INT_MAX.
    if (!ResizeBuffer(input.FrameAssembly, total + kCopyAlignment - 1)) return false;
    const auto base = reinterpret_cast<std::uintptr_t>(input.FrameAssembly.begin());
    const std::size_t shift =
        (reinterpret_cast<std::uintptr_t>(payload) - (base + a + b)) & (kCopyAlignment - 1);
    CopyInto(input.FrameAssembly, shift, first.begin(), a);
    if (b != 0) CopyInto(input.FrameAssembly, shift + a, input.HeaderB.begin(), b);
    CopyInto(input.FrameAssembly, shift + a + b, payload, size);
    joined->data = input.FrameAssembly.begin() + shift;
    joined->length = static_cast<std::uint32_t>(total);
    return true;
}
