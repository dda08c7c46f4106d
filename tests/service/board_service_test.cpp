// One service pass of a board, driven directly on the controlled clock: the
// board clock, the relays with their report, the outputs with their freeze.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board/corvane_board.h"
#include "output/hold_key.h"
#include "port/mutex.h"
#include "service_fixture.h"

namespace corvane_test {
namespace {

class BoardServiceTest : public ServiceClockTest {
protected:
    // Four cameras, three relays, no alarm inputs; port 1 shows a grid (its
    // output starts with the 2 x 2 tour of inputs 0 to 3), port 2 one pane.
    CCorvaneBoard& MakeBoard() {
        Start(R"(<Board num_cameras="4" num_microphones="0" num_sensors="0" num_relays="3"
                        num_smos="2"><Smo/><Smo capabilities="0x1"/></Board>)");
        CCorvaneBoard& board = Make(0);
        EXPECT_EQ(board.Outputs.get_count(), 2);
        EXPECT_EQ(board.Outputs[0]->MaxCount, 4);
        EXPECT_EQ(board.Outputs[1]->MaxCount, 1);
        board.DeviceNumber = 7;
        // The constructor set the board clock from the system's; put it on
        // the host clock of the test.
        SetField(0, "clock_offset", "0");
        sdvr_sim_journal_clear();
        recorder.Clear();
        return board;
    }

    static void Pass(CCorvaneBoard& board) {
        MutexLock guard(board.BoardLock);
        board.BoardService(Now());
    }

    static void Hold(CCorvaneBoard& board, int relay, std::int32_t action, pt::datetime end) {
        MutexLock guard(board.BoardLock);
        board.Relays[relay]->Holds[action] = end;
    }

    static std::string Relays() {
        return Field(0, "relay.0") + Field(0, "relay.1") + Field(0, "relay.2");
    }

