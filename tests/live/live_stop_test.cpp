// The live threads against the SDK calls that stop them: after
// sdvr_destroy_chan, sdvr_enable_encoder off, sdvr_board_disconnect,
// sdvr_sim_set_live(0) and sdvr_sdk_close return, no callback of what they
// stopped runs; the per-channel buffer pool drops and counts frames when a
// caller keeps its buffers, and close reports what was never given back.
// Each case runs in every delivery mode (a thread per board, per channel,
// the process's pool), and the threads each mode delivers on are checked;
// a case of two boards shows the pool shared by both.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "sdvr_sdk.h"
#include "sdvr_sim.h"

namespace corvane_test {
namespace {

// The scenario in a delivery mode ("board", "channel", "pool").
std::string Scenario(const std::string& delivery) {
    return R"(<SdvrSimulator>
    <Sdk live="1" stream_buffer_count="4" delivery=")" +
           delivery + R"(" delivery_threads="2"/>
    <Board num_cameras="2" video_std="0x4" num_sensors="2">
        <Alarm at_ms="100" map="0x3"/>
        <Temperature at_ms="150" degrees="61" tenths="5" fan1="0" fan2="900"/>
        <BoardError at_ms="200" code="0x22" data="7" fatal="1"/>
        <WatchdogExpiry at_ms="250"/>
    </Board>
</SdvrSimulator>)";
}

// What the callbacks saw; set and read from the live threads and the test.
struct Seen {
    std::atomic<sdvr_chan_handle_t> stopped{0};  // a callback for it is a fault
    std::atomic<bool> all_stopped{false};        // any callback is a fault
    std::atomic<int> late{0};                    // callbacks that came after the stop
    std::atomic<int> callbacks[2]{};             // by camera
    std::atomic<int> audio{0};
    std::atomic<bool> keep{false};  // take buffers and never give them back
    std::atomic<int> sensors{0};
    std::atomic<std::uint32_t> sensor_map{0};
    std::atomic<int> signals{0};
    std::atomic<std::uint32_t> signal_kinds{0};  // bit per signal type
    std::atomic<std::uint32_t> temperature{0};
    std::atomic<std::uint32_t> fans{0};
    std::atomic<std::uint32_t> expiry{0};
    // The threads that ran the callbacks: by camera, and for sensors and
    // signals.
    std::mutex threads_mutex;
    std::set<std::thread::id> stream_threads[2];
    std::set<std::thread::id> event_threads;
    void StreamRan(int camera) {
        std::lock_guard lock(threads_mutex);
        stream_threads[camera].insert(std::this_thread::get_id());
    }
    void EventRan() {
        std::lock_guard lock(threads_mutex);
        event_threads.insert(std::this_thread::get_id());
    }
};
Seen* g_seen = nullptr;

void OnStream(sdvr_chan_handle_t handle, std::uint8_t type, std::uint32_t context) {
    Seen& s = *g_seen;
    if (s.all_stopped.load() || s.stopped.load() == handle) ++s.late;
    ++s.callbacks[sdvr_get_chan_num(handle) & 1];
    s.StreamRan(static_cast<int>(sdvr_get_chan_num(handle) & 1));
    if (type == SDVR_FRAME_AUDIO_ENCODED) ++s.audio;
    sdvr_av_buffer_t* buffer = nullptr;
    if (sdvr_get_stream_buffer(handle, type, context, &buffer) != SDVR_ERR_NONE) return;
    // A slow core widens the window in which a stop meets a callback.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!s.keep.load()) sdvr_release_av_buffer(buffer);
}

void OnSensors(std::uint32_t, std::uint32_t map) {
    if (g_seen->all_stopped.load()) ++g_seen->late;
    g_seen->sensor_map = map;
    g_seen->EventRan();
    ++g_seen->sensors;
}

void OnSignal(std::uint32_t, sdvr_signal_info_t* info) {
    if (g_seen->all_stopped.load()) ++g_seen->late;
    g_seen->signal_kinds |= 1u << info->sig_type;
    g_seen->EventRan();
    if (info->sig_type == SDVR_SIGNAL_TEMPERATURE) {
        g_seen->temperature = info->err_code * 10 + info->err_data;
        g_seen->fans = info->reserved3;
    }
    if (info->sig_type == SDVR_SIGNAL_RUNTIME_ERROR && info->err_code == 0x23)
        g_seen->expiry = info->err_data;
    ++g_seen->signals;
}

class LiveStopTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        g_seen = &seen;
        ASSERT_EQ(sdvr_sim_reset(), SDVR_ERR_NONE);
        ASSERT_EQ(sdvr_sim_load_scenario_text(Scenario(GetParam()).c_str()), SDVR_ERR_NONE);
        ASSERT_EQ(sdvr_sdk_init(), SDVR_ERR_NONE);
        ASSERT_EQ(sdvr_set_stream_callback(&OnStream), SDVR_ERR_NONE);
        ASSERT_EQ(sdvr_set_sensor_callback(&OnSensors), SDVR_ERR_NONE);
        ASSERT_EQ(sdvr_set_signals_callback(&OnSignal), SDVR_ERR_NONE);
        BoardSettings settings{};
        ASSERT_EQ(sdvr_board_connect_ex(0, &settings), SDVR_ERR_NONE);
        for (std::uint8_t camera = 0; camera < 2; ++camera) {
            ChannelDefinition d{};
            d.chan_num = camera;
            d.video_format = SDVR_VIDEO_ENC_H264;
            d.audio_format = camera == 1 ? 1 : 0;
            ASSERT_EQ(sdvr_create_chan(&d, &handles[camera]), SDVR_ERR_NONE);
            ASSERT_EQ(sdvr_enable_encoder(handles[camera], 0, 1), SDVR_ERR_NONE);
        }
    }
    void TearDown() override {
        sdvr_sdk_close();
        sdvr_sim_reset();
        g_seen = nullptr;
    }

    // Waits (bounded) until the camera's callbacks passed n.
    bool WaitForCallbacks(int camera, int n) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (seen.callbacks[camera].load() < n) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    static void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    Seen seen;
    sdvr_chan_handle_t handles[2] = {0, 0};
};

