// Panes on a spot-monitor port: what is sent, what is cached, what is not
// sent again, and what is retried.
#include <gtest/gtest.h>

#include "board/output_layout.h"
#include "channel/grid_cells.h"
#include "output/output_page.h"
#include "sim_board_fixture.h"

namespace corvane_test {
namespace {

using Inputs = std::vector<std::int32_t>;

// Six cameras on one 704 x 576 port with a grid: MaxCount 9.
class OutputLayoutTest : public SimBoardTest {
protected:
    void SetUp() override {
        SimBoardTest::SetUp();
        Start(R"(<Board num_cameras="6" num_encoders="6"><Smo width="704" height="576"/></Board>)");
        board = &Make(0);
        ASSERT_EQ(board->Outputs.get_count(), 1);
        ASSERT_EQ(board->Inputs.get_count(), 6);
        // The expected pause lines are built from these handles, so each input needs an open
        // channel before a layout is applied.
        for (int j = 0; j < 6; ++j) ASSERT_NE(board->Inputs[j]->ChannelHandle.load(), 0u) << j;
        output = board->Outputs[0];
        ASSERT_EQ(output->MaxCount, 9);
        // Drop the calls made while the board came up; the exact call counts in the tests start
        // from here.
        sdvr_sim_journal_clear();
    }

    // Applies one page to port 1 with BoardLock held for the whole call, so a test must not hold
    // that lock itself when calling this.
    void Apply(const Inputs& inputs, std::int32_t columns) {
        std::lock_guard<std::mutex> lock(board->BoardLock);
        ApplyOutputLayout(*board, *output, 1, inputs, columns);
    }

    SmoGridCell Cell(int j) const { return GetGridCell(*board->Inputs[j], 1); }

    // A visible pane: enabled and shown, with its position and size in pixels. The scale stands
    // third in the aggregate, before the reserved field and the enable flag, so the argument order
    // here differs from the member order.
    static SmoGridCell Pane(std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h,
                            std::uint32_t scale) {
        return SmoGridCell{x, y, scale, 0, 1, w, h, 1};
    }
    // A hidden input still has an enabled cell on the port, at scale 4 with no size and show 0.
    // That differs from a removed input, which has no cached cell and reads back as a default
    // SmoGridCell.
    static SmoGridCell Hidden() { return SmoGridCell{0, 0, 4, 0, 1, 0, 0, 0}; }

    // Pause flags sent, by channel handle, in order.
    std::vector<std::string> Pauses() const { return JournalOf("sdvr_pause_smo_grid"); }

    // Builds the whole journal line, handle and result included. A pause sent to another channel,
    // or one that returned an error, therefore does not compare equal.
    std::string PauseOf(int j, int flag) const {
        char text[96];
        std::snprintf(text, sizeof text, "sdvr_pause_smo_grid(handle=0x%X, port=1, pause=%d) = 0",
                      static_cast<unsigned>(board->Inputs[j]->ChannelHandle.load()), flag);
        return text;
    }

