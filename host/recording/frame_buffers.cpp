/*
 * Copies frames into libavcodec packets whose payload buffers are recycled through free lists, one
 * list per size class. Copy takes a block from the list of the frame's class or allocates one, and
 * wraps it in an AVBuffer whose free callback is Release; when the last reference to that buffer
 * goes, Release puts the block back or frees it. Both work on one Shared state, whose lists and
 * figures its mutex guards and whose reference count keeps it until the FrameBuffers and the last
 * buffer given out are gone.
 */
#include "recording/frame_buffers.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/packet.h>
#include <libavutil/buffer.h>
#include <libavutil/mem.h>
}

namespace corvane::host {
namespace {

// The smallest class; smaller frames (audio blocks) get one of this size.
constexpr std::size_t SmallestClass = 1024;
constexpr unsigned SmallestPower = 10;  // 2^10 = SmallestClass
constexpr unsigned LargestPower = 22;   // 2^22 = LargestClass
// Four classes for each doubling from 2^10 to 2^22, with class 0 in front: 1 + 12 * 4 = 49.
constexpr int ClassCount = 1 + static_cast<int>(LargestPower - SmallestPower) * 4;
// In front of each buffer: its class, in a block that keeps the payload
// aligned as av_malloc aligns.
constexpr std::size_t HeaderBytes = 64;

static_assert(SmallestClass == std::size_t{1} << SmallestPower);
static_assert(FrameBuffers::LargestClass == std::size_t{1} << LargestPower);

unsigned FloorLog2(std::size_t n) {
    unsigned p = 0;
    while (n >>= 1) {
        ++p;
    }
    return p;
}

// The class of a frame of size bytes, -1 beyond the largest. Between 2^p and
// 2^(p+1) the classes are 1.25, 1.5, 1.75 and 2 x 2^p.
int ClassOf(std::size_t size) {
    if (size <= SmallestClass) {
        return 0;
    }
    if (size > FrameBuffers::LargestClass) {
        return -1;
    }
    // Using size - 1 keeps an exact power of two in the range it ends: 2048 gives p = 10, step
    // 256, 8 quarters, index 4. For 1300 bytes p is 10 and 1300 / 256 rounds up to 6 quarters, so
    // index 2, which BytesOfClass turns back into 6 * 256 = 1536.
    const unsigned p = FloorLog2(size - 1);
    const std::size_t step = std::size_t{1} << (p - 2);
    const std::size_t quarters = (size + step - 1) / step;  // 5..8
    return 1 + static_cast<int>(p - SmallestPower) * 4 + static_cast<int>(quarters - 5);
}

// The inverse of ClassOf. The index must not be negative, so callers test for -1 first.
std::size_t BytesOfClass(int index) {
    if (index == 0) {
        return SmallestClass;
    }
    const unsigned p = SmallestPower + static_cast<unsigned>(index - 1) / 4;
    const std::size_t quarters = 5 + static_cast<std::size_t>(index - 1) % 4;
    return quarters << (p - 2);
}

}  // namespace

struct FrameBuffers::Shared {
    std::mutex Mutex;
    std::vector<std::vector<std::uint8_t*>> Free;  // per class, newest last
    std::size_t KeptBytes = 0;
    std::size_t KeepBytes = 0;
    bool Closed = false;
    std::uint64_t Reused = 0;
    std::uint64_t Allocated = 0;
    // One for the FrameBuffers, one for each buffer given out.
    std::atomic<std::size_t> References{1};

    ~Shared() {
        for (auto& list : Free) {
            for (std::uint8_t* block : list) {
                av_free(block);
            }
        }
    }

    void Unref() {
        if (References.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete this;
        }
    }

