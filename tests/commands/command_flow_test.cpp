// Device commands from the core's Write to the holds, what the holds mean
// to the spot-monitor page, and commands racing the kicks and the stream
// thread (ThreadSanitizer checks the sharing).
#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/host_records.h"
#include "command_fixture.h"
#include "core_calls.h"
#include "module/board_access.h"
#include "module/exports.h"
#include "output/output_page.h"

namespace corvane_test {
namespace {

constexpr pt::datetime kNow = pt::utodatetime(kSeconds) + 250;

class CommandFlowTest : public CommandTest {
protected:
    // Board index 0 stored in BoardList as Open leaves it, with device
    // number 3.
    CCorvaneBoard& StoreBoardZero() {
        StartBoard();
        ResizeBoardList(1);
        PciAttributes pci{};
        EXPECT_EQ(sdvr_get_pci_attrib(0, &pci), SDVR_ERR_NONE);
        auto board = std::make_unique<CCorvaneBoard>(0, false, false, false, "", "", pci, nullptr);
        board->DeviceNumber = 3;
        CCorvaneBoard* stored = board.get();
        EXPECT_TRUE(StoreBoard(0, std::move(board)));
        recorder.Clear();
        return *stored;
    }

    // Device commands from the core, addressed to device 3.
    static void WriteCommands(const std::string& text) {
        corvane_test::WriteCommands(text, ModuleId + 0x0300);
    }

    static std::string Envelope(const std::string& devices) {
        return "<?xml ?><Qvor><Devices ID=\"2555904\">" + devices + "</Devices></Qvor>";
    }

    static OutputPage Page(CCorvaneBoard& board, int output, pt::datetime at) {
        std::lock_guard<std::mutex> guard(board.BoardLock);
        return ComposeOutputPage(*board.Outputs[output], at);
    }
};

TEST_F(CommandFlowTest, WriteRoutesEveryDeviceElementInDocumentOrder) {
    CCorvaneBoard& board = StoreBoardZero();
    WriteCommands(
        Envelope("<Device Number=\"3\"><Trigger><Output Number=\"1\" Time=\"1709294407\" "
                 "Milliseconds=\"0\" Action=\"4\" Alarm=\"1\"/></Trigger></Device>"
                 "<Device Number=\"9\"><Trigger><Output Number=\"0\" Time=\"0\" Milliseconds=\"0\" "
                 "Action=\"4\" Alarm=\"1\"/></Trigger></Device>"
                 "<Device Number=\"3\"><Trigger><Output Number=\"1\" Time=\"1709294407\" "
                 "Milliseconds=\"500\" Action=\"4\" Alarm=\"0\"/></Trigger>"
                 "<Video><Input Number=\"0\" Context=\"1\" Time=\"1709294407\" Milliseconds=\"0\" "
                 "Action=\"2\" Record=\"1\"/>"
                 "<Output Number=\"0\"><Input Number=\"1\" Time=\"1709294407\" Milliseconds=\"0\" "
                 "Action=\"6\" Display=\"1\"/></Output></Video></Device>"));

    BoardHolds expected = Empty();
    expected.Alarm[1][4] = pt::utodatetime(kSeconds) + 500;  // the second Device replaced it
    expected.Record[0][2] = NoEnd;
    expected.Display[0][MakeHoldKey(6, 1)] = NoEnd;
    EXPECT_EQ(Snapshot(board), expected);
    // The only message on this road is the unknown device's.
    const auto logs = recorder.Logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].level, 50);
    EXPECT_EQ(logs[0].text, "alarm device 9 not found!!!");
    EXPECT_EQ(recorder.Count(), 1u);
}

TEST_F(CommandFlowTest, DisplayHoldShowsItsInputUntilTheTickAfterItsEnd) {
    CCorvaneBoard& board = StoreBoardZero();
    {
        std::lock_guard<std::mutex> guard(board.BoardLock);
        board.Outputs[0]->TourInputs = {0};
        board.Outputs[0]->TourCount = 1;
    }
    EXPECT_EQ(Page(board, 0, kNow).Inputs, (std::vector<std::int32_t>{0}));
    WriteCommands(
        Envelope("<Device Number=\"3\"><Video><Output Number=\"0\"><Input Number=\"2\" "
                 "Time=\"0\" Milliseconds=\"0\" Action=\"7\" Display=\"1\"/></Output>"
                 "</Video></Device>"));
    EXPECT_EQ(Page(board, 0, kNow).Inputs, (std::vector<std::int32_t>{2}));
    EXPECT_EQ(Page(board, 0, kNow + 3600000).Inputs, (std::vector<std::int32_t>{2}));

    // Display 0 with Time = now: the hold ends at that second, and the first
    // page taken at or after it is the tour's again.
    WriteCommands(
        Envelope("<Device Number=\"3\"><Video><Output Number=\"0\"><Input Number=\"2\" "
                 "Time=\"1709294407\" Milliseconds=\"0\" Action=\"7\" Display=\"0\"/>"
                 "</Output></Video></Device>"));
    EXPECT_EQ(Page(board, 0, pt::utodatetime(kSeconds) - 1).Inputs, (std::vector<std::int32_t>{2}));
    EXPECT_EQ(Page(board, 0, pt::utodatetime(kSeconds)).Inputs, (std::vector<std::int32_t>{0}));
    std::lock_guard<std::mutex> guard(board.BoardLock);
    EXPECT_TRUE(board.Outputs[0]->Holds.empty());
}

