// The simulated SDK's stream buffers: delivery through the registered
// callback, taking, payload and timestamp, giving back exactly once, and
// buffers still held when the SDK closes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sdvr_sdk.h"
#include "sdvr_sim.h"
#include "sim_journal.h"
#include "sim_reset.h"

namespace {

// Feeds made-up frames to a simulated SDK channel and checks what a stream callback may do with
// the buffers it is offered. Each test puts its handler in this variable. sdvr_sim_deliver_stream
// then reaches the handler through TestCallback before it returns, so results captured by
// reference can be checked on the next line. The handler must be set before the delivery, and it
// must not outlive the test body whose locals it captures.
std::function<void(sdvr_chan_handle_t, std::uint8_t, std::uint32_t)> g_onStream;

// The SDK takes a plain function pointer, which cannot carry a lambda's captures, so this fixed
// function forwards to g_onStream. With no handler set it returns without taking the buffer;
// calling an empty std::function would throw.
void TestCallback(sdvr_chan_handle_t handle, std::uint8_t type, std::uint32_t context) {
    if (g_onStream) g_onStream(handle, type, context);
}

// Gives each test an open SDK with one H.264 channel, number 2 on board 0, and TestCallback
// registered. Tests may close the SDK, destroy the channel or clear the callback themselves, since
// the next SetUp starts from a fresh simulator.
class SimStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure inside a helper returns only from that helper, so the wrapper is needed
        // to stop SetUp here too.
        ASSERT_NO_FATAL_FAILURE(corvane_test::FreshSimulator());
        ASSERT_EQ(sdvr_sdk_init(), SDVR_ERR_NONE);
        ASSERT_EQ(sdvr_sim_set_field(0, "connected", "1"), SDVR_ERR_NONE);
        ChannelDefinition d{};
        d.board_index = 0;
        d.chan_num = 2;
        d.video_format = SDVR_VIDEO_ENC_H264;
        ASSERT_EQ(sdvr_create_chan(&d, &handle), SDVR_ERR_NONE);
        ASSERT_EQ(sdvr_set_stream_callback(&TestCallback), SDVR_ERR_NONE);
    }
    // The handler goes first because its captures refer to locals of a test body that has already
    // ended. The result of the close is not checked: several tests have closed the SDK by then.
    // The simulator is reset last.
    void TearDown() override {
        g_onStream = nullptr;
        sdvr_sdk_close();
        sdvr_sim_reset();
    }

    // Builds a frame whose fields hold distinct values, so that a mixed-up field shows. The
    // payload pointer refers to the fixture's own vector, which must stay unchanged while the
    // frame is in use.
    sdvr_sim_stream_t Stream(std::uint8_t type = SDVR_FRAME_H264_P) {
        sdvr_sim_stream_t s{};
        s.frame_type = type;
        s.motion_value = 77;
        s.signal_flags = SDVR_AV_FLAG_VIDEO_LOSS;
        s.context = 42;
        s.payload = payload.data();
        s.payload_size = static_cast<std::uint32_t>(payload.size());
        // Larger than 32 bits can hold (the limit is 4294967295), so a truncated timestamp would
        // not compare equal.
        s.timestamp = 123456789012ull;
        return s;
    }

    sdvr_chan_handle_t handle = 0;
    // Five bytes; the size checks below, and the four-byte buffer limit in DeliveryRefusals,
    // depend on this length.
    std::vector<std::uint8_t> payload{10, 20, 30, 40, 50};
};