    // Runs on whichever thread drops the last reference. The class index in the header tells which
    // list the block belongs to; -1 marks one too large to keep. Unref comes last and outside the
    // lock, because it may delete the state and the mutex with it.
    static void Release(void* opaque, std::uint8_t* data) {
        auto* s = static_cast<Shared*>(opaque);
        std::uint8_t* block = data - HeaderBytes;
        int index = 0;
        std::memcpy(&index, block, sizeof index);
        bool kept = false;
        if (index >= 0) {
            const std::size_t bytes = BytesOfClass(index);
            std::lock_guard lock(s->Mutex);
            if (!s->Closed && s->KeptBytes + bytes <= s->KeepBytes) {
                s->Free[static_cast<std::size_t>(index)].push_back(block);
                s->KeptBytes += bytes;
                kept = true;
            }
        }
        if (!kept) {
            av_free(block);
        }
        s->Unref();
    }
};

FrameBuffers::FrameBuffers(std::size_t keepBytes) : State(new Shared) {
    State->KeepBytes = keepBytes;
    State->Free.resize(ClassCount);
}

FrameBuffers::~FrameBuffers() {
    {
        std::lock_guard lock(State->Mutex);
        // Buffers that come back from here on are freed, since no Copy will give them out again.
        // The lock ends before Unref, which may delete the mutex.
        State->Closed = true;
    }
    State->Unref();
}

std::size_t FrameBuffers::ClassBytes(std::size_t size) {
    const int index = ClassOf(size);
    return index < 0 ? size : BytesOfClass(index);
}

AVPacket* FrameBuffers::Copy(const std::uint8_t* data, std::size_t size) {
    // The upper bound keeps capacity plus padding within int, which the cast and the packet's size
    // field below need.
    if (size == 0 ||
        size > static_cast<std::size_t>(INT32_MAX) - HeaderBytes - AV_INPUT_BUFFER_PADDING_SIZE) {
        return nullptr;
    }
    const int index = ClassOf(size);
    const std::size_t capacity = index < 0 ? size : BytesOfClass(index);
    std::uint8_t* block = nullptr;
    if (index >= 0) {
        std::lock_guard lock(State->Mutex);
        auto& list = State->Free[static_cast<std::size_t>(index)];
        if (!list.empty()) {
            block = list.back();
            list.pop_back();
            State->KeptBytes -= capacity;
            ++State->Reused;
        } else {
            ++State->Allocated;
        }
    }
    if (block == nullptr) {
        block = static_cast<std::uint8_t*>(
            av_malloc(HeaderBytes + capacity + AV_INPUT_BUFFER_PADDING_SIZE));
        if (block == nullptr) {
            return nullptr;
        }
        // Written once per block: a reused block still carries it, as the payload starts behind
        // the header.
        std::memcpy(block, &index, sizeof index);
    }
    std::uint8_t* payload = block + HeaderBytes;
    AVPacket* packet = av_packet_alloc();
    if (packet != nullptr) {
        // Counted before the buffer exists, since Release gives this reference back. When
        // av_buffer_create fails it does not call Release, so the count is undone here and the
        // block is handed back below.
        State->References.fetch_add(1, std::memory_order_relaxed);
        packet->buf =
            av_buffer_create(payload, static_cast<int>(capacity + AV_INPUT_BUFFER_PADDING_SIZE),
                             &Shared::Release, State, 0);
        if (packet->buf == nullptr) {
            State->References.fetch_sub(1, std::memory_order_relaxed);
            av_packet_free(&packet);
        }
    }
    if (packet == nullptr) {
        // Back where it came from: Release takes the reference given here.
        State->References.fetch_add(1, std::memory_order_relaxed);
        Shared::Release(State, payload);
        return nullptr;
    }
    std::memcpy(payload, data, size);
    // A reused block holds bytes of an older frame, so the padding is cleared right behind this
    // frame's data and not at the block's end.
    std::memset(payload + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    packet->data = payload;
    packet->size = static_cast<int>(size);
    return packet;
}

FrameBuffers::Figures FrameBuffers::Counts() const {
    std::lock_guard lock(State->Mutex);
    Figures f;
    f.Reused = State->Reused;
    f.Allocated = State->Allocated;
    f.KeptBytes = State->KeptBytes;
    return f;
}

}  // namespace corvane::host
