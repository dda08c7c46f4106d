// Video loss and the debounced motion state: reported once per change,
// before the frame that changed them, and carried in the frame flags.
#include "stream_fixture.h"

namespace corvane_test {
namespace {

TEST_F(StreamTest, FirstBufferReportsLossAndMotionBeforeItsFrame) {
    StartBoard();
    for (std::uint8_t loss : {0, 1}) {
        SCOPED_TRACE(int(loss));
        recorder.Clear();
        Buffer b;
        b.type = 5;
        b.flags = static_cast<std::uint8_t>(loss | 0xFE);  // only bit 0 counts
        b.context = 0x1234;
        const int camera = loss + 1;
        ASSERT_EQ(Deliver(b, camera), SDVR_ERR_NONE);
        const auto events = recorder.Events();
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[0].record.Kind, KindDeviceEvent);
        EXPECT_EQ(events[1].record.Kind, KindDeviceEvent);
        EXPECT_EQ(events[2].record.Kind, KindVideoFrame);
        const auto video = VideoEvents();
        ASSERT_EQ(video.size(), 2u);
        const pt::datetime now = clock->clock().get();
        const std::string seconds = std::to_string((now - pt::UnixEpoch) / 1000);
        const std::string ms = std::to_string(now % 1000);
        EXPECT_EQ(video[0], (Attributes{{"Device", "3"},
                                        {"Element", "Input"},
                                        {"Order", "Number Loss Time Milliseconds"},
                                        {"Number", std::to_string(camera)},
                                        {"Loss", std::to_string(loss)},
                                        {"Time", seconds},
                                        {"Milliseconds", ms}}));
        EXPECT_EQ(video[1], (Attributes{{"Device", "3"},
                                        {"Element", "Input"},
                                        {"Order", "Number Context Motion Time Milliseconds"},
                                        {"Number", std::to_string(camera)},
                                        {"Context", "4660"},
                                        {"Motion", "0"},
                                        {"Time", seconds},
                                        {"Milliseconds", ms}}));
    }
}

TEST_F(StreamTest, LossIsReportedOnlyWhenItChanges) {
    StartBoard();
    const std::uint8_t flags[] = {0, 0, 1, 1, 1, 0, 1, 0x02, 0x03};
    for (std::uint8_t f : flags) {
        Buffer b;
        b.type = 13;
        b.flags = f;
        ASSERT_EQ(Deliver(b), SDVR_ERR_NONE);
        clock->clock().advance(40);
    }
    EXPECT_EQ(Values("Loss"), (std::vector<std::string>{"0", "1", "0", "1", "0", "1"}));
    EXPECT_EQ(Values("Motion"), std::vector<std::string>{"0"});
    EXPECT_EQ(Frames().size(), std::size(flags));
}

// A run of frames at a fixed interval: the motion value of each, and the
// motion state each frame must carry (flag 0x80).
struct MotionCase {
    const char* name;
    std::int32_t begin;
    std::int32_t end;
    pt::datetime step;                 // ms between frames
    std::vector<std::uint8_t> values;  // motion values, threshold 4
    std::string expected;              // per frame: '1' motion, '0' none
};

class MotionTest : public StreamTest, public ::testing::WithParamInterface<MotionCase> {};

TEST_P(MotionTest, DebouncedPerFrame) {
    const MotionCase& c = GetParam();
    StartBoard();
    {
        std::lock_guard lock(Input().Lock);
        Input().BeginThreshold = c.begin;
        Input().EndThreshold = c.end;
    }
    for (std::uint8_t m : c.values) {
        Buffer b;
        b.type = 5;
        b.motion = m;
        ASSERT_EQ(Deliver(b), SDVR_ERR_NONE);
        clock->clock().advance(c.step);
    }
    std::string got;
    for (auto& f : Frames()) got += (f.record.Pes.FrameFlags & 0x80) != 0 ? '1' : '0';
    EXPECT_EQ(got, c.expected);
    // One event per change, the first frame's state included.
    std::string changes;
    for (auto& v : Values("Motion")) changes += v;
    std::string expectedChanges(1, c.expected[0]);
    for (std::size_t i = 1; i < c.expected.size(); ++i)
        if (c.expected[i] != c.expected[i - 1]) expectedChanges += c.expected[i];
    EXPECT_EQ(changes, expectedChanges);
}

std::vector<std::uint8_t> Run(std::initializer_list<std::pair<std::uint8_t, int>> parts) {
    std::vector<std::uint8_t> v;
    for (auto [value, count] : parts) v.insert(v.end(), static_cast<std::size_t>(count), value);
    return v;
}

std::string Marks(std::initializer_list<std::pair<char, int>> parts) {
    std::string s;
    for (auto [mark, count] : parts) s.append(static_cast<std::size_t>(count), mark);
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Debounce, MotionTest,
    ::testing::Values(
        // 25 fps, begin 250: the last quiet frame at 120 ms; motion frames at
        // 160 .. 360 do not count; the one at 400, the first at least 250 ms
        // after the last quiet frame, does.
        MotionCase{"BeginAt25Fps", 250, 500, 40, Run({{0, 4}, {9, 10}}),
                   Marks({{'0', 4}, {'0', 6}, {'1', 4}})},
        // End 500: the last motion frame at 360 ms; quiet frames until the
        // first one at least 500 ms later (880 ms) still carry motion.
        MotionCase{"EndAt25Fps", 250, 500, 40, Run({{9, 10}, {0, 16}}),
                   Marks({{'1', 10}, {'1', 12}, {'0', 4}})},
        // The value must be above the threshold: 4 is quiet.
        MotionCase{"ThresholdIsExclusive", 0, 0, 40, Run({{4, 3}, {5, 2}, {4, 2}}),
                   Marks({{'0', 3}, {'1', 2}, {'0', 2}})},
        // A short burst of motion never turns the state on.
        MotionCase{"ShortBurstIgnored", 250, 500, 40, Run({{0, 2}, {9, 5}, {0, 2}, {9, 5}, {0, 2}}),
                   Marks({{'0', 16}})},
        // A short quiet spell never turns it off.
        MotionCase{"ShortQuietIgnored", 250, 500, 40, Run({{9, 3}, {0, 10}, {9, 3}, {0, 5}}),
                   Marks({{'1', 21}})},
        // Frames more than a second apart: each decides by itself.
        MotionCase{"GapsDecideAlone", 250, 500, 1100, Run({{0, 1}, {9, 1}, {0, 1}, {9, 1}}),
                   "0101"},
        // Exactly a second apart is not a gap.
        MotionCase{"OneSecondIsNoGap", 250, 500, 1000, Run({{0, 1}, {9, 1}, {0, 1}}), "010"},
        // Thresholds above a second hold at any frame rate.
        MotionCase{"LongEndThreshold", 0, 2000, 100, Run({{9, 2}, {0, 25}}),
                   Marks({{'1', 2}, {'1', 19}, {'0', 6}})},
        MotionCase{"LongBeginThreshold", 1500, 0, 100, Run({{0, 1}, {9, 20}}),
                   Marks({{'0', 1}, {'0', 14}, {'1', 6}})}),
    [](const ::testing::TestParamInfo<MotionCase>& p) { return std::string(p.param.name); });

TEST_F(StreamTest, AFrameAfterAGapDecidesMotionByItself) {
    StartBoard();
    Buffer b;
    b.type = 5;
    b.motion = 0;
    ASSERT_EQ(Deliver(b), SDVR_ERR_NONE);
    // A day and 300 ms later, a frame with motion: the state comes from this
    // frame alone, not from the debounce against the frame of the day before.
    for (pt::datetime gap :
         {pt::datetime{86400300}, pt::datetime{2 * 86400000 + 10}, pt::datetime{1001}}) {
        SCOPED_TRACE(gap);
        clock->clock().advance(gap);
        b.motion = 9;
        ASSERT_EQ(Deliver(b), SDVR_ERR_NONE);
        clock->clock().advance(gap);
        b.motion = 0;
        ASSERT_EQ(Deliver(b), SDVR_ERR_NONE);
    }
    std::string got;
    for (auto& f : Frames()) got += (f.record.Pes.FrameFlags & 0x80) != 0 ? '1' : '0';
    EXPECT_EQ(got, "0101010");
}

TEST_F(StreamTest, ClockSteppedBackMoreThanASecondStartsAfresh) {
    StartBoard();
    Buffer b;
    b.type = 5;
    b.motion = 9;
    ASSERT_EQ(Deliver(b), SDVR_ERR_NONE);  // motion at once (first frame)
    clock->clock().advance(-5000);
    b.motion = 0;
    ASSERT_EQ(Deliver(b), SDVR_ERR_NONE);  // decided alone: quiet
    std::string got;
    for (auto& f : Frames()) got += (f.record.Pes.FrameFlags & 0x80) != 0 ? '1' : '0';
    EXPECT_EQ(got, "10");
}

TEST_F(StreamTest, DestroyedChannelStartsMotionAfresh) {
    StartBoard();
    Buffer b;
    b.type = 5;
    b.motion = 9;
    ASSERT_EQ(Deliver(b), SDVR_ERR_NONE);
    {
        // What DestroyChannel leaves.
        std::lock_guard lock(Input().Lock);
        Input().MotionSince = pt::invalid_datetime;
        Input().MotionActive = 0;
    }
    clock->clock().advance(40);
    b.motion = 0;
    ASSERT_EQ(Deliver(b), SDVR_ERR_NONE);
    std::string got;
    for (auto& f : Frames()) got += (f.record.Pes.FrameFlags & 0x80) != 0 ? '1' : '0';
    EXPECT_EQ(got, "10");
    EXPECT_EQ(Values("Motion"), (std::vector<std::string>{"1", "0"}));
}

}  // namespace
}  // namespace corvane_test
