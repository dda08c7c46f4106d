// LeanMutex: exclusion under contention, and a waiter that sleeps is woken.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "port/mutex.h"

namespace {

// Threads add to a plain counter under the lock, many at once: a lost
// update (two holders at a time) shows as a short total, and ThreadSanitizer
// reports the race in its build.
TEST(LeanMutexTest, ThreadsContendingForTheLockNeverHoldItTogether) {
    LeanMutex mu;
    long counter = 0;
    int holders = 0;
    bool overlapped = false;
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                MutexLock lock(mu);
                if (++holders != 1) overlapped = true;
                ++counter;
                --holders;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
}

// A thread that finds the lock held sleeps on it and takes it only once
// the holder lets go; the holder's writes are then visible to it.
TEST(LeanMutexTest, AWaiterTakesTheLockOnlyAfterTheHolderLetsGo) {
    LeanMutex mu;
    std::atomic<bool> released{false};
    std::atomic<bool> waiterIn{false};
    int written = 0;
    bool waiterSawRelease = false;
    int waiterRead = 0;
    mu.Lock();
    std::thread waiter([&] {
        MutexLock lock(mu);
        waiterIn = true;
        waiterSawRelease = released.load();
        waiterRead = written;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the waiter blocks meanwhile
    EXPECT_FALSE(waiterIn.load());
    written = 42;
    released = true;
    mu.Unlock();
    waiter.join();
    EXPECT_TRUE(waiterIn.load());
    EXPECT_TRUE(waiterSawRelease);
    EXPECT_EQ(waiterRead, 42);
}

}  // namespace
