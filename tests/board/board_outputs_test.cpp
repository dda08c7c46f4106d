// The spot-monitor outputs a board creates: grid size, capability bits,
// background colour, overlays, numbering and skipped ports.
#include <gtest/gtest.h>

#include "sim_board_fixture.h"
#include "sim_reset.h"

namespace corvane_test {
namespace {

using BoardOutputsTest = SimBoardTest;

// Builds boards from short XML scenarios in the simulated SDK and checks the video outputs they
// create, both in the board's Outputs list and in the simulator's journal of SDK calls. Each test
// calls Start with a scenario and then Make with a board index; faults are queued between the two,
// because Make issues the calls they hit. The table suite pairs a camera count with the expected
// MaxCount, while the other tests cover lost capabilities, failing calls and default tours.
struct GridCase {
    int Cameras;
    int MaxCount;
};

class GridSizeTest : public SimBoardTest, public ::testing::WithParamInterface<GridCase> {};

TEST_P(GridSizeTest, FollowsTheCameraCount) {
    const int cameras = GetParam().Cameras;
    Start("<Board num_cameras=\"" + std::to_string(cameras) + "\" num_encoders=\"" +
          std::to_string(cameras) + "\"/>");
    CCorvaneBoard& board = Make(0);
    // ASSERT ends the test here, so Outputs[0] below is not read from an empty list.
    ASSERT_EQ(board.Outputs.get_count(), 1);
    EXPECT_EQ(board.Outputs[0]->MaxCount, GetParam().MaxCount);
    ASSERT_EQ(JournalOf("sdvr_set_smo_bkg_color").size(), 1u);
    // A journal entry ends with the call's result, so this text pins the port, the colour and a
    // return of 0 together.
    EXPECT_NE(JournalOf("sdvr_set_smo_bkg_color")[0].find("port=1, y=0x23, cb=0xD4, cr=0x72) = 0"),
              std::string::npos);
}

// The expected value is the smallest of 1, 4, 9 and 16 that holds the cameras: 5 gives 9, 10 gives
// 16, and 0 still gives 1.
INSTANTIATE_TEST_SUITE_P(Cameras, GridSizeTest,
                         ::testing::Values(GridCase{10, 16}, GridCase{9, 9}, GridCase{5, 9},
                                           GridCase{4, 4}, GridCase{2, 4}, GridCase{1, 1},
                                           GridCase{0, 1}),
                         [](const auto& p) { return std::to_string(p.param.Cameras); });

TEST_F(BoardOutputsTest, CapabilityBitsAreRemovedByFirmwareNameAndFan) {
    struct Case {
        const char* Label;
        const char* Scenario;
        const char* Name;
        bool Grid;
        bool Overlay;
    } cases[] = {
        {"plain", R"(<Board num_cameras="4"/>)", "", true, true},
        {"old firmware", R"(<Board num_cameras="4" firmware_version="7.4.1.11"/>)", "", false,
         false},
        {"old firmware, early build", R"(<Board num_cameras="4" firmware_version="7.4.1.10"/>)", "",
         true, true},
        {"TOLQ", R"(<Board num_cameras="4"/>)", "XTOLQ-2", false, true},
        {"fan", R"(<Board num_cameras="4" board_type="0x5851"/>)", "", true, false},
        {"grid only", R"(<Board num_cameras="4"><Smo capabilities="0x8"/></Board>)", "", true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        // The old boards go before the simulator state they were built on is replaced.
        boards.clear();
        ASSERT_NO_FATAL_FAILURE(FreshSimulator());
        Start(c.Scenario);
        CCorvaneBoard& b = Make(0, BoardOptions().WithName(c.Name));
        ASSERT_EQ(b.Outputs.get_count(), 1);
        // Every scenario has four cameras, so a kept grid means 4 and a lost one means 1 with no
        // background colour call.
        EXPECT_EQ(b.Outputs[0]->MaxCount, c.Grid ? 4 : 1);
        EXPECT_EQ(JournalOf("sdvr_set_smo_bkg_color").size(), c.Grid ? 1u : 0u);
        EXPECT_EQ(JournalOf("sdvr_start_video_overlay").size(), c.Overlay ? 1u : 0u);
        EXPECT_EQ(b.Outputs[0]->OverlayHandle != 0, c.Overlay);
    }
}

TEST_F(BoardOutputsTest, FailuresAreLoggedAndTheOutputStillMadeOrSkipped) {
    Start(R"(<Board num_cameras="2" num_smos="3"><Smo width="720" height="487"/><Smo/><Smo/></Board>
             <Board num_cameras="0" num_smos="1"/>)");
    // Port 2's attributes fail; port 1's colour and port 3's overlay fail.
    sdvr_sim_fault_t attributes{"sdvr_get_smo_attributes", 0, SDVR_ERR_TIMEOUT, 2, 1};
    sdvr_sim_fault_t colour{"sdvr_set_smo_bkg_color", 0, SDVR_ERR_FAILURE, 1, 1};
    // The 2 here hits port 3: port 2 is skipped once its attributes fail, so port 3 makes the
    // second overlay call.
    sdvr_sim_fault_t overlay{"sdvr_start_video_overlay", 0, SDVR_ERR_BUSY, 2, 1};
    ASSERT_EQ(sdvr_sim_add_fault(&attributes), SDVR_ERR_NONE);
    ASSERT_EQ(sdvr_sim_add_fault(&colour), SDVR_ERR_NONE);
    ASSERT_EQ(sdvr_sim_add_fault(&overlay), SDVR_ERR_NONE);
    CCorvaneBoard& board = Make(0);
    // A skipped port leaves no gap in the list, so index 1 holds port 3.
    ASSERT_EQ(board.Outputs.get_count(), 2);
    const CCorvaneOutput& first = *board.Outputs[0];
    const CCorvaneOutput& third = *board.Outputs[1];
    EXPECT_EQ(first.Name, "Video Output 1");
    EXPECT_EQ(first.Width, 720);
    EXPECT_EQ(first.Height, 480);  // rounded down to a multiple of 16
    EXPECT_EQ(first.Port, 1);
    // The refused colour costs port 1 nothing else; its overlay still starts.
    EXPECT_NE(first.OverlayHandle, 0u);
    EXPECT_EQ(third.Name, "Video Output 3");
    EXPECT_EQ(third.Port, 3);
    EXPECT_EQ(third.OverlayHandle, 0u);
    EXPECT_TRUE(Logged("board 0 get smo 2 attributes error the board did not answer in time"));
    EXPECT_TRUE(Logged("board 0 set smo 1 color error the operation failed on the board"));
    EXPECT_TRUE(
        Logged("board 0 start overlay 3 error " + std::string(sdvr_get_error_text(SDVR_ERR_BUSY))));
    // The next board's outputs are numbered after all three ports.
    CCorvaneBoard& next = Make(1);
    ASSERT_EQ(next.Outputs.get_count(), 1);
    EXPECT_EQ(next.Outputs[0]->Name, "Video Output 4");
}

TEST_F(BoardOutputsTest, DefaultTourOnlyOnOutputOneWithAGrid) {
    Start(R"(<Board num_cameras="4" num_smos="2"><Smo/><Smo/></Board>)");
    CCorvaneBoard& board = Make(0);
    ASSERT_EQ(board.Outputs.get_count(), 2);
    EXPECT_EQ(board.Outputs[0]->TourInputs, (std::vector<std::int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(board.Outputs[0]->TourCount, 4);
    EXPECT_TRUE(board.Outputs[1]->TourInputs.empty());
    // An output without a tour has an empty input list but a TourCount of 1, not 0.
    EXPECT_EQ(board.Outputs[1]->TourCount, 1);
    EXPECT_EQ(board.Outputs[1]->Dwell, 5000);
}

}  // namespace
}  // namespace corvane_test