TEST_F(CommandFlowTest, SmallestActionWinsThenSmallestInput) {
    CCorvaneBoard& board = StoreBoardZero();
    const std::string hold = "Time=\"0\" Milliseconds=\"0\" Display=\"1\" ";
    WriteCommands(
        Envelope("<Device Number=\"3\"><Video><Output Number=\"1\">"
                 "<Input Number=\"5\" Action=\"3\" " +
                 hold +
                 "/>"
                 "<Input Number=\"1\" Action=\"3\" " +
                 hold +
                 "/>"
                 "</Output></Video></Device>"));
    EXPECT_EQ(Page(board, 1, kNow).Inputs, (std::vector<std::int32_t>{1}));
    WriteCommands(
        Envelope("<Device Number=\"3\"><Video><Output Number=\"1\">"
                 "<Input Number=\"9\" Action=\"2\" " +
                 hold +
                 "/>"
                 "</Output></Video></Device>"));
    EXPECT_EQ(Page(board, 1, kNow).Inputs, (std::vector<std::int32_t>{9}));
}

// Commands from one core thread, kicks from another and the stream thread's
// use of RecordHolds (under the input's lock, expiring holds as it goes) at
// the same time.
TEST_F(CommandFlowTest, CommandsRaceKicksAndTheStreamThread) {
    CCorvaneBoard& board = StoreBoardZero();
    constexpr int kRounds = 150;
    std::atomic<bool> done{false};

    std::thread stream([&] {
        for (;;) {
            // One whole pass after the last command, so that it sees them all.
            const bool last = done.load();
            WithBoardFromCallback(0, [](CCorvaneBoard& b) {
                for (int i = 0; i < b.Inputs.get_count(); ++i) {
                    CCorvaneInput& input = *b.Inputs[i];
                    std::lock_guard guard(input.Lock);
                    for (auto it = input.RecordHolds.begin(); it != input.RecordHolds.end();)
                        it = pt::isvalid(it->second) ? input.RecordHolds.erase(it) : std::next(it);
                }
            });
            if (last) return;
        }
    });
    // The kicks, and after each the pruning that the service pass does
    // under the board's lock: the page composition of every output and the
    // relays' expired holds.
    std::thread kicks([&] {
        for (int i = 0; i < kRounds; ++i) {
            WriteKick();
            WithBoard(0, [](CCorvaneBoard& b) {
                std::lock_guard<std::mutex> guard(b.BoardLock);
                const pt::datetime now = pt::now(true);
                for (int o = 0; o < b.Outputs.get_count(); ++o)
                    ComposeOutputPage(*b.Outputs[o], now);
                for (int r = 0; r < b.Relays.get_count(); ++r) {
                    auto& holds = b.Relays[r]->Holds;
                    for (auto it = holds.begin(); it != holds.end();)
                        it = (pt::isvalid(it->second) && it->second <= now) ? holds.erase(it)
                                                                            : std::next(it);
                }
            });
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        const std::string flag = (i % 2 == 0) ? "1" : "0";
        WriteCommands(Envelope(
            "<Device Number=\"3\"><Video>"
            "<Input Number=\"" +
            std::to_string(i % 4) +
            "\" Context=\"0\" Time=\"0\" "
            "Milliseconds=\"0\" Action=\"" +
            std::to_string(i) + "\" Record=\"" + flag +
            "\"/>"
            "<Output Number=\"0\"><Input Number=\"1\" Time=\"0\" Milliseconds=\"0\" Action=\"" +
            std::to_string(i) + "\" Display=\"" + flag +
            "\"/></Output></Video>"
            "<Trigger><Output Number=\"0\" Time=\"0\" Milliseconds=\"0\" Action=\"" +
            std::to_string(i) + "\" Alarm=\"" + flag + "\"/></Trigger></Device>"));
    }
    kicks.join();
    done.store(true);
    stream.join();

    // Every hold without an end is still there; the stream thread removed
    // the others from the inputs.
    const BoardHolds holds = Snapshot(board);
    std::size_t recordHolds = 0;
    for (const auto& input : holds.Record) {
        for (const auto& [action, end] : input) EXPECT_EQ(end, NoEnd) << action;
        recordHolds += input.size();
    }
    EXPECT_EQ(recordHolds, static_cast<std::size_t>(kRounds / 2));
    // No command was lost on the relay and the output either: every hold
    // without an end is there (the pruning may not have seen the last
    // ended ones).
    const auto unending = [](const auto& map) {
        std::size_t n = 0;
        for (const auto& entry : map) n += entry.second == NoEnd ? 1 : 0;
        return n;
    };
    EXPECT_EQ(unending(holds.Alarm[0]), static_cast<std::size_t>(kRounds / 2));
    EXPECT_EQ(unending(holds.Display[0]), static_cast<std::size_t>(kRounds / 2));
}

}  // namespace
}  // namespace corvane_test
