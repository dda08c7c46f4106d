// Captions through the service pass: the caption step follows the page the
// pass composed, and an output without overlays makes no overlay call.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <mutex>
#include <string>
#include <vector>

#include "board/corvane_board.h"
#include "output/hold_key.h"
#include "overlay_journal.h"
#include "service_fixture.h"

namespace corvane_test {
namespace {

class ServiceCaptionsTest : public ServiceClockTest {
protected:
    // Four cameras with a caption each; port 1 (grid and overlays) starts
    // with the 2 x 2 tour of inputs 0 to 3; port 2 has a grid but no
    // overlays.
    CCorvaneBoard& MakeBoard() {
        Start(R"(<Board num_cameras="4" num_microphones="0" num_sensors="0" num_relays="0"
                        num_smos="2"><Smo/><Smo capabilities="0x8"/></Board>)");
        CCorvaneBoard& board = Make(0);
        EXPECT_NE(board.Outputs[0]->OverlayHandle, 0u);
        EXPECT_EQ(board.Outputs[1]->OverlayHandle, 0u);
        for (int j = 0; j < 4; ++j) {
            TiXmlElement osd("OSD");
            osd.SetAttribute("Position", 1);
            osd.SetAttribute("Name", 1);
            board.Inputs[j]->OsdElement.reset(static_cast<TiXmlElement*>(osd.Clone()));
        }
        SetField(0, "clock_offset", "0");
        sdvr_sim_journal_clear();
        return board;
    }

    static void Pass(CCorvaneBoard& board) {
        std::lock_guard<std::mutex> guard(board.BoardLock);
        board.BoardService(Now());
    }

    static std::vector<std::string> OverlayLines(const std::string& handleText) {
        std::vector<std::string> lines;
        for (const auto& line : Journal())
            if (line.find(handleText) != std::string::npos) lines.push_back(line);
        return lines;
    }
};

TEST_F(ServiceCaptionsTest, ADisplayHoldTurnsTheFourTourCaptionsIntoOneFullPictureOverlay) {
    CCorvaneBoard& board = MakeBoard();
    Pass(board);
    CCorvaneOutput& output = *board.Outputs[0];
    ASSERT_EQ(output.OverlayIds.size(), 4u);
    EXPECT_EQ(output.Placements.size(), 4u);
    EXPECT_EQ(JournalOf("sdvr_send_video_overlay").size(), 4u);

    {
        std::lock_guard<std::mutex> guard(board.BoardLock);
        output.Holds[MakeHoldKey(11, 2)] = NoEnd;
    }
    sdvr_sim_journal_clear();
    Pass(board);
    ExpectOneFullPictureOverlay(4);
    // The held camera's caption is sent on the one pane.
    EXPECT_EQ(JournalOf("sdvr_send_video_overlay").size(), 1u);
    ASSERT_EQ(output.OverlayIds.size(), 1u);
    EXPECT_EQ(output.Placements.count(0), 1u);
}

TEST_F(ServiceCaptionsTest, AnOutputWithoutOverlaysMakesNoOverlayCall) {
    CCorvaneBoard& board = MakeBoard();
    // Port 2 shows a tour too, so that it has a page with panes.
    {
        std::lock_guard<std::mutex> guard(board.BoardLock);
        CCorvaneOutput& second = *board.Outputs[1];
        second.TourInputs = {0, 1, 2, 3};
        second.TourCount = 4;
    }
    Pass(board);
    // Every overlay call of the pass names port 1's overlay handle.
    char handle[24];
    std::snprintf(handle, sizeof handle, "overlay_handle=0x%X",
                  static_cast<unsigned>(board.Outputs[0]->OverlayHandle));
    std::size_t overlayCalls = 0;
    for (const auto& line : Journal()) {
        if (line.find("overlay") == std::string::npos) continue;
        ++overlayCalls;
        EXPECT_NE(line.find(handle), std::string::npos) << line;
    }
    EXPECT_GT(overlayCalls, 0u);
    EXPECT_TRUE(board.Outputs[1]->OverlayIds.empty());
    EXPECT_TRUE(board.Outputs[1]->Placements.empty());
    // The second port did get its panes.
    EXPECT_NE(Field(0, "smo.2.panes"), "");
}

}  // namespace
}  // namespace corvane_test