TEST_P(LiveStopTest, NoCallbackForAChannelOnceItsDestroyOrEncoderOffReturned) {
    ASSERT_TRUE(WaitForCallbacks(0, 10));
    ASSERT_EQ(sdvr_destroy_chan(handles[0]), SDVR_ERR_NONE);
    seen.stopped = handles[0];
    const int other = seen.callbacks[1].load();
    Pause(300);
    EXPECT_EQ(seen.late.load(), 0);
    EXPECT_GT(seen.callbacks[1].load(), other);  // the other channel streams on

    ASSERT_EQ(sdvr_enable_encoder(handles[1], 0, 0), SDVR_ERR_NONE);
    seen.stopped = handles[1];
    Pause(300);
    EXPECT_EQ(seen.late.load(), 0);
    EXPECT_EQ(sdvr_sim_held_buffers(), 0u);
    EXPECT_EQ(sdvr_sdk_close(), SDVR_ERR_NONE);
}

TEST_P(LiveStopTest, NoCallbackOnceDisconnectSetLiveOffOrCloseReturned) {
    ASSERT_TRUE(WaitForCallbacks(1, 10));
    ASSERT_EQ(sdvr_sim_set_live(0), SDVR_ERR_NONE);
    seen.all_stopped = true;
    Pause(200);
    EXPECT_EQ(seen.late.load(), 0);
    seen.all_stopped = false;
    ASSERT_EQ(sdvr_sim_set_live(1), SDVR_ERR_NONE);
    ASSERT_TRUE(WaitForCallbacks(1, seen.callbacks[1].load() + 10));

    ASSERT_EQ(sdvr_board_disconnect(0), SDVR_ERR_NONE);
    seen.all_stopped = true;
    Pause(200);
    EXPECT_EQ(seen.late.load(), 0);

    BoardSettings settings{};
    ASSERT_EQ(sdvr_board_connect_ex(0, &settings), SDVR_ERR_NONE);
    ChannelDefinition d{};
    d.video_format = SDVR_VIDEO_ENC_JPEG;
    ASSERT_EQ(sdvr_create_chan(&d, &handles[0]), SDVR_ERR_NONE);
    seen.all_stopped = false;
    ASSERT_EQ(sdvr_enable_encoder(handles[0], 0, 1), SDVR_ERR_NONE);
    ASSERT_TRUE(WaitForCallbacks(0, seen.callbacks[0].load() + 10));
    EXPECT_EQ(sdvr_sdk_close(), SDVR_ERR_NONE);
    seen.all_stopped = true;
    Pause(200);
    EXPECT_EQ(seen.late.load(), 0);
}