    static void Fail(const char* call, std::uint32_t times = 0,
                     sdvr_err_t code = SDVR_ERR_TIMEOUT) {
        ASSERT_EQ(sdvr_sim_fail_call(call, 0, code, times), SDVR_ERR_NONE);
    }
};

TEST_F(BoardServiceTest, BoardClockIsSetWhenASecondOrMoreOff) {
    CCorvaneBoard& board = MakeBoard();
    const struct {
        const char* Offset;
        bool Set;
    } cases[] = {{"0", false}, {"1", true}, {"-1", true}, {"86400", true}, {"-3600", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Offset);
        SetField(0, "clock_offset", c.Offset);
        sdvr_sim_journal_clear();
        Pass(board);
        const auto sets = Calls("sdvr_set_date_time");
        if (c.Set) {
            ASSERT_EQ(sets.size(), 1u);
            EXPECT_EQ(sets[0], "sdvr_set_date_time(board_index=0, unix_seconds=" +
                                   std::to_string(kSeconds) + ")");
        } else {
            EXPECT_TRUE(sets.empty());
        }
        // Set in the same pass: the board reads the host's second again, and
        // the next pass leaves it alone.
        EXPECT_EQ(Field(0, "clock_offset"), "0");
        sdvr_sim_journal_clear();
        Pass(board);
        EXPECT_TRUE(Calls("sdvr_set_date_time").empty());
    }
    // The clock is read before anything else of the pass.
    sdvr_sim_journal_clear();
    Pass(board);
    ASSERT_FALSE(Calls().empty());
    EXPECT_EQ(Calls().front(), "sdvr_get_date_time(board_index=0)");
}

TEST_F(BoardServiceTest, FailedClockReadStillServesRelaysAndOutputs) {
    CCorvaneBoard& board = MakeBoard();
    SetField(0, "clock_offset", "5");
    Fail("sdvr_get_date_time", 1);
    Hold(board, 0, 1, NoEnd);
    Pass(board);
    EXPECT_TRUE(Logged("board 0 get date time error the board did not answer in time"));
    EXPECT_TRUE(Calls("sdvr_set_date_time").empty());
    EXPECT_EQ(Relays(), "100");
    EXPECT_EQ(RelayReports(), (std::vector<std::string>{"0=1"}));
    EXPECT_EQ(Showing(1, 4), "0@0,0+352x288 1@352,0+352x288 2@0,288+352x288 3@352,288+352x288");
    // The next pass reads the clock again and puts it right.
    sdvr_sim_journal_clear();
    Pass(board);
    EXPECT_EQ(Calls("sdvr_set_date_time").size(), 1u);
    EXPECT_EQ(Field(0, "clock_offset"), "0");
}

TEST_F(BoardServiceTest, RefusedClockSetIsLoggedAndTriedOnTheNextPass) {
    CCorvaneBoard& board = MakeBoard();
    SetField(0, "clock_offset", "-2");
    Fail("sdvr_set_date_time", 1, SDVR_ERR_FAILURE);
    Pass(board);
    EXPECT_TRUE(Logged("board 0 set date time error the operation failed on the board"));
    EXPECT_EQ(Field(0, "clock_offset"), "-2");
    Pass(board);
    EXPECT_EQ(Calls("sdvr_set_date_time").size(), 2u);
    EXPECT_EQ(Field(0, "clock_offset"), "0");
}

TEST_F(BoardServiceTest, NormallyLowRelayWithoutHoldsIsDrivenHighAndReportedInactive) {
    CCorvaneBoard& board = MakeBoard();
    board.Relays[1]->NormallyLow = true;
    Pass(board);
    EXPECT_EQ(Relays(), "010");
    EXPECT_EQ(board.Relays[1]->State, 1);
    const auto events = recorder.OfKind(KindDeviceEvent);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].text,
              "<?xml ?><Qvor><Devices ID=\"2555904\"><Device Number=\"7\"><Trigger>"
              "<Output Number=\"1\" Alarm=\"0\" Time=\"" +
                  std::to_string(kSeconds) +
                  "\" Milliseconds=\"250\" /></Trigger></Device></Devices></Qvor>");
    // A hold on it lets it go low, reported active.
    Hold(board, 1, 4, NoEnd);
    Advance(1000);
    recorder.Clear();
    Pass(board);
    EXPECT_EQ(Relays(), "000");
    EXPECT_EQ(RelayReports(kSeconds + 1, 250), (std::vector<std::string>{"1=1"}));
}

TEST_F(BoardServiceTest, HoldEndingExactlyNowIsOverInThisPass) {
    CCorvaneBoard& board = MakeBoard();
    Hold(board, 0, 5, kStart + 2000);
    Hold(board, 2, 6, NoEnd);
    Pass(board);
    EXPECT_EQ(Relays(), "101");
    EXPECT_EQ(RelayReports(), (std::vector<std::string>{"0=1 2=1"}));  // in relay order
    Advance(1999);
    Pass(board);
    EXPECT_EQ(Relays(), "101");
    Advance(1);  // now equals the end of the hold
    Pass(board);
    EXPECT_EQ(Relays(), "001");
    EXPECT_TRUE(board.Relays[0]->Holds.empty());
    // A hold without an end is never pruned.
    Advance(365LL * 24 * 3600 * 1000);
    Pass(board);
    EXPECT_EQ(board.Relays[2]->Holds.size(), 1u);
    EXPECT_EQ(RelayReports(), (std::vector<std::string>{"0=1 2=1", "0=0"}));
}

