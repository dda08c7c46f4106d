// Frame times (arrival for key frames, SDK timestamps for dependent ones),
// the record flag under record holds, and ExpireRecordHolds.
#include "channel/stream_delivery.h"
#include "output/hold_key.h"
#include "stream_fixture.h"

namespace corvane_test {
namespace {

std::uint64_t UnixSeconds(pt::datetime dt) {
    return static_cast<std::uint64_t>((dt - pt::UnixEpoch) / 1000);
}

TEST_F(StreamTest, KeyFramesCarryTheArrivalTime) {
    StartBoard();
    for (std::uint8_t type : {4, 10, 12}) {
        SCOPED_TRACE(int(type));
        recorder.Clear();
        clock->clock().advance(1001);
        Buffer b;
        b.type = type;
        b.stamp = 123456789;
        ASSERT_EQ(Deliver(b), SDVR_ERR_NONE);
        const pt::datetime now = clock->clock().get();
        ASSERT_EQ(Frames().size(), 1u);
        EXPECT_EQ(Frames()[0].record.Pes.TimeSeconds, UnixSeconds(now));
        EXPECT_EQ(Frames()[0].record.Pes.TimeMillis, now % 1000);
        EXPECT_EQ(Input().ReferenceTime, now);
        EXPECT_EQ(Input().ReferenceStamp, 123456789u);
    }
}

// Dependent frames: reference + (stamp - reference stamp) / 100 ms.
struct TimingCase {
    const char* name;
    bool key;  // a key frame comes first
    std::uint64_t keyStamp;
    std::uint64_t stamp;        // of the dependent frame
    pt::datetime arrivalAfter;  // ms between the key frame and the dependent one
    pt::datetime expected;      // frame time minus the key frame's arrival
};

class DependentTimeTest : public StreamTest, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(DependentTimeTest, TimedFromTheReference) {
    const TimingCase& c = GetParam();
    StartBoard();
    const pt::datetime keyArrival = clock->clock().get();
    if (c.key) {
        Buffer key;
        key.type = 4;
        key.stamp = c.keyStamp;
        ASSERT_EQ(Deliver(key), SDVR_ERR_NONE);
    }
    clock->clock().advance(c.arrivalAfter);
    recorder.Clear();
    Buffer dep;
    dep.type = 5;
    dep.stamp = c.stamp;
    ASSERT_EQ(Deliver(dep), SDVR_ERR_NONE);
    const pt::datetime expected = keyArrival + c.expected;
    ASSERT_EQ(Frames().size(), 1u);
    EXPECT_EQ(Frames()[0].record.Pes.TimeSeconds, UnixSeconds(expected));
    EXPECT_EQ(Frames()[0].record.Pes.TimeMillis, expected % 1000);
    EXPECT_EQ(Frames()[0].record.Pes.FrameClass, 2u);
}

INSTANTIATE_TEST_SUITE_P(Times, DependentTimeTest,
                         ::testing::Values(
                             // 40 ms after the key frame by the stamps, whenever it arrives.
                             TimingCase{"FortyMsLater", true, 1000000, 1004000, 500, 40},
                             TimingCase{"SameStamp", true, 1000000, 1000000, 90, 0},
                             // Below one unit of 100 the division truncates.
                             TimingCase{"Truncated", true, 1000000, 1000199, 0, 1},
                             TimingCase{"AcrossASecond", true, 0, 100000, 2000, 1000},
                             // No key frame yet: the arrival time.
                             TimingCase{"NoReferenceYet", false, 0, 5000000, 300, 300},
                             // A stamp from before the reference: the arrival time.
                             TimingCase{"StampBelowReference", true, 1000000, 999900, 70, 70}),
                         [](const ::testing::TestParamInfo<TimingCase>& p) {
                             return std::string(p.param.name);
                         });

TEST_F(StreamTest, UnreadableTimestampsLeaveTheArrivalTime) {
    StartBoard();
    const pt::datetime first = clock->clock().get();
    Buffer key;
    key.type = 4;
    key.stamp = 1000000;
    ASSERT_EQ(Deliver(key), SDVR_ERR_NONE);

    // A key frame whose stamp cannot be read does not move the reference.
    clock->clock().advance(3000);
    ASSERT_EQ(sdvr_sim_fail_call("sdvr_get_buffer_timestamp", 0, SDVR_ERR_FAILURE, 1),
              SDVR_ERR_NONE);
    key.stamp = 9000000;
    ASSERT_EQ(Deliver(key), SDVR_ERR_NONE);
    EXPECT_EQ(Input().ReferenceTime, first);
    EXPECT_EQ(Input().ReferenceStamp, 1000000u);

    // A dependent frame whose stamp cannot be read: the arrival time.
    clock->clock().advance(20);
    ASSERT_EQ(sdvr_sim_fail_call("sdvr_get_buffer_timestamp", 0, SDVR_ERR_FAILURE, 1),
              SDVR_ERR_NONE);
    recorder.Clear();
    Buffer dep;
    dep.type = 6;
    dep.stamp = 1004000;
    ASSERT_EQ(Deliver(dep), SDVR_ERR_NONE);
    ASSERT_EQ(Frames().size(), 1u);
    const pt::datetime now = clock->clock().get();
    EXPECT_EQ(Frames()[0].record.Pes.TimeSeconds, UnixSeconds(now));
    EXPECT_EQ(Frames()[0].record.Pes.TimeMillis, now % 1000);

    // With the stamp readable the frame is timed from the old reference.
    recorder.Clear();
    ASSERT_EQ(Deliver(dep), SDVR_ERR_NONE);
    ASSERT_EQ(Frames().size(), 1u);
    EXPECT_EQ(Frames()[0].record.Pes.TimeSeconds, UnixSeconds(first + 40));
    EXPECT_EQ(Frames()[0].record.Pes.TimeMillis, (first + 40) % 1000);
    EXPECT_EQ(sdvr_sim_held_buffers(), 0u);
}

TEST_F(StreamTest, ReferenceSurvivesChannelRecreation) {
    StartBoard();
    const pt::datetime first = clock->clock().get();
    Buffer key;
    key.type = 4;
    key.stamp = 2000000;
    ASSERT_EQ(Deliver(key), SDVR_ERR_NONE);
    const sdvr_chan_handle_t old = Handle();
    ASSERT_EQ(sdvr_destroy_chan(old), SDVR_ERR_NONE);
    ChannelDefinition d{};
    d.board_index = 0;
    d.chan_num = 0;
    d.video_format = SDVR_VIDEO_ENC_H264;
    sdvr_chan_handle_t fresh = 0;
    ASSERT_EQ(sdvr_create_chan(&d, &fresh), SDVR_ERR_NONE);
    Input().ChannelHandle = fresh;
    recorder.Clear();
    Buffer dep;
    dep.type = 5;
    dep.stamp = 2008000;
    ASSERT_EQ(DeliverTo(fresh, dep), SDVR_ERR_NONE);
    ASSERT_EQ(Frames().size(), 1u);
    EXPECT_EQ(Frames()[0].record.Pes.TimeSeconds, UnixSeconds(first + 80));
    EXPECT_EQ(Frames()[0].record.Pes.TimeMillis, (first + 80) % 1000);
}

// ExpireRecordHolds: holds whose valid end is not later than the time go.
TEST(ExpireRecordHoldsTest, ErasesEndedHoldsOnly) {
    const pt::datetime t = pt::encodedate(2026, 1, 1);
    const struct {
        const char* name;
        std::map<std::int32_t, pt::datetime> holds;
        std::map<std::int32_t, pt::datetime> left;
        bool result;
    } cases[] = {
        {"none", {}, {}, false},
        {"endsLater", {{1, t + 1}}, {{1, t + 1}}, true},
        {"endsNow", {{1, t}}, {}, false},
        {"ended", {{1, t - 1000}}, {}, false},
        {"noEnd", {{1, NoEnd}}, {{1, NoEnd}}, true},
        {"otherInvalid", {{1, -5}, {2, pt::datetime_max}}, {{1, -5}, {2, pt::datetime_max}}, true},
        {"mixed", {{-4, t - 1}, {0, NoEnd}, {3, t}, {9, t + 5}}, {{0, NoEnd}, {9, t + 5}}, true},
        {"allEnded", {{1, t - 1}, {2, 0}, {3, t}}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CCorvaneInput input(0, 0, 0, 0, false, 3, false, nullptr);
        std::lock_guard lock(input.Lock);
        input.RecordHolds = c.holds;
        EXPECT_EQ(ExpireRecordHolds(input, t), c.result);
        EXPECT_EQ(input.RecordHolds, c.left);
    }
}

TEST_F(StreamTest, RecordFlagWhileAHoldCoversTheFrameTime) {
    StartBoard();
    const pt::datetime start = clock->clock().get();
    {
        std::lock_guard lock(Input().Lock);
        Input().RecordHolds[7] = start + 500;
    }
    Buffer key;
    key.type = 4;
    key.stamp = 0;
    ASSERT_EQ(Deliver(key), SDVR_ERR_NONE);
    // A dependent frame whose stamped time lies before the end is marked,
    // although it arrives after the end.
    clock->clock().advance(700);
    Buffer dep;
    dep.type = 5;
    dep.stamp = 40000;  // 400 ms after the key frame
    ASSERT_EQ(Deliver(dep), SDVR_ERR_NONE);
    // Then one at the end itself: the hold is gone.
    dep.stamp = 50000;
    ASSERT_EQ(Deliver(dep), SDVR_ERR_NONE);
    ASSERT_EQ(Deliver(dep), SDVR_ERR_NONE);
    const auto frames = Frames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].record.Pes.FrameFlags & 0x40, 0x40);
    EXPECT_EQ(frames[1].record.Pes.FrameFlags & 0x40, 0x40);
    EXPECT_EQ(frames[2].record.Pes.FrameFlags & 0x40, 0);
    EXPECT_EQ(frames[3].record.Pes.FrameFlags & 0x40, 0);
    std::lock_guard lock(Input().Lock);
    EXPECT_TRUE(Input().RecordHolds.empty());
}

TEST_F(StreamTest, HoldWithoutEndMarksUntilReplaced) {
    StartBoard();
    {
        std::lock_guard lock(Input().Lock);
        Input().RecordHolds[1] = NoEnd;
        Input().RecordHolds[2] = clock->clock().get() - 1;  // ended already
    }
    Buffer pic;
    pic.type = 10;
    ASSERT_EQ(Deliver(pic), SDVR_ERR_NONE);
    clock->clock().advance(86400000);
    ASSERT_EQ(Deliver(pic), SDVR_ERR_NONE);
    {
        std::lock_guard lock(Input().Lock);
        EXPECT_EQ(Input().RecordHolds.size(), 1u);
        Input().RecordHolds[1] = clock->clock().get();  // a command ends it now
    }
    ASSERT_EQ(Deliver(pic), SDVR_ERR_NONE);
    const auto frames = Frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].record.Pes.FrameFlags, 0x40);
    EXPECT_EQ(frames[1].record.Pes.FrameFlags, 0x40);
    EXPECT_EQ(frames[2].record.Pes.FrameFlags, 0);
}

}  // namespace
}  // namespace corvane_test
