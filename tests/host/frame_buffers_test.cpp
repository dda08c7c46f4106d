// The recorder's reused frame buffers: the class a frame gets, the copy and
// its padding, reuse of what came back, the bound on what is kept, packets
// let go on another thread and after the buffers' owner is gone.
#include "recording/frame_buffers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/packet.h>
}

namespace corvane::host::test::frame_buffers {
namespace {

struct OwnedPacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using OwnedPacket = std::unique_ptr<AVPacket, OwnedPacketFree>;

std::vector<std::uint8_t> PatternBytes(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<std::uint8_t>(seed + i * 7);
    }
    return data;
}

TEST(FrameBuffersTest, ClassOfASizeHoldsItWithAtMostAQuarterMore) {
    struct Case {
        std::size_t Size;
        std::size_t Class;
    };
    const Case cases[] = {
        {1, 1024},
        {1024, 1024},
        {1025, 1280},
        {1280, 1280},
        {1281, 1536},
        {2048, 2048},
        {2049, 2560},
        {20000, 20480},
        {58946, 65536},
        {65537, 81920},
        {(4u << 20) - 1, 4u << 20},
        {4u << 20, 4u << 20},
        {(4u << 20) + 1, (4u << 20) + 1},  // beyond the largest class: as it is
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FrameBuffers::ClassBytes(c.Size), c.Class) << "size " << c.Size;
    }
    for (std::size_t size = 1; size <= FrameBuffers::LargestClass; size += size / 3 + 1) {
        const std::size_t bytes = FrameBuffers::ClassBytes(size);
        EXPECT_GE(bytes, size);
        if (size > 1024) {
            EXPECT_LE(bytes, size + size / 4) << "size " << size;
        }
    }
}

TEST(FrameBuffersTest, CopyHoldsTheBytesAndZeroedPaddingWhateverTheBufferHeldBefore) {
    FrameBuffers buffers;
    for (std::size_t size : {std::size_t{1}, std::size_t{700}, std::size_t{20000},
                             std::size_t{65536}, (std::size_t{4} << 20) + 10}) {
        // A first frame fills the buffer; the second, shorter one gets it
        // back and must not show the first one's bytes in its padding.
        const std::vector<std::uint8_t> first(FrameBuffers::ClassBytes(size), 0xff);
        OwnedPacket(buffers.Copy(first.data(), first.size()));
        const std::vector<std::uint8_t> data = PatternBytes(size, static_cast<std::uint8_t>(size));
        OwnedPacket p(buffers.Copy(data.data(), data.size()));
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(static_cast<std::size_t>(p->size), size);
        EXPECT_EQ(std::memcmp(p->data, data.data(), size), 0);
        ASSERT_NE(p->buf, nullptr);
        EXPECT_GE(p->buf->size, static_cast<std::size_t>(p->size) + AV_INPUT_BUFFER_PADDING_SIZE);
        for (int i = 0; i < AV_INPUT_BUFFER_PADDING_SIZE; ++i) {
            ASSERT_EQ(p->data[size + i], 0) << "size " << size << " padding byte " << i;
        }
    }
}

TEST(FrameBuffersTest, RefusesWhatNoPacketCanHold) {
    FrameBuffers buffers;
    const std::uint8_t byte = 1;
    EXPECT_EQ(buffers.Copy(&byte, 0), nullptr);
    EXPECT_EQ(buffers.Copy(&byte, std::size_t{1} << 31), nullptr);
}

TEST(FrameBuffersTest, BuffersThatCameBackAreGivenOutAgainNewestFirst) {
    FrameBuffers buffers;
    const std::vector<std::uint8_t> data = PatternBytes(30000, 3);
    OwnedPacket a(buffers.Copy(data.data(), data.size()));
    OwnedPacket b(buffers.Copy(data.data(), data.size()));
    const std::uint8_t* bAt = b->data;
    EXPECT_EQ(buffers.Counts().Allocated, 2u);
    EXPECT_EQ(buffers.Counts().Reused, 0u);
    a.reset();
    b.reset();
    EXPECT_EQ(buffers.Counts().KeptBytes, 2 * FrameBuffers::ClassBytes(data.size()));
    // Another size of the same class takes one of them: the last to come back.
    OwnedPacket c(buffers.Copy(data.data(), 29000));
    EXPECT_EQ(c->data, bAt);
    EXPECT_EQ(buffers.Counts().Reused, 1u);
    EXPECT_EQ(buffers.Counts().KeptBytes, FrameBuffers::ClassBytes(data.size()));
    // A frame of another class does not.
    OwnedPacket d(buffers.Copy(data.data(), 3000));
    EXPECT_EQ(buffers.Counts().Reused, 1u);
    EXPECT_EQ(buffers.Counts().Allocated, 3u);
}

TEST(FrameBuffersTest, KeepsNoMoreThanItsBoundAndNothingBeyondTheLargestClass) {
    const std::size_t size = 40000;
    const std::size_t each = FrameBuffers::ClassBytes(size);
    FrameBuffers buffers(3 * each + each / 2);
    const std::vector<std::uint8_t> data = PatternBytes(size, 5);
    std::vector<OwnedPacket> held;
    for (int i = 0; i < 10; ++i) {
        held.emplace_back(buffers.Copy(data.data(), data.size()));
    }
    held.clear();
    EXPECT_EQ(buffers.Counts().KeptBytes, 3 * each);
    const std::vector<std::uint8_t> large = PatternBytes(FrameBuffers::LargestClass + 1, 9);
    OwnedPacket(buffers.Copy(large.data(), large.size()));
    EXPECT_EQ(buffers.Counts().KeptBytes, 3 * each);
}

TEST(FrameBuffersTest, PacketsLetGoOnOtherThreadsAndAfterTheOwnerIsGone) {
    const std::vector<std::uint8_t> data = PatternBytes(25000, 11);
    std::vector<OwnedPacket> outliving;
    {
        FrameBuffers buffers;
        // Copies on four threads, half of them let go at once on the same
        // thread, the rest afterwards on another thread.
        std::vector<std::vector<OwnedPacket>> made(4);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 500; ++i) {
                    made[t].emplace_back(buffers.Copy(data.data(), data.size() - i));
                    if (i % 2 == 1) {
                        made[t].erase(made[t].begin());
                    }
                }
            });
        }
        for (auto& t : threads) t.join();
        threads.clear();
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&made, t] { made[(t + 1) % 4].clear(); });
        }
        for (auto& t : threads) t.join();
        const FrameBuffers::Figures f = buffers.Counts();
        EXPECT_EQ(f.Reused + f.Allocated, 2000u);
        EXPECT_GT(f.Reused, 0u);
        outliving.emplace_back(buffers.Copy(data.data(), data.size()));
        outliving.emplace_back(buffers.Copy(data.data(), data.size()));
    }
    // The owner is gone: the packets still hold their bytes, and letting
    // them go frees the buffers (a sanitizer run sees any fault here).
    for (const OwnedPacket& p : outliving) {
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::memcmp(p->data, data.data(), data.size()), 0);
    }
    std::thread([&outliving] { outliving.clear(); }).join();
}

}  // namespace
}  // namespace corvane::host::test::frame_buffers
