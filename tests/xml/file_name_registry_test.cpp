// Tests of FileNameRegistry: a held name makes others wait until it is
// released; different names never wait.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "xml/file_name_registry.h"

namespace {

// Waits (without a time limit: a fault shows as the test's time-out) until
// count threads are parked in AcquireFileName.
void WaitForWaiters(std::size_t count) {
    while (FileNameWaiterCountForTest() != count) std::this_thread::yield();
}

TEST(FileNameRegistry, AcquireReturnsTheNameAndReleaseEndsTheHold) {
    const std::string name = "registry-basic.xml";
    EXPECT_FALSE(IsFileNameHeldForTest(name));
    const std::string held = AcquireFileName(name);
    EXPECT_EQ(held, name);
    EXPECT_TRUE(IsFileNameHeldForTest(name));
    ReleaseFileName(held);
    EXPECT_FALSE(IsFileNameHeldForTest(name));
    ReleaseFileName(held);  // not held: nothing happens
    EXPECT_FALSE(IsFileNameHeldForTest(name));
}

TEST(FileNameRegistry, NamesAreComparedByteByByte) {
    FileNameHold a("dir/a.xml");
    EXPECT_FALSE(IsFileNameHeldForTest("./dir/a.xml"));
    EXPECT_FALSE(IsFileNameHeldForTest("dir/a.xml "));
    // A different name is taken at once while the first is held.
    FileNameHold b("./dir/a.xml");
    EXPECT_TRUE(IsFileNameHeldForTest("dir/a.xml"));
    EXPECT_TRUE(IsFileNameHeldForTest("./dir/a.xml"));
}

TEST(FileNameRegistry, WaiterProceedsOnlyAfterRelease) {
    const std::string name = "registry-wait.xml";
    const std::string held = AcquireFileName(name);
    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        FileNameHold hold(name);
        acquired = true;
    });
    WaitForWaiters(1);
    EXPECT_FALSE(acquired);
    ReleaseFileName(held);
    waiter.join();
    EXPECT_TRUE(acquired);
    EXPECT_EQ(FileNameWaiterCountForTest(), 0U);
    EXPECT_FALSE(IsFileNameHeldForTest(name));
}

// Many threads contending for one name: each gets it alone, none is lost.
TEST(FileNameRegistry, HoldsAreExclusiveUnderContention) {
    const std::string name = "registry-contention.xml";
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    int total = 0;  // guarded by the name itself
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                FileNameHold hold(name);
                if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
                ++total;
                inside.fetch_sub(1);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(total, 2000);
    EXPECT_FALSE(IsFileNameHeldForTest(name));
}

}  // namespace