TEST_P(LiveStopTest, KeptBuffersExhaustThePoolDropsAreCountedAndCloseReportsThem) {
    seen.keep = true;
    ASSERT_TRUE(WaitForCallbacks(0, 4));
    Pause(400);
    // The pool holds four buffers per channel: nothing more reaches a
    // callback, every later frame is dropped and counted.
    EXPECT_EQ(sdvr_sim_held_buffers(), 8u);
    EXPECT_EQ(seen.callbacks[0].load(), 4);
    sdvr_sim_live_stats_t stats{};
    ASSERT_EQ(sdvr_sim_live_stats(0, &stats), SDVR_ERR_NONE);
    EXPECT_GT(stats.dropped_frames, 5u);
    EXPECT_EQ(sdvr_sdk_close(), SDVR_ERR_BUFFER_NOT_RETURNED);
}

TEST_P(LiveStopTest, ChannelsStreamAtTheirRateWithAudioAndTheBoardsEventsRun) {
    EncoderParams p{};
    ASSERT_EQ(sdvr_get_video_encoder_channel_params(handles[0], 0, &p), SDVR_ERR_NONE);
    p.frame_rate = 10;
    ASSERT_EQ(sdvr_set_video_encoder_channel_params(handles[0], 0, &p), SDVR_ERR_NONE);
    ASSERT_TRUE(WaitForCallbacks(1, 40));
    sdvr_sim_live_stats_t first{};
    ASSERT_EQ(sdvr_sim_live_stats(0, &first), SDVR_ERR_NONE);
    const auto t0 = std::chrono::steady_clock::now();
    Pause(1500);
    sdvr_sim_live_stats_t second{};
    ASSERT_EQ(sdvr_sim_live_stats(0, &second), SDVR_ERR_NONE);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // 25 + 10 frames and 10 audio buffers per second, within a quarter.
    EXPECT_NEAR((second.frames - first.frames) / seconds, 35.0, 35.0 / 4);
    EXPECT_NEAR((second.audio_buffers - first.audio_buffers) / seconds, 10.0, 10.0 / 4);
    EXPECT_EQ(second.dropped_frames, 0u);
    EXPECT_EQ(second.late_frames, 0u);

    // The four timed events ran, each once.
    EXPECT_EQ(second.events, 4u);
    EXPECT_EQ(seen.sensors.load(), 1);
    EXPECT_EQ(seen.sensor_map.load(), 0x3u);
    EXPECT_EQ(seen.signals.load(), 3);
    EXPECT_EQ(seen.signal_kinds.load(), (1u << SDVR_SIGNAL_TEMPERATURE) |
                                            (1u << SDVR_SIGNAL_FATAL_ERROR) |
                                            (1u << SDVR_SIGNAL_RUNTIME_ERROR));
    EXPECT_EQ(seen.temperature.load(), 615u);
    EXPECT_EQ(seen.fans.load(), 900u);  // first fan 0 (stopped), second 900
    EXPECT_NEAR(static_cast<double>(seen.expiry.load()), static_cast<double>(std::time(nullptr)),
                60);
}

// Board: one thread for everything. Channel: each camera on a thread of its
// own, the sensors and signals on another. Pool (of two): the cameras on the
// pool's threads, whichever is free, the sensors and signals on none of them.
TEST_P(LiveStopTest, EachModeDeliversOnItsOwnThreads) {
    ASSERT_TRUE(WaitForCallbacks(0, 20));
    ASSERT_TRUE(WaitForCallbacks(1, 20));
    Pause(300);  // the timed events are over by 250 ms
    EXPECT_EQ(sdvr_sdk_close(), SDVR_ERR_NONE);
    std::lock_guard lock(seen.threads_mutex);
    ASSERT_EQ(seen.event_threads.size(), 1u);
    const auto events = *seen.event_threads.begin();
    std::set<std::thread::id> all = seen.stream_threads[0];
    all.insert(seen.stream_threads[1].begin(), seen.stream_threads[1].end());
    if (std::string(GetParam()) == "pool") {
        EXPECT_LE(all.size(), 2u);
        EXPECT_EQ(all.count(events), 0u);
        return;
    }
    ASSERT_EQ(seen.stream_threads[0].size(), 1u);
    ASSERT_EQ(seen.stream_threads[1].size(), 1u);
    const auto camera0 = *seen.stream_threads[0].begin();
    const auto camera1 = *seen.stream_threads[1].begin();
    if (std::string(GetParam()) == "board") {
        EXPECT_EQ(camera0, camera1);
        EXPECT_EQ(camera0, events);
    } else {
        EXPECT_NE(camera0, camera1);
        EXPECT_NE(camera0, events);
        EXPECT_NE(camera1, events);
    }
}

