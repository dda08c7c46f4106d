// Synchronous delivery of sensor maps and signals through the registered
// callbacks, on the caller's thread.
#include <atomic>
#include <thread>

#include "sim_fixture.h"

namespace {

// The callbacks are plain functions with no user pointer, so they leave what they saw in one
// shared object that the test bodies read afterwards. The counters and the sensor fields are
// atomic because one test delivers from a second thread; thread, signal and inner_code are plain
// and are written only by deliveries made on the test's own thread.
struct Seen {
    std::atomic<int> calls{0};
    std::atomic<uint32_t> board{0};
    std::atomic<uint32_t> value{0};
    std::thread::id thread;
    SignalRecord signal{};
    sdvr_err_t inner_code = -1;
};
Seen g_seen;

// The count goes up last, after the fields it vouches for have been stored.
void OnSensors(uint32_t board, uint32_t map) {
    g_seen.board = board;
    g_seen.value = map;
    g_seen.thread = std::this_thread::get_id();
    ++g_seen.calls;
}

void OnSensorsOther(uint32_t, uint32_t) { ++g_seen.calls; }

// Calls back into the SDK, as the module's callbacks do.
void OnSignal(uint32_t board, sdvr_signal_info_t* signal) {
    g_seen.board = board;
    // The record is copied by value, so the test can compare its fields after the delivery has
    // returned.
    g_seen.signal = *signal;
    BoardConfiguration config{};
    // The result is kept for the test body to judge. This call runs inside
    // sdvr_sim_deliver_signal, so a lock held there that it also needed would show up here as a
    // hang.
    g_seen.inner_code = sdvr_get_board_config(board, &config);
    ++g_seen.calls;
}

class CallbackTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        // Only calls and inner_code are reset. The other fields keep what an earlier test left, so
        // a test must make a delivery before it reads them.
        g_seen.calls = 0;
        // Success is 0, so -1 cannot pass for a call that worked when the callback never ran.
        g_seen.inner_code = -1;
        // Registering a callback before init answers SDVR_ERR_SDK_NOT_INIT, so the SDK has to be
        // up first.
        ASSERT_EQ(sdvr_sdk_init(), SDVR_ERR_NONE);
    }
};

TEST_F(CallbackTest, SensorMapReachesTheCallbackOnTheCallersThread) {
    ASSERT_EQ(sdvr_set_sensor_callback(OnSensors), SDVR_ERR_NONE);
    ASSERT_EQ(sdvr_sim_deliver_sensors(1, 0x5), SDVR_ERR_NONE);
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_EQ(g_seen.board, 1u);
    EXPECT_EQ(g_seen.value, 0x5u);
    EXPECT_EQ(g_seen.thread, std::this_thread::get_id());
    // An index the SDK does not have is passed as given.
    ASSERT_EQ(sdvr_sim_deliver_sensors(9, 0), SDVR_ERR_NONE);
    EXPECT_EQ(g_seen.board, 9u);
}

TEST_F(CallbackTest, SignalCallbackMayCallTheSdk) {
    ASSERT_EQ(sdvr_set_signals_callback(OnSignal), SDVR_ERR_NONE);
    SignalRecord signal{};
    signal.sig_type = SDVR_SIGNAL_TEMPERATURE;
    signal.reserved1 = 41;
    signal.err_code = 45;
    signal.err_data = 5;
    // The upper half holds 900 and the lower half 0, which makes 0x03840000; the check below
    // expects the word back unsplit.
    signal.reserved3 = (900u << 16) | 0u;
    ASSERT_EQ(sdvr_sim_deliver_signal(0, &signal), SDVR_ERR_NONE);
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_EQ(g_seen.inner_code, SDVR_ERR_NONE);
    EXPECT_EQ(g_seen.signal.sig_type, SDVR_SIGNAL_TEMPERATURE);
    EXPECT_EQ(g_seen.signal.err_code, 45u);
    EXPECT_EQ(g_seen.signal.err_data, 5u);
    EXPECT_EQ(g_seen.signal.reserved1, 41);
    EXPECT_EQ(g_seen.signal.reserved3, 900u << 16);
}

TEST_F(CallbackTest, NothingRegisteredOrSwitchedOff) {
    SignalRecord signal{};
    EXPECT_EQ(sdvr_sim_deliver_sensors(0, 1), SDVR_ERR_SIM_NO_CALLBACK);
    EXPECT_EQ(sdvr_sim_deliver_signal(0, &signal), SDVR_ERR_SIM_NO_CALLBACK);
    // No signal callback is registered here either, so this shows that the null record is reported
    // ahead of the absent callback.
    EXPECT_EQ(sdvr_sim_deliver_signal(0, nullptr), SDVR_ERR_INVALID_ARG);
    ASSERT_EQ(sdvr_set_sensor_callback(OnSensors), SDVR_ERR_NONE);
    // Registering null is a valid request that succeeds and switches delivery off.
    ASSERT_EQ(sdvr_set_sensor_callback(nullptr), SDVR_ERR_NONE);
    EXPECT_EQ(sdvr_sim_deliver_sensors(0, 1), SDVR_ERR_SIM_NO_CALLBACK);
    EXPECT_EQ(g_seen.calls, 0);
}

TEST_F(CallbackTest, CloseDropsTheCallbacks) {
    ASSERT_EQ(sdvr_set_sensor_callback(OnSensors), SDVR_ERR_NONE);
    ASSERT_EQ(sdvr_sdk_close(), SDVR_ERR_NONE);
    EXPECT_EQ(sdvr_sim_deliver_sensors(0, 1), SDVR_ERR_SDK_NOT_INIT);
    ASSERT_EQ(sdvr_sdk_init(), SDVR_ERR_NONE);
    // A fresh init does not bring the old registration back: the answer changes from "not
    // initialised" to "no callback", and OnSensors is never run.
    EXPECT_EQ(sdvr_sim_deliver_sensors(0, 1), SDVR_ERR_SIM_NO_CALLBACK);
    EXPECT_EQ(g_seen.calls, 0);
}

TEST_F(CallbackTest, DeliveriesAreJournalled) {
    ASSERT_EQ(sdvr_set_sensor_callback(OnSensors), SDVR_ERR_NONE);
    ASSERT_EQ(sdvr_sim_deliver_sensors(0, 0xA0), SDVR_ERR_NONE);
    EXPECT_EQ(Journal().back(), "sim: deliver_sensors(board_index=0, sensor_map=0xA0) = 0");
}

// The callback is replaced while another thread delivers: each delivery runs
// one of the two functions, whole (ThreadSanitizer watches the rest).
TEST_F(CallbackTest, ReplacingWhileDelivering) {
    ASSERT_EQ(sdvr_set_sensor_callback(OnSensorsOther), SDVR_ERR_NONE);
    constexpr int kDeliveries = 500;
    std::thread deliverer([] {
        for (int i = 0; i < kDeliveries; ++i) {
            ASSERT_EQ(sdvr_sim_deliver_sensors(0, static_cast<uint32_t>(i)), SDVR_ERR_NONE);
        }
    });
    for (int i = 0; i < kDeliveries; ++i) {
        sdvr_set_sensor_callback((i % 2) != 0 ? OnSensorsOther : OnSensorsOther);
    }
    // The count is complete only once the delivering thread has ended, so the join must come
    // before the check.
    deliverer.join();
    EXPECT_EQ(g_seen.calls, kDeliveries);
}

}  // namespace