TEST_F(BoardServiceTest, RelayTheBoardRefusesIsReportedAndLoggedOnEveryPass) {
    CCorvaneBoard& board = MakeBoard();
    Fail("sdvr_trigger_relay", 0, SDVR_ERR_FAILURE);
    Hold(board, 0, 1, NoEnd);
    for (int pass = 0; pass < 3; ++pass) Pass(board);
    EXPECT_EQ(RelayReports(), (std::vector<std::string>{"0=1", "0=1", "0=1"}));
    int logged = 0;
    for (const auto& text : recorder.LogTexts())
        logged += text == "board 0 trigger relay 0 error the operation failed on the board" ? 1 : 0;
    EXPECT_EQ(logged, 3);
    EXPECT_EQ(board.Relays[0]->State, 0);
    EXPECT_EQ(Calls("sdvr_trigger_relay").size(), 3u);

    // Once the board takes it, it is reported once more and then left alone.
    sdvr_sim_clear_faults();
    recorder.Clear();
    Pass(board);
    Pass(board);
    EXPECT_EQ(Relays(), "100");
    EXPECT_EQ(RelayReports(), (std::vector<std::string>{"0=1"}));

    // Releasing it is a "reset", refused and reported the same way.
    Fail("sdvr_trigger_relay", 1, SDVR_ERR_FAILURE);
    Hold(board, 0, 1, kStart);
    recorder.Clear();
    Pass(board);
    EXPECT_TRUE(Logged("board 0 reset relay 0 error the operation failed on the board"));
    EXPECT_EQ(RelayReports(), (std::vector<std::string>{"0=0"}));
    EXPECT_EQ(Relays(), "100");
    Pass(board);
    EXPECT_EQ(Relays(), "000");
}

TEST_F(BoardServiceTest, NothingChangedSendsNoReportAtAll) {
    CCorvaneBoard& board = MakeBoard();
    Pass(board);  // no holds: every relay stays at its first level 0
    Hold(board, 1, 2, NoEnd);
    Pass(board);
    recorder.Clear();
    sdvr_sim_journal_clear();
    for (int pass = 0; pass < 3; ++pass) {
        Advance(1000);
        Pass(board);
    }
    EXPECT_TRUE(recorder.OfKind(KindDeviceEvent).empty());
    EXPECT_TRUE(Calls("sdvr_trigger_relay").empty());
}

TEST_F(BoardServiceTest, GridOutputIsFrozenAroundEveryPassAndAOnePaneOutputNever) {
    CCorvaneBoard& board = MakeBoard();
    {
        // The one-pane output shows input 2.
        MutexLock guard(board.BoardLock);
        board.Outputs[1]->TourInputs = {2};
    }
    Pass(board);
    auto calls = Calls();
    ASSERT_FALSE(calls.empty());
    const std::string freeze = "sdvr_freeze_smo_output(board_index=0, port=";
    const auto first = std::find(calls.begin(), calls.end(), freeze + "1, freeze=1)");
    const auto last = std::find(calls.begin(), calls.end(), freeze + "1, freeze=0)");
    ASSERT_NE(first, calls.end());
    ASSERT_NE(last, calls.end());
    // Every pane call of port 1 stands between the two.
    for (auto it = calls.begin(); it != calls.end(); ++it) {
        const bool port1 =
            it->find("port=1") != std::string::npos &&
            (it->rfind("sdvr_set_smo_grid_ex", 0) == 0 || it->rfind("sdvr_pause_smo_grid", 0) == 0);
        if (port1) {
            EXPECT_TRUE(it > first && it < last) << *it;
        }
    }
    EXPECT_EQ(Calls("sdvr_freeze_smo_output").size(), 2u);
    EXPECT_EQ(Showing(2, 4), "2@0,0+0x0");

    // Unchanged pages: the freeze pair again, no pane call at all.
    sdvr_sim_journal_clear();
    Advance(1000);
    Pass(board);
    EXPECT_EQ(Calls("sdvr_freeze_smo_output"),
              (std::vector<std::string>{freeze + "1, freeze=1)", freeze + "1, freeze=0)"}));
    EXPECT_TRUE(Calls("sdvr_set_smo_grid_ex").empty());
    EXPECT_TRUE(Calls("sdvr_pause_smo_grid").empty());
    EXPECT_EQ(Field(0, "smo.1.frozen"), "0");

    // A refused freeze is logged and the pass goes on.
    Fail("sdvr_freeze_smo_output", 1, SDVR_ERR_BUSY);
    Hold(board, 0, 3, NoEnd);
    Pass(board);
    EXPECT_TRUE(
        Logged("board 0 freeze smo 1 error " + std::string(sdvr_get_error_text(SDVR_ERR_BUSY))));
    EXPECT_EQ(Relays(), "100");
}

}  // namespace
}  // namespace corvane_test
