// The clock seam: a controlled clock for pt::now and pt::psleep.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "ptypes.h"
#include "utc_zone.h"

namespace {

// Puts a controllable clock behind pt::now and pt::psleep and checks how reading, moving and
// sleeping on it behave. A scoped_test_clock installs the clock at kStart and gives the real one
// back when it goes out of scope. In the default mode time stands still until the test calls set
// or advance; in auto_advance mode the sleep itself moves it. Tests with sleeping threads first
// call wait_for_sleepers, so that a deadline is fixed before time moves. Values count
// milliseconds.
const pt::datetime kStart = pt::utodatetime(1700000000);

TEST(ClockTest, NowReturnsTheSetTimeAndTheGuardRestoresTheRealClock) {
    {
        pt::scoped_test_clock clock(kStart);
        EXPECT_EQ(pt::now(true), kStart);
        clock->advance(1500);
        EXPECT_EQ(pt::now(), kStart + 1500);
        clock->set(kStart - 10);
        EXPECT_EQ(pt::now(), kStart - 10);
    }
    // The guard is gone, so this reads real time. It is read before std::time, and the second may
    // turn between the two calls, hence the allowance of one.
    const long long secs = (pt::now() - pt::UnixEpoch) / 1000;
    EXPECT_GE(secs, static_cast<long long>(std::time(nullptr)) - 1);
}

TEST(ClockTest, LocalNowOnTheTestClockAddsTheZoneOffset) {
    ::setenv("TZ", "XYZ-2", 1);
    ::tzset();
    pt::scoped_test_clock clock(kStart);
    // POSIX zone strings reverse the sign: XYZ-2 lies two hours east of UTC, so local time is
    // 7200000 ms ahead.
    EXPECT_EQ(pt::now(false), kStart + 2 * 3600000);
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

TEST(ClockTest, AutoAdvanceModeMovesTimeOnSleep) {
    pt::scoped_test_clock clock(kStart, pt::test_clock::mode::auto_advance);
    pt::psleep(1000);
    pt::psleep(250);
    EXPECT_EQ(pt::now(), kStart + 1250);
}

TEST(ClockTest, ManualModeSleepWaitsUntilTheTestAdvancesFarEnough) {
    pt::scoped_test_clock clock(kStart);
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        pt::psleep(1000);
        woke = true;
    });
    // Advancing before the thread is asleep would start its 1000 ms at kStart + 999, and the join
    // below would hang.
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    clock->advance(999);
    // Still one millisecond short: the sleeper must still be inside psleep.
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    EXPECT_FALSE(woke.load());
    clock->advance(1);
    sleeper.join();
    EXPECT_TRUE(woke.load());
    EXPECT_EQ(clock->sleepers(), 0);
}

TEST(ClockTest, ManySleepersWakeInDeadlineOrder) {
    pt::scoped_test_clock clock(kStart);
    std::atomic<int> awake{0};
    std::vector<std::thread> threads;
    for (unsigned ms : {100u, 200u, 300u})
        threads.emplace_back([&, ms] {
            pt::psleep(ms);
            awake.fetch_add(1);
        });
    ASSERT_TRUE(clock->wait_for_sleepers(3));
    // Reaching a deadline exactly is enough to wake: 200 releases the 100 and 200 ms sleepers.
    clock->advance(200);
    while (awake.load() != 2) std::this_thread::yield();
    EXPECT_EQ(clock->sleepers(), 1);  // the 300 ms sleeper is still waiting
    clock->advance(100);
    for (auto& t : threads) t.join();
    EXPECT_EQ(awake.load(), 3);
}

TEST(ClockTest, RemovingTheGuardReleasesAThreadStillSleeping) {
    // Declared outside the block so that the thread outlives the guard and can be joined after it.
    std::thread sleeper;
    {
        pt::scoped_test_clock clock(kStart);
        sleeper = std::thread([] { pt::psleep(60000); });
        ASSERT_TRUE(clock->wait_for_sleepers(1));
    }  // the guard wakes the sleeper and waits for it to leave the clock
    sleeper.join();
}

TEST(ClockTest, ConcurrentReadersAndAdvancesAreRaceFree) {
    pt::scoped_test_clock clock(kStart);
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        pt::datetime last = pt::now();
        while (!stop) {
            const pt::datetime t = pt::now();
            EXPECT_GE(t, last);  // time on the test clock never goes back here
            last = t;
        }
    });
    for (int i = 0; i < 1000; ++i) clock->advance(1);
    stop = true;
    reader.join();
    EXPECT_EQ(pt::now(), kStart + 1000);
}

}  // namespace
