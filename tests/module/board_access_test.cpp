// The BoardList lock: boards stay alive while used, callbacks give up once
// the module closes, nested readers never deadlock against a writer.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "module/board_callbacks.h"
#include "module/stream_callback.h"
#include "module_fixture.h"

namespace corvane_test {
namespace {

using BoardAccessTest = ModuleTest;

TEST_F(BoardAccessTest, LookupChecksTheIndexAndSkipsEmptySlots) {
    ResizeBoardList(3);
    StoreBoard(1, std::make_unique<CCorvaneBoard>(BareBoardForTests{}, 1, "S1"));
    // Beyond the count:
    EXPECT_FALSE(StoreBoard(3, std::make_unique<CCorvaneBoard>(BareBoardForTests{}, 3, "S3")));
    int seen = -1;
    EXPECT_FALSE(WithBoard(0, [&](CCorvaneBoard& b) { seen = b.BoardIndex; }));
    EXPECT_TRUE(WithBoard(1, [&](CCorvaneBoard& b) { seen = b.BoardIndex; }));
    EXPECT_EQ(seen, 1);
    EXPECT_FALSE(WithBoard(3, [&](CCorvaneBoard&) { seen = 3; }));
    EXPECT_FALSE(WithBoardFromCallback(0xFFFFFFFFu, [&](CCorvaneBoard&) { seen = 4; }));
    EXPECT_EQ(seen, 1);
    int walked = 0;
    ForEachBoard([&](CCorvaneBoard&) { ++walked; });
    EXPECT_EQ(walked, 1);
}

TEST_F(BoardAccessTest, ANegativeCountEmptiesTheListsWithoutTouchingASlotBelowZero) {
    AddBoards({{1, "S1"}, {2, "S2"}});
    ResizeDeviceConfigList(3);
    ASSERT_TRUE(StoreDeviceConfig(0, std::make_unique<TiXmlElement>("Device")));
    ResizeBoardList(-1);
    ResizeDeviceConfigList(-1);
    EXPECT_EQ(BoardList.get_count(), 0);
    EXPECT_EQ(DeviceConfigList.get_count(), 0);
}

TEST_F(BoardAccessTest, CallbacksGiveUpOnceClosingIsSetEvenWithTheBoardPresent) {
    AddBoards({{1, "S1"}});
    ClosingFlag = true;
    EXPECT_FALSE(WithBoardFromCallback(0, [](CCorvaneBoard&) { ADD_FAILURE(); }));
    EXPECT_TRUE(WithBoard(0, [](CCorvaneBoard&) {}));  // core readers still get in
}

TEST_F(BoardAccessTest, CloseWaitsUntilAReaderHasLetTheBoardGo) {
    AddBoards({{1, "SERIAL-KEPT-ALIVE"}});
    std::atomic<bool> entered{false}, close_started{false}, close_done{false};
    std::atomic<bool> done_while_reading{true};
    std::thread reader([&] {
        WithBoard(0, [&](CCorvaneBoard& board) {
            entered = true;
            while (!close_started) std::this_thread::yield();
            // Give Close every chance to run ahead if it could.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            done_while_reading = close_done.load();
            EXPECT_EQ(board.Serial, "SERIAL-KEPT-ALIVE");  // a freed board trips ASan here
        });
    });
    while (!entered) std::this_thread::yield();
    std::thread closer([&] {
        close_started = true;
        Close();
        close_done = true;
    });
    reader.join();
    closer.join();
    EXPECT_FALSE(done_while_reading.load());
    EXPECT_TRUE(close_done.load());
}

TEST_F(BoardAccessTest, NestedReadersDoNotDeadlockAgainstAWaitingWriter) {
    AddBoards({{1, "S1"}, {2, "S2"}});
    std::atomic<bool> writer_started{false};
    std::thread reader([&] {
        WithBoard(0, [&](CCorvaneBoard&) {
            std::thread writer([&] {
                writer_started = true;
                StoreBoard(1, std::make_unique<CCorvaneBoard>(BareBoardForTests{}, 1, "S1-new"));
            });
            while (!writer_started) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));  // writer now waits
            // A second shared lock here would wait behind the writer for ever
            // on a writer-preferring lock; the nested hold does not lock.
            EXPECT_TRUE(WithBoardFromCallback(1, [](CCorvaneBoard&) {}));
            EXPECT_TRUE(WithBoard(1, [](CCorvaneBoard&) {}));
            writer.detach();  // it completes once this reader lets go
        });
    });
    reader.join();
    // The writer finished or is finishing; wait for the board it stores.
    for (;;) {
        std::string serial;
        WithBoard(1, [&](CCorvaneBoard& b) { serial = b.Serial; });
        if (serial == "S1-new") break;
        std::this_thread::yield();
    }
}

TEST_F(BoardAccessTest, CallbacksRacingOpenAndCloseNeverTouchAFreedBoard) {
    std::atomic<bool> stop{false};
    std::atomic<long> calls{0};
    std::vector<std::thread> sdk_threads;
    for (int t = 0; t < 4; ++t) {
        sdk_threads.emplace_back([&, t] {
            while (!stop) {
                const auto index = static_cast<std::uint32_t>(t % 3);
                SensorCallback(index, 0x5u);
                SignalsCallback(index, nullptr);
                StreamCallback(index, 1, 0);
                WithBoardFromCallback(index, [&](CCorvaneBoard& b) {
                    calls.fetch_add(b.Serial.empty() ? 0 : 1);
                });
            }
        });
    }
    // Open's part: size the list, store boards one by one while callbacks run.
    ResizeBoardList(3);
    for (std::uint8_t i = 0; i < 3; ++i)
        StoreBoard(i, std::make_unique<CCorvaneBoard>(BareBoardForTests{}, i,
                                                      "S" + std::to_string(i)));
    while (calls.load() < 100) std::this_thread::yield();
    Close();
    stop = true;
    for (auto& t : sdk_threads) t.join();
    EXPECT_EQ(BoardList.get_count(), 0);
}

}  // namespace
}  // namespace corvane_test