INSTANTIATE_TEST_SUITE_P(Delivery, LiveStopTest, ::testing::Values("board", "channel", "pool"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             return std::string(param.param);
                         });

TEST(LiveScenario, EventsAreCheckedAndTheModeSwitchesByAttributeAndCall) {
    ASSERT_EQ(sdvr_sim_reset(), SDVR_ERR_NONE);
    EXPECT_EQ(
        sdvr_sim_load_scenario_text(
            "<SdvrSimulator><Board><Motion camera=\"1\" at_ms=\"x\"/></Board></SdvrSimulator>"),
        SDVR_ERR_SIM_SCENARIO);
    EXPECT_NE(std::string(sdvr_get_error_text(SDVR_ERR_SIM_SCENARIO)).find("at_ms=\"x\""),
              std::string::npos);
    EXPECT_EQ(sdvr_sim_load_scenario_text(
                  "<SdvrSimulator><Board><Alarm camera=\"1\"/></Board></SdvrSimulator>"),
              SDVR_ERR_SIM_SCENARIO);
    ASSERT_EQ(sdvr_sim_load_scenario_text("<SdvrSimulator><Board/></SdvrSimulator>"),
              SDVR_ERR_NONE);
    EXPECT_EQ(sdvr_sim_live(), 0);
    ASSERT_EQ(sdvr_sim_set_live(1), SDVR_ERR_NONE);
    EXPECT_EQ(sdvr_sim_live(), 1);
    ASSERT_EQ(sdvr_sim_reset(), SDVR_ERR_NONE);
    ASSERT_EQ(sdvr_sim_load_scenario_text(sdvr_sim_default_scenario()), SDVR_ERR_NONE);
    EXPECT_EQ(sdvr_sim_live(), 1);  // the reference core's boards stream
    sdvr_sim_live_stats_t stats{};
    EXPECT_EQ(sdvr_sim_live_stats(9, &stats), SDVR_ERR_INVALID_BOARD);
    EXPECT_EQ(sdvr_sim_live_stats(0, nullptr), SDVR_ERR_INVALID_ARG);
    ASSERT_EQ(sdvr_sim_reset(), SDVR_ERR_NONE);
}

}  // namespace
}  // namespace corvane_test

namespace corvane_test {
namespace {

// The pool mode with two boards of two cameras and a pool of two threads:
// one pool for the whole process takes the channels of both boards (a pool
// per board would deliver on four threads), each board's sensors and
// signals come from a thread of the board's own, and a board disconnected
// while the pool streams the other gets no callback once the disconnect
// returns, while the other streams on.
std::string TwoBoardPool() {
    std::string text = R"(<SdvrSimulator><Sdk live="1" delivery="pool" delivery_threads="2"/>)";
    for (int b = 0; b < 2; ++b)
        text += R"(<Board serial="POOL-)" + std::to_string(b) +
                R"(" num_cameras="2" video_std="0x4" num_sensors="2">
            <Alarm at_ms="100" map="0x1"/>
            <Temperature at_ms="150" degrees="50"/>
        </Board>)";
    return text + "</SdvrSimulator>";
}

struct PoolSeen {
    std::mutex mutex;
    std::set<std::thread::id> stream_threads;
    std::set<std::thread::id> event_threads[2];   // by board
    std::atomic<int> callbacks[2]{};              // by board
    std::atomic<sdvr_chan_handle_t> board0[2]{};  // the handles of board 0
    std::atomic<bool> board0_stopped{false};
    std::atomic<int> late{0};  // callbacks for board 0 after its disconnect
};
PoolSeen* g_pool = nullptr;