TEST_F(SimStreamTest, CallbackTakesReadsAndGivesBack) {
    std::vector<std::string> seen;
    g_onStream = [&](sdvr_chan_handle_t h, std::uint8_t type, std::uint32_t context) {
        EXPECT_EQ(h, handle);
        EXPECT_EQ(type, SDVR_FRAME_H264_P);
        EXPECT_EQ(context, 42u);
        sdvr_av_buffer_t* buffer = nullptr;
        // A failed ASSERT here leaves only the lambda, not the test. The entry pushed to seen at
        // the end of the handler is what shows that it ran to completion.
        ASSERT_EQ(sdvr_get_stream_buffer(h, type, context, &buffer), SDVR_ERR_NONE);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(sdvr_sim_held_buffers(), 1u);
        // Reads the header by raw byte offset to pin its layout: the motion value sits at byte 12
        // and the signal flags at byte 15.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer);
        EXPECT_EQ(bytes[12], 77u);
        EXPECT_EQ(bytes[15], SDVR_AV_FLAG_VIDEO_LOSS);
        EXPECT_EQ(buffer->chan_handle, h);
        EXPECT_EQ(buffer->board_index, 0u);
        EXPECT_EQ(buffer->chan_num, 2u);
        std::uint8_t* data = nullptr;
        std::uint32_t size = 0;
        ASSERT_EQ(sdvr_av_buf_payload(buffer, &data, &size), SDVR_ERR_NONE);
        ASSERT_EQ(size, 5u);
        EXPECT_EQ(std::memcmp(data, payload.data(), 5), 0);
        EXPECT_NE(data, payload.data());  // the SDK's own copy
        std::uint64_t stamp = 0;
        ASSERT_EQ(sdvr_get_buffer_timestamp(buffer, &stamp), SDVR_ERR_NONE);
        EXPECT_EQ(stamp, 123456789012ull);
        EXPECT_EQ(sdvr_release_av_buffer(buffer), SDVR_ERR_NONE);
        // Given back: every buffer call now refuses it.
        EXPECT_EQ(sdvr_release_av_buffer(buffer), SDVR_ERR_INVALID_BUFFER);
        EXPECT_EQ(sdvr_av_buf_payload(buffer, &data, &size), SDVR_ERR_INVALID_BUFFER);
        EXPECT_EQ(sdvr_get_buffer_timestamp(buffer, &stamp), SDVR_ERR_INVALID_BUFFER);
        seen.push_back("taken");
    };
    const sdvr_sim_stream_t s = Stream();
    ASSERT_EQ(sdvr_sim_deliver_stream(handle, &s), SDVR_ERR_NONE);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(sdvr_sim_held_buffers(), 0u);
    // Succeeds because nothing is held; with a buffer still out, the close reports
    // SDVR_ERR_BUFFER_NOT_RETURNED, as HeldBuffersAreReportedAtClose shows.
    EXPECT_EQ(sdvr_sdk_close(), SDVR_ERR_NONE);
}

// With the journal off the buffers behave exactly as with it on: taken,
// read, given back once, dropped when not taken; only the lines are gone.
TEST_F(SimStreamTest, JournalOffChangesOnlyTheJournal) {
    sdvr_sim_journal_clear();
    sdvr_sim_journal_enable(0);
    bool take = true;
    sdvr_av_buffer_t* last = nullptr;
    g_onStream = [&](sdvr_chan_handle_t h, std::uint8_t type, std::uint32_t context) {
        if (!take) return;
        sdvr_av_buffer_t* buffer = nullptr;
        ASSERT_EQ(sdvr_get_stream_buffer(h, type, context, &buffer), SDVR_ERR_NONE);
        // The delivery offers one buffer and the call above took it, so a second take finds none.
        EXPECT_EQ(sdvr_get_stream_buffer(h, type, context, &last), SDVR_ERR_NO_BUFFER);
        std::uint8_t* data = nullptr;
        std::uint32_t size = 0;
        ASSERT_EQ(sdvr_av_buf_payload(buffer, &data, &size), SDVR_ERR_NONE);
        EXPECT_EQ(std::vector<std::uint8_t>(data, data + size), payload);
        std::uint64_t stamp = 0;
        ASSERT_EQ(sdvr_get_buffer_timestamp(buffer, &stamp), SDVR_ERR_NONE);
        EXPECT_EQ(stamp, 123456789012ull);
        EXPECT_EQ(sdvr_release_av_buffer(buffer), SDVR_ERR_NONE);
        EXPECT_EQ(sdvr_release_av_buffer(buffer), SDVR_ERR_INVALID_BUFFER);
        last = buffer;
    };
    const sdvr_sim_stream_t s = Stream();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(sdvr_sim_deliver_stream(handle, &s), SDVR_ERR_NONE);
    take = false;
    ASSERT_EQ(sdvr_sim_deliver_stream(handle, &s), SDVR_ERR_NONE);
    EXPECT_EQ(sdvr_sim_held_buffers(), 0u);
    // Three deliveries took a buffer and each released it twice, giving 6. Refused calls count as
    // well, and counting goes on while the journal is off.
    EXPECT_EQ(sdvr_sim_call_count("sdvr_release_av_buffer"), 6u);
    EXPECT_EQ(sdvr_sim_journal_total(), 0u);
    EXPECT_EQ(sdvr_sdk_close(), SDVR_ERR_NONE);
}

