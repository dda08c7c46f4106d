// The way in: callbacks that find no input do nothing; every buffer taken
// is given back once, whatever fails; frames and core threads meet safely.
#include <atomic>
#include <functional>
#include <thread>

#include "channel/encoder_channel.h"
#include "module/board_access.h"
#include "stream_fixture.h"

namespace corvane_test {
namespace {

// Callbacks that must neither fetch a buffer nor reach the core.
TEST_F(StreamTest, CallbacksThatFindNoInputDoNothing) {
    StartBoard();
    // A channel of a board whose slot is empty (slot 0 emptied, the SDK
    // channel still there).
    ChannelDefinition d{};
    d.board_index = 0;
    d.chan_num = 0;
    d.video_format = SDVR_VIDEO_ENC_H264;
    sdvr_chan_handle_t orphan = 0;

    const struct {
        const char* name;
        std::function<sdvr_chan_handle_t()> setUp;
    } cases[] = {
        {"unknown handle", [] { return sdvr_chan_handle_t{0xDEAD01}; }},
        {"channel beyond the inputs",
         [&] {
             // The SDK grows a fifth camera that the board object never had.
             EXPECT_EQ(sdvr_sim_set_field(0, "num_cameras", "5"), SDVR_ERR_NONE);
             ChannelDefinition fifth = d;
             fifth.chan_num = 4;
             sdvr_chan_handle_t h = 0;
             EXPECT_EQ(sdvr_create_chan(&fifth, &h), SDVR_ERR_NONE);
             return h;
         }},
        {"after Close",
         [&] {
             ClosingFlag.store(true);
             return Handle(1);
         }},
        {"empty slot",
         [&] {
             ClosingFlag.store(false);
             CloseBoardLists();
             ResizeBoardList(1);
             board = nullptr;
             // The teardown disconnected the board; the SDK channel stays.
             EXPECT_EQ(sdvr_sim_set_field(0, "connected", "1"), SDVR_ERR_NONE);
             EXPECT_EQ(sdvr_create_chan(&d, &orphan), SDVR_ERR_NONE);
             return orphan;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const sdvr_chan_handle_t handle = c.setUp();
        const std::uint32_t fetched = Calls("sdvr_get_stream_buffer");
        for (std::uint8_t type : {4, 5, 10, 102, 8}) {
            Buffer b;
            b.type = type;
            EXPECT_EQ(DeliverTo(handle, b), SDVR_ERR_NONE);
        }
        EXPECT_EQ(Calls("sdvr_get_stream_buffer"), fetched);
        EXPECT_EQ(sdvr_sim_held_buffers(), 0u);
        EXPECT_TRUE(recorder.Events().empty());
    }
}

// Each SDK call of the path failing once: the buffer is given back exactly
// once when it was taken, and what was posted before the failure stays.
struct FailureCase {
    const char* call;
    std::uint8_t type;
    std::uint32_t releases;  // sdvr_release_av_buffer calls expected
    std::size_t frames;      // PES events expected
    std::size_t events;      // device events expected (first buffer: 2)
};

class StreamFailureTest : public StreamTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StreamFailureTest, BufferGoesBackOnEveryPath) {
    const FailureCase& c = GetParam();
    StartBoard();
    ASSERT_EQ(sdvr_sim_fail_call(c.call, 0, SDVR_ERR_FAILURE, 1), SDVR_ERR_NONE);
    const std::uint32_t releases = Calls("sdvr_release_av_buffer");
    Buffer b;
    b.type = c.type;
    b.stamp = 100;
    ASSERT_EQ(Deliver(b), SDVR_ERR_NONE);
    EXPECT_EQ(Calls("sdvr_release_av_buffer") - releases, c.releases);
    EXPECT_EQ(Frames().size(), c.frames);
    EXPECT_EQ(recorder.OfKind(KindDeviceEvent).size(), c.events);
    EXPECT_EQ(sdvr_sim_held_buffers(), 0u);
    EXPECT_TRUE(recorder.Logs().empty());
    for (const auto& line : JournalOf("sdvr_release_av_buffer"))
        EXPECT_NE(line.find(") = 0"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Faults, StreamFailureTest,
                         ::testing::Values(FailureCase{"sdvr_get_stream_buffer", 4, 0, 0, 0},
                                           FailureCase{"sdvr_get_stream_buffer", 102, 0, 0, 0},
                                           FailureCase{"sdvr_av_buf_payload", 4, 1, 0, 2},
                                           FailureCase{"sdvr_av_buf_payload", 8, 1, 0, 2},
                                           FailureCase{"sdvr_av_buf_payload", 102, 1, 0, 0},
                                           FailureCase{"sdvr_get_buffer_timestamp", 5, 1, 1, 2},
                                           FailureCase{"sdvr_get_buffer_timestamp", 4, 1, 1, 2}));

TEST_F(StreamTest, RefusedFrameEventsStillGiveTheBufferBack) {
    StartBoard();
    recorder.SetResult(-3);
    Buffer b;
    b.type = 4;
    ASSERT_EQ(Deliver(b), SDVR_ERR_NONE);
    EXPECT_EQ(Frames().size(), 1u);
    EXPECT_EQ(sdvr_sim_held_buffers(), 0u);
}

// The stream thread delivers while a core thread sets record holds and
// motion timing and reads the input, as commands and configuration do.
TEST_F(StreamTest, FramesAndCoreThreadsShareTheInputSafely) {
    StartBoard();
    std::atomic<bool> stop{false};
    std::thread core([&] {
        std::int32_t action = 0;
        while (!stop.load()) {
            std::lock_guard lock(Input().Lock);
            ++action;
            Input().RecordHolds[action % 8] = clock->clock().get() + (action % 3) * 40;
            Input().BeginThreshold = 100 + action % 200;
        }
    });
    std::thread second([&] {
        for (int i = 0; i < 200; ++i) {
            Buffer b;
            b.type = static_cast<std::uint8_t>(i % 2 == 0 ? 4 : 8);
            EXPECT_EQ(Deliver(b), SDVR_ERR_NONE);
        }
    });
    for (int i = 0; i < 200; ++i) {
        Buffer b;
        b.type = static_cast<std::uint8_t>(i % 3 == 0 ? 4 : 5);
        b.motion = static_cast<std::uint8_t>(i % 7);
        EXPECT_EQ(Deliver(b), SDVR_ERR_NONE);
        clock->clock().advance(40);
    }
    second.join();
    stop.store(true);
    core.join();
    EXPECT_EQ(Frames().size(), 300u);
    EXPECT_EQ(sdvr_sim_held_buffers(), 0u);
}

// A core thread re-creates the channel (audio on and off, new handles)
// while the stream thread delivers on whatever handle is current: frames of
// a destroyed handle find no board, frames of the live one are posted, and
// no buffer is left behind.
TEST_F(StreamTest, FramesWhileTheChannelIsRecreated) {
    StartBoard();
    std::atomic<bool> stop{false};
    std::thread core([&] {
        for (int i = 0; i < 20 && !stop.load(); ++i) {
            TiXmlElement audio("AudioChannel");
            audio.SetAttribute("Enabled", i % 2 == 0 ? 1 : 0);
            std::lock_guard lock(board->BoardLock);
            ApplyAudioChannel(Input(), audio);
        }
    });
    for (int i = 0; i < 300; ++i) {
        Buffer b;
        b.type = static_cast<std::uint8_t>(i % 4 == 0 ? 4 : (i % 4 == 1 ? 102 : 5));
        EXPECT_EQ(Deliver(b), SDVR_ERR_NONE);
    }
    stop.store(true);
    core.join();
    EXPECT_EQ(sdvr_sim_held_buffers(), 0u);
    EXPECT_NE(Handle(), 0u);
    EXPECT_FALSE(Frames().empty());
    for (auto& f : Frames()) EXPECT_EQ(f.record.Address & 0xFFFF00u, 0x270300u);
}

}  // namespace
}  // namespace corvane_test