void OnPoolStream(sdvr_chan_handle_t handle, std::uint8_t type, std::uint32_t context) {
    PoolSeen& s = *g_pool;
    const bool of_board0 = handle == s.board0[0].load() || handle == s.board0[1].load();
    if (of_board0 && s.board0_stopped.load()) ++s.late;
    {
        std::lock_guard lock(s.mutex);
        s.stream_threads.insert(std::this_thread::get_id());
    }
    ++s.callbacks[of_board0 ? 0 : 1];
    sdvr_av_buffer_t* buffer = nullptr;
    if (sdvr_get_stream_buffer(handle, type, context, &buffer) != SDVR_ERR_NONE) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sdvr_release_av_buffer(buffer);
}

void PoolEventRan(std::uint32_t board) {
    std::lock_guard lock(g_pool->mutex);
    g_pool->event_threads[board & 1].insert(std::this_thread::get_id());
}
void OnPoolSensors(std::uint32_t board, std::uint32_t) { PoolEventRan(board); }
void OnPoolSignal(std::uint32_t board, sdvr_signal_info_t*) { PoolEventRan(board); }

bool WaitUntil(const std::atomic<int>& count, int n) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (count.load() < n) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(LivePoolTest, OnePoolTakesTheChannelsOfEveryBoardAndEachBoardKeepsItsEventsThread) {
    PoolSeen seen;
    g_pool = &seen;
    ASSERT_EQ(sdvr_sim_reset(), SDVR_ERR_NONE);
    ASSERT_EQ(sdvr_sim_load_scenario_text(TwoBoardPool().c_str()), SDVR_ERR_NONE);
    ASSERT_EQ(sdvr_sdk_init(), SDVR_ERR_NONE);
    ASSERT_EQ(sdvr_set_stream_callback(&OnPoolStream), SDVR_ERR_NONE);
    ASSERT_EQ(sdvr_set_sensor_callback(&OnPoolSensors), SDVR_ERR_NONE);
    ASSERT_EQ(sdvr_set_signals_callback(&OnPoolSignal), SDVR_ERR_NONE);
    for (std::uint32_t board = 0; board < 2; ++board) {
        BoardSettings settings{};
        ASSERT_EQ(sdvr_board_connect_ex(board, &settings), SDVR_ERR_NONE);
        for (std::uint8_t camera = 0; camera < 2; ++camera) {
            ChannelDefinition d{};
            d.board_index = static_cast<std::uint8_t>(board);
            d.chan_num = camera;
            d.video_format = SDVR_VIDEO_ENC_H264;
            sdvr_chan_handle_t handle = 0;
            ASSERT_EQ(sdvr_create_chan(&d, &handle), SDVR_ERR_NONE);
            if (board == 0) seen.board0[camera] = handle;
            ASSERT_EQ(sdvr_enable_encoder(handle, 0, 1), SDVR_ERR_NONE);
        }
    }
    ASSERT_TRUE(WaitUntil(seen.callbacks[0], 40));
    ASSERT_TRUE(WaitUntil(seen.callbacks[1], 40));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // events by 150 ms

    // Board 0 goes while the pool streams board 1.
    ASSERT_EQ(sdvr_board_disconnect(0), SDVR_ERR_NONE);
    seen.board0_stopped = true;
    const int before = seen.callbacks[1].load();
    EXPECT_TRUE(WaitUntil(seen.callbacks[1], before + 20)) << "board 1 stopped with board 0";
    EXPECT_EQ(sdvr_sdk_close(), SDVR_ERR_NONE);
    EXPECT_EQ(seen.late.load(), 0);

    std::lock_guard lock(seen.mutex);
    EXPECT_GE(seen.stream_threads.size(), 1u);
    EXPECT_LE(seen.stream_threads.size(), 2u);
    ASSERT_EQ(seen.event_threads[0].size(), 1u);
    ASSERT_EQ(seen.event_threads[1].size(), 1u);
    const auto events0 = *seen.event_threads[0].begin();
    const auto events1 = *seen.event_threads[1].begin();
    EXPECT_NE(events0, events1);
    EXPECT_EQ(seen.stream_threads.count(events0), 0u);
    EXPECT_EQ(seen.stream_threads.count(events1), 0u);
    sdvr_sim_reset();
    g_pool = nullptr;
}

}  // namespace
}  // namespace corvane_test