// Each case makes one wrong attempt to take the buffer, then a correct one in the same callback.
// The correct one must succeed, which shows that a refused attempt does not use up the offered
// buffer.
TEST_F(SimStreamTest, TakingChecksTypeContextAndHandle) {
    const struct {
        const char* name;
        std::function<sdvr_err_t(sdvr_chan_handle_t, std::uint8_t, std::uint32_t,
                                 sdvr_av_buffer_t**)>
            take;
        sdvr_err_t code;
    } cases[] = {
        {"other type",
         [](auto h, auto, auto c, auto b) { return sdvr_get_stream_buffer(h, 4, c, b); },
         SDVR_ERR_NO_BUFFER},
        {"other context",
         [](auto h, auto t, auto c, auto b) { return sdvr_get_stream_buffer(h, t, c + 1, b); },
         SDVR_ERR_INVALID_ARG},
        {"other handle",
         [](auto h, auto t, auto c, auto b) {
             return sdvr_get_stream_buffer(h + 0x10000, t, c, b);
         },
         SDVR_ERR_INVALID_HANDLE},
        {"null",
         [](auto h, auto t, auto c, auto) { return sdvr_get_stream_buffer(h, t, c, nullptr); },
         SDVR_ERR_INVALID_ARG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both results start at values that fail the checks below, so a callback that never ran
        // cannot pass.
        sdvr_err_t got = SDVR_ERR_NONE;
        bool second = false;
        g_onStream = [&](sdvr_chan_handle_t h, std::uint8_t type, std::uint32_t context) {
            sdvr_av_buffer_t* buffer = nullptr;
            got = c.take(h, type, context, &buffer);
            // A second take of the same buffer after a good one finds none.
            sdvr_av_buffer_t* first = nullptr;
            ASSERT_EQ(sdvr_get_stream_buffer(h, type, context, &first), SDVR_ERR_NONE);
            second = sdvr_get_stream_buffer(h, type, context, &buffer) == SDVR_ERR_NO_BUFFER;
            EXPECT_EQ(sdvr_release_av_buffer(first), SDVR_ERR_NONE);
        };
        const sdvr_sim_stream_t s = Stream();
        ASSERT_EQ(sdvr_sim_deliver_stream(handle, &s), SDVR_ERR_NONE);
        EXPECT_EQ(got, c.code);
        EXPECT_TRUE(second);
        EXPECT_EQ(sdvr_sim_held_buffers(), 0u);
    }
}

TEST_F(SimStreamTest, UnknownBuffersAreRefused) {
    sdvr_av_buffer_t fake{};
    std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    std::uint64_t stamp = 0;
    EXPECT_EQ(sdvr_release_av_buffer(&fake), SDVR_ERR_INVALID_BUFFER);
    EXPECT_EQ(sdvr_av_buf_payload(&fake, &data, &size), SDVR_ERR_INVALID_BUFFER);
    EXPECT_EQ(sdvr_get_buffer_timestamp(&fake, &stamp), SDVR_ERR_INVALID_BUFFER);
    // The buffer is unknown here too, yet the code is for the argument: the null output pointer is
    // checked before the buffer.
    EXPECT_EQ(sdvr_get_buffer_timestamp(&fake, nullptr), SDVR_ERR_INVALID_ARG);
}

TEST_F(SimStreamTest, BufferNotTakenIsDroppedAfterTheCallback) {
    int calls = 0;
    g_onStream = [&](auto, auto, auto) { ++calls; };
    const sdvr_sim_stream_t s = Stream();
    ASSERT_EQ(sdvr_sim_deliver_stream(handle, &s), SDVR_ERR_NONE);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(sdvr_sim_held_buffers(), 0u);
    const auto lines = corvane_test::SimJournal();
    ASSERT_FALSE(lines.empty());
    // Dropping the buffer is the last thing journalled for the delivery, with the handle in
    // upper-case hex.
    EXPECT_EQ(
        lines.back(), "sim: deliver_stream: buffer not taken (handle=0x" + [&] {
            char t[16];
            std::snprintf(t, sizeof t, "%X", handle);
            return std::string(t);
        }() + ")");
    EXPECT_EQ(sdvr_sdk_close(), SDVR_ERR_NONE);
}

TEST_F(SimStreamTest, HeldBuffersAreReportedAtClose) {
    sdvr_av_buffer_t* kept = nullptr;
    g_onStream = [&](sdvr_chan_handle_t h, std::uint8_t type, std::uint32_t context) {
        ASSERT_EQ(sdvr_get_stream_buffer(h, type, context, &kept), SDVR_ERR_NONE);
    };
    const sdvr_sim_stream_t s = Stream();
    ASSERT_EQ(sdvr_sim_deliver_stream(handle, &s), SDVR_ERR_NONE);
    // The second delivery overwrites kept, so the first buffer can no longer be given back. Two
    // are held; releasing kept leaves the one that the close reports as held_buffers=1.
    ASSERT_EQ(sdvr_sim_deliver_stream(handle, &s), SDVR_ERR_NONE);
    EXPECT_EQ(sdvr_sim_held_buffers(), 2u);
    // A held buffer outlives its channel.
    ASSERT_EQ(sdvr_destroy_chan(handle), SDVR_ERR_NONE);
    std::uint64_t stamp = 0;
    EXPECT_EQ(sdvr_get_buffer_timestamp(kept, &stamp), SDVR_ERR_NONE);
    EXPECT_EQ(sdvr_release_av_buffer(kept), SDVR_ERR_NONE);
    EXPECT_EQ(sdvr_sdk_close(), SDVR_ERR_BUFFER_NOT_RETURNED);
    const auto close = corvane_test::SimJournalOf("sdvr_sdk_close");
    ASSERT_EQ(close.size(), 1u);
    EXPECT_NE(close[0].find("held_buffers=1"), std::string::npos) << close[0];
    // The failed close still lets go of the leftover buffer, so the count returns to zero.
    EXPECT_EQ(sdvr_sim_held_buffers(), 0u);
}

TEST_F(SimStreamTest, ChannelHoldsAtMostTheBufferCount) {
    ASSERT_EQ(sdvr_sim_set_field(SDVR_SIM_SDK_FIELDS, "stream_buffer_count", "2"), SDVR_ERR_NONE);
    std::vector<sdvr_av_buffer_t*> kept;
    int calls = 0;
    g_onStream = [&](sdvr_chan_handle_t h, std::uint8_t type, std::uint32_t context) {
        ++calls;
        sdvr_av_buffer_t* b = nullptr;
        if (sdvr_get_stream_buffer(h, type, context, &b) == SDVR_ERR_NONE) kept.push_back(b);
    };
    const sdvr_sim_stream_t s = Stream();
    EXPECT_EQ(sdvr_sim_deliver_stream(handle, &s), SDVR_ERR_NONE);
    EXPECT_EQ(sdvr_sim_deliver_stream(handle, &s), SDVR_ERR_NONE);
    // With both buffers held the delivery itself fails and the callback is not run, hence two
    // calls for three deliveries.
    EXPECT_EQ(sdvr_sim_deliver_stream(handle, &s), SDVR_ERR_NO_BUFFER);
    EXPECT_EQ(calls, 2);
    for (auto* b : kept) EXPECT_EQ(sdvr_release_av_buffer(b), SDVR_ERR_NONE);
    EXPECT_EQ(sdvr_sim_deliver_stream(handle, &s), SDVR_ERR_NONE);
    // The delivery above added a third entry while the two returned ones are still listed, so some
    // of these releases may be refused and their codes are dropped.
    for (auto* b : kept) (void)sdvr_release_av_buffer(b);
}

// The refusals build on each other, which also fixes their order. The four-byte limit still
// applies when the callback is removed, yet the missing callback is reported; after the close, the
// closed SDK is reported ahead of the missing callback.
TEST_F(SimStreamTest, DeliveryRefusals) {
    g_onStream = [&](auto, auto, auto) { ADD_FAILURE() << "callback ran"; };
    sdvr_sim_stream_t s = Stream();
    EXPECT_EQ(sdvr_sim_deliver_stream(handle, nullptr), SDVR_ERR_INVALID_ARG);
    s.payload = nullptr;
    EXPECT_EQ(sdvr_sim_deliver_stream(handle, &s), SDVR_ERR_INVALID_ARG);
    s = Stream();
    ASSERT_EQ(sdvr_sim_set_field(SDVR_SIM_SDK_FIELDS, "stream_buffer_size", "4"), SDVR_ERR_NONE);
    EXPECT_EQ(sdvr_sim_deliver_stream(handle, &s), SDVR_ERR_INVALID_ARG);
    ASSERT_EQ(sdvr_set_stream_callback(nullptr), SDVR_ERR_NONE);
    EXPECT_EQ(sdvr_sim_deliver_stream(handle, &s), SDVR_ERR_SIM_NO_CALLBACK);
    ASSERT_EQ(sdvr_sdk_close(), SDVR_ERR_NONE);
    EXPECT_EQ(sdvr_sim_deliver_stream(handle, &s), SDVR_ERR_SDK_NOT_INIT);
}

TEST_F(SimStreamTest, UnknownHandleReachesTheCallbackWithNothingToTake) {
    sdvr_err_t got = SDVR_ERR_NONE;
    g_onStream = [&](sdvr_chan_handle_t h, std::uint8_t type, std::uint32_t context) {
        sdvr_av_buffer_t* b = nullptr;
        got = sdvr_get_stream_buffer(h, type, context, &b);
    };
    const sdvr_sim_stream_t s = Stream();
    // Delivery does not check the handle; the refusal comes when the callback tries to take the
    // buffer. Since got starts as SDVR_ERR_NONE, the check below also proves that the callback
    // ran.
    EXPECT_EQ(sdvr_sim_deliver_stream(0xBAD00, &s), SDVR_ERR_NONE);
    EXPECT_EQ(got, SDVR_ERR_INVALID_HANDLE);
}

// The buffer calls have no board argument, so a fault set for a board is matched through the
// channel the buffer came from, here on board 0.
TEST_F(SimStreamTest, BufferCallsFaultPerBoardOfTheChannel) {
    ASSERT_EQ(sdvr_sim_fail_call("sdvr_av_buf_payload", 1, SDVR_ERR_TIMEOUT, 0), SDVR_ERR_NONE);
    ASSERT_EQ(sdvr_sim_fail_call("sdvr_get_buffer_timestamp", 0, SDVR_ERR_TIMEOUT, 1),
              SDVR_ERR_NONE);
    // Starting at -1 keeps the SDVR_ERR_NONE checks from passing if the callback never ran.
    sdvr_err_t payloadCode = -1, stamp = -1, release = -1;
    g_onStream = [&](sdvr_chan_handle_t h, std::uint8_t type, std::uint32_t context) {
        sdvr_av_buffer_t* b = nullptr;
        ASSERT_EQ(sdvr_get_stream_buffer(h, type, context, &b), SDVR_ERR_NONE);
        std::uint8_t* data = nullptr;
        std::uint32_t size = 0;
        std::uint64_t ts = 0;
        payloadCode = sdvr_av_buf_payload(b, &data, &size);
        stamp = sdvr_get_buffer_timestamp(b, &ts);
        // The faulted timestamp call leaves the buffer held and valid, so it must still be
        // released.
        release = sdvr_release_av_buffer(b);
    };
    const sdvr_sim_stream_t s = Stream();
    ASSERT_EQ(sdvr_sim_deliver_stream(handle, &s), SDVR_ERR_NONE);
    EXPECT_EQ(payloadCode, SDVR_ERR_NONE);  // the fault is for board 1
    EXPECT_EQ(stamp, SDVR_ERR_TIMEOUT);
    EXPECT_EQ(release, SDVR_ERR_NONE);
}

}  // namespace