    CCorvaneBoard* board = nullptr;
    CCorvaneOutput* output = nullptr;
};

// With two columns a pane is 704 / 2 = 352 by 576 / 2 = 288. The four unlisted inputs cost a cell
// call and a pause call each, just as the two listed ones do, which makes six of both.
TEST_F(OutputLayoutTest, GridPagePlacesListedInputsAndHidesAndPausesTheRest) {
    Apply({4, 5}, 2);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(Cell(j), Hidden()) << j;
    EXPECT_EQ(Cell(4), Pane(0, 0, 352, 288, 2));
    EXPECT_EQ(Cell(5), Pane(352, 0, 352, 288, 2));
    EXPECT_EQ(JournalOf("sdvr_set_smo_grid_ex").size(), 6u);
    std::vector<std::string> pauses = Pauses();
    ASSERT_EQ(pauses.size(), 6u);
    // Comparing by index also fixes the order: pauses go out in input order, 1 for the hidden
    // inputs 0 to 3 and 0 for the shown 4 and 5.
    for (int j = 0; j < 6; ++j) EXPECT_EQ(pauses[j], PauseOf(j, j < 4 ? 1 : 0));
    EXPECT_NE(JournalOf("sdvr_set_smo_grid_ex")[5].find(
                  "port=1, grid={x=352, y=0, reserved_cell=0, enable=1, width=352, height=288, "
                  "show=1}) = 0"),
              std::string::npos);

    // The same page again: not a single SDK call.
    sdvr_sim_journal_clear();
    // Each wanted cell equals the cached one, and an unchanged cell brings no pause call either.
    Apply({4, 5}, 2);
    EXPECT_TRUE(JournalOf("sdvr_set_smo_grid_ex").empty());
    EXPECT_TRUE(Pauses().empty());

    // The next page changes every cell it touches, and only those.
    Apply({0, 1, 2, 3}, 2);
    // Position 3 of a two-column page is column 3 % 2 = 1, row 3 / 2 = 1, hence x = 352 and y =
    // 288.
    EXPECT_EQ(Cell(3), Pane(352, 288, 352, 288, 2));
    EXPECT_EQ(Cell(4), Hidden());
    // All six cells differ from the page before: inputs 0 to 3 go from hidden to shown, 4 and 5
    // from shown to hidden.
    EXPECT_EQ(JournalOf("sdvr_set_smo_grid_ex").size(), 6u);
}

TEST_F(OutputLayoutTest, HoldIsOneFullScreenPaneAndPausesTheOthers) {
    // The key's second part is the input to show. NoEnd keeps the hold from expiring at whatever
    // time the page is composed, so the tour is not consulted.
    output->Holds[MakeHoldKey(1, 3)] = NoEnd;
    OutputPage page = ComposeOutputPage(*output, pt::UnixEpoch + 1000);
    ASSERT_EQ(page.Inputs, (Inputs{3}));
    Apply(page.Inputs, page.Columns);
    EXPECT_EQ(Cell(3), Pane(0, 0, 704, 576, 1));
    std::vector<std::string> pauses = Pauses();
    ASSERT_EQ(pauses.size(), 6u);
    for (int j = 0; j < 6; ++j) EXPECT_EQ(pauses[j], PauseOf(j, j == 3 ? 0 : 1));
}

// Input 2 keeps its first position, 0. The repeat, 99 and -4 draw nothing but still use up
// positions 1, 2 and 4, so input 1 stays at position 3 instead of moving up. The width 704 / 3 is
// cut to 234.
TEST_F(OutputLayoutTest, DuplicatedAndUnknownEntriesKeepTheirPositions) {
    Apply({2, 2, 99, 1, -4}, 3);
    EXPECT_EQ(Cell(2), Pane(0, 0, 234, 192, 2));
    // Position 3 of a 3 x 3 page: first column, second row.
    EXPECT_EQ(Cell(1), Pane(0, 192, 234, 192, 2));
    EXPECT_EQ(Cell(0), Hidden());
    // One call for each real input; the repeated and unknown entries add none.
    EXPECT_EQ(JournalOf("sdvr_set_smo_grid_ex").size(), 6u);
}

// Panes are 704 / 4 = 176 by 576 / 4 = 144. The scale is not simply the column count: one column
// gives 1, two and three give 2, four give 4.
TEST_F(OutputLayoutTest, FourColumnsUseScaleFour) {
    Apply({5}, 4);
    EXPECT_EQ(Cell(5), Pane(0, 0, 176, 144, 4));
}

TEST_F(OutputLayoutTest, ColumnCountOutsideOneToFourIsTakenAsItsNearestBound) {
    Apply({3}, 0);  // one column: the whole picture
    EXPECT_EQ(Cell(3), Pane(0, 0, 704, 576, 1));
    EXPECT_EQ(Cell(0), Hidden());
    Apply({3, 5}, 7);  // four columns
    EXPECT_EQ(Cell(3), Pane(0, 0, 176, 144, 4));
    EXPECT_EQ(Cell(5), Pane(176, 0, 176, 144, 4));
}

// An empty page disables cells instead of hiding them. After the first layout all six inputs hold
// an enabled cell, shown or hidden, so six removals are due; each accepted one drops its cache
// entry, and no pause goes with it.
TEST_F(OutputLayoutTest, EmptyPageRemovesEveryInputFromThePort) {
    Apply({0, 1}, 2);
    sdvr_sim_journal_clear();
    output->TourInputs.clear();
    OutputPage page = ComposeOutputPage(*output, pt::UnixEpoch + 1000);
    ASSERT_TRUE(page.Inputs.empty());
    Apply(page.Inputs, page.Columns);
    std::vector<std::string> sets = JournalOf("sdvr_set_smo_grid_ex");
    ASSERT_EQ(sets.size(), 6u);
    for (const auto& line : sets) EXPECT_NE(line.find("enable=0"), std::string::npos) << line;
    EXPECT_TRUE(Pauses().empty());
    for (int j = 0; j < 6; ++j) {
        EXPECT_TRUE(board->Inputs[j]->GridCells.empty()) << j;
    }
    sdvr_sim_journal_clear();
    // With nothing left in the cache there is nothing to remove, so a second empty page is silent.
    Apply({}, 1);
    EXPECT_TRUE(JournalOf("sdvr_set_smo_grid_ex").empty());
}

TEST_F(OutputLayoutTest, SingleModeOutputGetsTheOnePaneCellOnceAndNoPauses) {
    // A MaxCount of 1 selects the layout without a grid: the listed input gets an enabled cell
    // with no size and show 0, and the other inputs are left alone rather than given hidden cells.
    output->MaxCount = 1;
    Apply({2}, 1);
    EXPECT_EQ(Cell(2), (SmoGridCell{0, 0, 1, 0, 1, 0, 0, 0}));
    EXPECT_EQ(JournalOf("sdvr_set_smo_grid_ex").size(), 1u);
    Apply({2}, 1);
    Apply({4}, 1);  // input 2 removed first, then input 4 placed
    std::vector<std::string> sets = JournalOf("sdvr_set_smo_grid_ex");
    // The journal was not cleared in between: one call for the first page, none for its repeat,
    // two for the change. The removal comes before the placement.
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_NE(sets[1].find("enable=0"), std::string::npos);
    EXPECT_NE(sets[2].find("enable=1"), std::string::npos);
    EXPECT_TRUE(Pauses().empty());
    EXPECT_EQ(Cell(2), SmoGridCell{});
}

TEST_F(OutputLayoutTest, FailedCellIsRetriedOnTheNextPassAndStillPaused) {
    // The fault strikes the second cell call of the pass, the one for input 1, and then is spent.
    // The calls after it in the same pass and the retry succeed.
    sdvr_sim_fault_t fault{"sdvr_set_smo_grid_ex", SDVR_SIM_ANY_BOARD, SDVR_ERR_TIMEOUT, 2, 1};
    ASSERT_EQ(sdvr_sim_add_fault(&fault), SDVR_ERR_NONE);
    Apply({0}, 2);
    EXPECT_EQ(Cell(1), SmoGridCell{});  // the failed one is not cached
    EXPECT_EQ(Pauses().size(), 6u);
    EXPECT_TRUE(
        Logged("board 0 output 1 enable 1 channel 1 error the board did not answer in time"));
    sdvr_sim_journal_clear();
    Apply({0}, 2);
    std::vector<std::string> sets = JournalOf("sdvr_set_smo_grid_ex");
    // Because the failed cell was left out of the cache, input 1 is the one input whose wanted
    // cell still differs, so the second pass sends its cell and its pause and nothing else.
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_NE(sets[0].find(") = 0"), std::string::npos);
    EXPECT_EQ(Cell(1), Hidden());
    EXPECT_EQ(Pauses(), (std::vector<std::string>{PauseOf(1, 1)}));
}

TEST_F(OutputLayoutTest, PaneOperationsCacheOnlyWhatTheBoardAccepted) {
    CCorvaneInput& input = *board->Inputs[2];
    const SmoGridCell pane = Pane(16, 32, 64, 48, 2);
    EXPECT_TRUE(SetGridCell(input, 1, pane));
    EXPECT_EQ(GetGridCell(input, 1), pane);
    // Cells are cached per port; a port with no entry reads as a default cell.
    EXPECT_EQ(GetGridCell(input, 2), SmoGridCell{});

    sdvr_sim_fail_call("sdvr_set_smo_grid_ex", SDVR_SIM_ANY_BOARD, SDVR_ERR_FAILURE, 1);
    SmoGridCell off = pane;
    off.Enable = 0;
    // A refused removal leaves the old pane in the cache, matching what the board still shows.
    // Once the same removal is accepted, the entry is erased, not stored with Enable 0.
    EXPECT_FALSE(SetGridCell(input, 1, off));
    EXPECT_EQ(GetGridCell(input, 1), pane);
    EXPECT_TRUE(SetGridCell(input, 1, off));
    EXPECT_TRUE(input.GridCells.empty());

    sdvr_sim_fail_call("sdvr_pause_smo_grid", SDVR_SIM_ANY_BOARD, SDVR_ERR_FAILURE, 1);
    // A failed pause is reported in the log alone; there is no result for the caller to test.
    PauseGridCell(input, 1, true);
    EXPECT_TRUE(Logged("board 0 output 1 pause channel 2 error the operation failed on the board"));
    // A port the board does not have is the SDK's error, logged, not cached.
    EXPECT_FALSE(SetGridCell(input, 5, pane));
    EXPECT_TRUE(input.GridCells.empty());
}

}  // namespace
}  // namespace corvane_test
