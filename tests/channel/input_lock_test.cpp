// The per-input lock: a stream-thread stand-in reads what delivery shares
// while a core thread re-creates the channel and changes the threshold.
// ThreadSanitizer reports any access that the lock does not order.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "channel/corvane_input.h"
#include "channel/encoder_channel.h"
#include "channel_fixture.h"

namespace corvane_test {
namespace {

class InputLockTest : public ChannelTest {};

TEST_F(InputLockTest, RecreationAndDeliveryShareTheInputSafely) {
    auto input = MakeInput();
    std::atomic<bool> stop{false};
    std::atomic<int> handlesSeen{0};
    std::thread stream([&] {
        while (!stop.load()) {
            std::lock_guard lock(input->Lock);
            // What delivery reads and writes under the lock.
            if (input->ChannelHandle != 0) handlesSeen.fetch_add(1);
            input->MotionActive = input->MotionThreshold > 5 ? 1u : 0u;
            input->MotionSince = 1;
            input->RecordHolds.erase(1);
            input->HeaderA.set_count(4);
        }
    });
    const TiXmlElement& jpeg = Element(R"(<Channel Standard="0" Sensitivity="2"/>)");
    const TiXmlElement& h264 = Element(R"(<Channel Standard="5" Sensitivity="8"/>)");
    // Let the stream side run before and while the channel is re-created.
    while (handlesSeen.load() == 0) std::this_thread::yield();
    for (int i = 0; i < 50; ++i) {
        ApplyChannel(*input, i % 2 == 0 ? jpeg : h264, 704, 576);
        std::lock_guard lock(input->Lock);
        input->RecordHolds[1] = pt::invalid_datetime;
    }
    stop.store(true);
    stream.join();
    EXPECT_NE(input->ChannelHandle, 0u);
    EXPECT_FALSE(input->JpegMode);         // the last pass (49) was the H.264 one,
    EXPECT_EQ(input->MotionThreshold, 2);  // with Sensitivity 8
}

}  // namespace
}  // namespace corvane_test
