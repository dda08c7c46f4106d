// The overlays the service pass keeps on a spot-monitor port: one per pane,
// re-created when the pane count changes, every caption placed, cleared
// when it shrinks or goes, and sent again on each pass.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <memory>
#include <string>
#include <vector>

#include "output/corvane_output.h"
#include "output/output_captions.h"
#include "overlay_journal.h"
#include "sim_board_fixture.h"

namespace corvane_test {
namespace {

using Inputs = std::vector<std::int32_t>;

// Four cameras on one 704 x 576 port with a grid and overlays.
class RefreshOverlaysTest : public SimBoardTest {
protected:
    // The journal is cleared last, so the counts in each test start from that test's own calls and
    // leave out those made while the board was built.
    void SetUp() override {
        SimBoardTest::SetUp();
        Start(R"(<Board num_cameras="4" num_encoders="4"><Smo width="704" height="576"/></Board>)");
        board = &Make(0);
        ASSERT_EQ(board->Outputs.get_count(), 1);
        output = board->Outputs[0];
        // Without a handle no overlay call is made at all, and the tests below would have nothing
        // to observe.
        ASSERT_NE(output->OverlayHandle, 0u);
        for (int j = 0; j < 4; ++j) SetOsd(j, R"(<OSD Position="1" Name="1"/>)");
        sdvr_sim_journal_clear();
    }

    // Changes only the element of input j; the overlays follow at the next Refresh.
    void SetOsd(int j, const char* osd) {
        TiXmlDocument doc;
        doc.Parse(osd);
        ASSERT_NE(doc.RootElement(), nullptr);
        board->Inputs[j]->OsdElement.reset(static_cast<TiXmlElement*>(doc.RootElement()->Clone()));
    }

    // Runs one caption pass on port 1 with the board locked. The entries of inputs fill the panes
    // in order, and columns is the number of panes per row, so 2 gives four panes and 1 gives a
    // single one.
    void Refresh(const Inputs& inputs, std::int32_t columns) {
        std::lock_guard<std::mutex> lock(board->BoardLock);
        RefreshOverlays(board->BoardIndex, board->Inputs, *output, 1, inputs, columns, now);
    }

    // Overlay calls journalled since the last clear, by call name.
    static std::size_t Count(const std::string& call) { return JournalOf(call).size(); }

    // Matches any journal line containing "overlay", so it also counts the buffer and send calls,
    // whose names do not start with sdvr_smo.
    static std::size_t OverlayCalls() {
        std::size_t n = 0;
        for (const auto& line : Journal())
            if (line.find("overlay") != std::string::npos) ++n;
        return n;
    }

    // Reads the overlays the simulator holds now for port 1, whereas Count looks at the calls
    // made. The list has room for 32 and is cut to the number reported.
    std::vector<sdvr_sim_overlay_t> Overlays() const {
        std::vector<sdvr_sim_overlay_t> list(32);
        std::uint32_t count = 0;
        EXPECT_EQ(sdvr_sim_get_overlays(0, 1, list.data(), 32, &count), SDVR_ERR_NONE);
        list.resize(count);
        return list;
    }

    CCorvaneBoard* board = nullptr;
    CCorvaneOutput* output = nullptr;
    const pt::datetime now = pt::encodedate(2026, 3, 4) + pt::encodetime(5, 6, 7);
};

TEST_F(RefreshOverlaysTest, AGridPageGetsOnePaneSizedOverlayPerPaneWithItsCaption) {
    Refresh({0, 1, 2, 3}, 2);
    EXPECT_EQ(Count("sdvr_smo_delete_overlay"), 0u);
    EXPECT_EQ(Count("sdvr_smo_add_overlay"), 4u);
    const auto list = Overlays();
    ASSERT_EQ(list.size(), 4u);
    ASSERT_EQ(output->OverlayIds.size(), 4u);
    // Panes run row by row, each 704 / 2 = 352 wide and 576 / 2 = 288 high, so pane 1 starts at
    // (352, 0) and pane 2 at (0, 288).
    const int expected[4][2] = {{0, 0}, {352, 0}, {0, 288}, {352, 288}};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(list[k].overlay_num, output->OverlayIds[k]);
        EXPECT_EQ(list[k].width, 352);
        EXPECT_EQ(list[k].height, 288);
        EXPECT_EQ(list[k].x, expected[k][0]);
        EXPECT_EQ(list[k].y, expected[k][1]);
        EXPECT_EQ(list[k].alpha, 128);
        EXPECT_GT(list[k].visible_pixels, 100u);  // the caption is drawn
        ASSERT_EQ(output->Placements.count(k), 1u);
    }
    EXPECT_EQ(Count("sdvr_send_video_overlay"), 4u);
    // The next pass sends every caption again but keeps the overlays.
    sdvr_sim_journal_clear();
    Refresh({0, 1, 2, 3}, 2);
    EXPECT_EQ(Count("sdvr_smo_add_overlay"), 0u);
    EXPECT_EQ(Count("sdvr_smo_delete_overlay"), 0u);
    EXPECT_EQ(Count("sdvr_smo_clear_overlay"), 0u);  // same size, same place
    EXPECT_EQ(Count("sdvr_send_video_overlay"), 4u);
    // Every buffer fetched for a caption has been given back by the end of the pass.
    EXPECT_EQ(sdvr_sim_held_buffers(), 0u);
}

TEST_F(RefreshOverlaysTest, ATourTurningIntoADisplayHoldMakesOneFullPictureOverlay) {
    Refresh({0, 1, 2, 3}, 2);
    sdvr_sim_journal_clear();
    // One column needs one overlay where four exist, so the whole set is deleted and made anew at
    // full picture size.
    Refresh({2}, 1);
    ExpectOneFullPictureOverlay(4);
    ASSERT_EQ(Overlays().size(), 1u);
    EXPECT_EQ(output->OverlayIds.size(), 1u);
}

TEST_F(RefreshOverlaysTest, AShortTourPageHasOverlaysForAllPanesButCaptionsOnlyForItsInputs) {
    Refresh({1, 3}, 2);
    EXPECT_EQ(Overlays().size(), 4u);
    EXPECT_EQ(Count("sdvr_get_video_overlay_buffer"), 2u);
    EXPECT_EQ(output->Placements.size(), 2u);
    // Placements is keyed by pane, not by input: inputs 1 and 3 stand in panes 0 and 1. With the
    // size already known to be 2, this sum shows that those are the only keys.
    EXPECT_EQ(output->Placements.count(0) + output->Placements.count(1), 2u);
    const auto list = Overlays();
    EXPECT_EQ(list[2].visible_pixels, 0u);
    EXPECT_EQ(list[3].visible_pixels, 0u);
}

TEST_F(RefreshOverlaysTest, TourEntriesThatAreNoInputOfTheBoardHaveNoCaption) {
    // The board has inputs 0 to 3, so -1, 4 and 99 fall outside on both sides. Their panes still
    // get overlays, and input 1 keeps pane 1 instead of moving up.
    Refresh({-1, 1, 4, 99}, 2);
    EXPECT_EQ(Overlays().size(), 4u);
    EXPECT_EQ(Count("sdvr_get_video_overlay_buffer"), 1u);
    EXPECT_EQ(output->Placements.size(), 1u);
    EXPECT_EQ(output->Placements.count(1), 1u);
}

TEST_F(RefreshOverlaysTest, AnEmptyPageDeletesEveryOverlay) {
    Refresh({0, 1, 2, 3}, 2);
    sdvr_sim_journal_clear();
    // With no inputs the target is zero overlays, even though two columns are asked for.
    Refresh({}, 2);
    EXPECT_EQ(Count("sdvr_smo_delete_overlay"), 4u);
    EXPECT_EQ(Count("sdvr_smo_add_overlay"), 0u);
    EXPECT_TRUE(Overlays().empty());
    EXPECT_TRUE(output->OverlayIds.empty());
}

TEST_F(RefreshOverlaysTest, ANarrowerCaptionIsClearedBeforeItIsSentAndAGoneOneOnce) {
    board->Inputs[0]->Name = "Entrance hall";
    Refresh({0, 1, 2, 3}, 2);
    // Copied now because the next pass overwrites the placement of pane 0.
    const std::uint16_t wide = output->Placements.at(0).width;
    sdvr_sim_journal_clear();
    board->Inputs[0]->Name = "Hall";
    Refresh({0, 1, 2, 3}, 2);
    // Only pane 0 changed size; its clear comes before its buffer.
    const auto clears = JournalOf("sdvr_smo_clear_overlay");
    ASSERT_EQ(clears.size(), 1u);
    const std::string id0 = "overlay_num=" + std::to_string(output->OverlayIds[0]);
    EXPECT_NE(clears[0].find(id0), std::string::npos) << clears[0];
    const auto journal = Journal();
    // The journal's size stands for "not found", and only the first match of each call is kept. A
    // missing clear would leave clearAt at the size and fail the comparison below.
    std::size_t clearAt = journal.size(), bufferAt = journal.size();
    for (std::size_t i = 0; i < journal.size(); ++i) {
        if (journal[i].starts_with("sdvr_smo_clear_overlay") && clearAt == journal.size())
            clearAt = i;
        if (journal[i].starts_with("sdvr_get_video_overlay_buffer") && bufferAt == journal.size())
            bufferAt = i;
    }
    EXPECT_LT(clearAt, bufferAt);
    EXPECT_LT(output->Placements.at(0).width, wide);

    // A caption switched off is cleared once, then left alone.
    SetOsd(1, R"(<OSD Position="0" Name="1"/>)");
    sdvr_sim_journal_clear();
    Refresh({0, 1, 2, 3}, 2);
    EXPECT_EQ(Count("sdvr_smo_clear_overlay"), 1u);
    // The placement goes together with the clear. With none left for pane 1, the following pass
    // has nothing to clear.
    EXPECT_EQ(output->Placements.count(1), 0u);
    EXPECT_EQ(Overlays()[1].visible_pixels, 0u);
    sdvr_sim_journal_clear();
    Refresh({0, 1, 2, 3}, 2);
    EXPECT_EQ(Count("sdvr_smo_clear_overlay"), 0u);
    EXPECT_EQ(Count("sdvr_get_video_overlay_buffer"), 3u);
}

TEST_F(RefreshOverlaysTest, CaptionsStandByTheirKeypadPosition) {
    // Each caption is "Hall" in font 3: 4 x 16 wide, 26 high, so w = 64.
    for (int j = 0; j < 4; ++j) board->Inputs[j]->Name = "Hall";
    // Positions follow a keypad: 1 is top left, 5 the centre and 9 bottom right. Captions keep 10
    // from the pane's edge, and a further 32 where that edge is also the edge of the picture.
    // Position 3 gives x = 352 - 64 - 10 = 278 in pane 0, but 246 in pane 1, which is in the last
    // column. Centred captions are shifted by 32 only in the last column or row: position 2 in
    // pane 1 gives 144 - 32 = 112.
    const struct {
        int Position;
        std::int32_t Columns;
        int Pane;
        std::int16_t X, Y;
    } cases[] = {
        {1, 2, 0, 42, 42},                              // outer edges: 42
        {1, 2, 3, 10, 10},                              // inner edges: 10
        {3, 2, 0, 352 - 64 - 10, 42},                   // right, not the last column
        {3, 2, 1, 352 - 64 - 10 - 32, 42},              // right in the last column
        {2, 2, 1, (352 - 64) / 2 - 32, 42},             // centre in the last column
        {8, 2, 2, (352 - 64) / 2, 288 - 26 - 10 - 32},  // bottom row is the last
        {5, 2, 0, (352 - 64) / 2, (288 - 26) / 2},
        {5, 1, 0, (704 - 64) / 2 - 32, (576 - 26) / 2 - 32},  // one pane: 32 left of and above
        {9, 1, 0, 704 - 64 - 10 - 32, 576 - 26 - 10 - 32},
        {7, 2, 0, 42, 288 - 26 - 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "position " << c.Position << " n " << c.Columns << " pane " << c.Pane);
        const std::string osd =
            "<OSD Position=\"" + std::to_string(c.Position) + "\" FontSize=\"12\" Name=\"1\"/>";
        // All four inputs get the same element, so the case may look at whichever pane it names.
        for (int j = 0; j < 4; ++j) SetOsd(j, osd.c_str());
        const Inputs page = c.Columns == 1 ? Inputs{c.Pane} : Inputs{0, 1, 2, 3};
        Refresh(page, c.Columns);
        ASSERT_EQ(output->Placements.count(c.Pane), 1u);
        const OverlayPlacement& p = output->Placements.at(c.Pane);
        EXPECT_EQ(p.width, 64);
        EXPECT_EQ(p.height, 26);
        EXPECT_EQ(p.x, c.X);
        EXPECT_EQ(p.y, c.Y);
        EXPECT_EQ(p.overlay_num, output->OverlayIds[c.Pane]);
        EXPECT_EQ(p.flags, 0u);
    }
}

// Each call is set to fail once. The first of four adds is refused, leaving three overlays. Then
// the buffer for overlay 0 is refused, the send for overlay 1 is refused, and overlay 2 goes
// through, which is the one placement expected.
TEST_F(RefreshOverlaysTest, RefusedStepsAreLoggedAndTriedAgainOnTheNextPass) {
    ASSERT_EQ(sdvr_sim_fail_call("sdvr_smo_add_overlay", SDVR_SIM_ANY_BOARD, SDVR_ERR_NO_MEMORY, 1),
              SDVR_ERR_NONE);
    ASSERT_EQ(sdvr_sim_fail_call("sdvr_get_video_overlay_buffer", SDVR_SIM_ANY_BOARD,
                                 SDVR_ERR_NO_BUFFER, 1),
              SDVR_ERR_NONE);
    ASSERT_EQ(sdvr_sim_fail_call("sdvr_send_video_overlay", SDVR_SIM_ANY_BOARD, SDVR_ERR_TIMEOUT,
                                 1),
              SDVR_ERR_NONE);
    Refresh({0, 1, 2, 3}, 2);
    // The refused add leaves its overlay out: three overlays, the last pane
    // without one; the refused buffer and send leave two panes unsent.
    EXPECT_EQ(output->OverlayIds.size(), 3u);
    EXPECT_EQ(output->Placements.size(), 1u);
    // The buffer of the refused send must be given back too, not only those that were sent.
    EXPECT_EQ(sdvr_sim_held_buffers(), 0u);
    const std::string noMemory = sdvr_get_error_text(SDVR_ERR_NO_MEMORY);
    EXPECT_TRUE(Logged("board 0 smo 1 add overlay 0 error " + noMemory));
    EXPECT_TRUE(Logged("board 0 smo 1 get overlay 0 error " +
                       std::string(sdvr_get_error_text(SDVR_ERR_NO_BUFFER))));
    EXPECT_TRUE(Logged("board 0 smo 1 send overlay 1 error " +
                       std::string(sdvr_get_error_text(SDVR_ERR_TIMEOUT))));
    // The checks above have shown that both kinds of line exist, so this loop does compare levels:
    // 50 for a refused buffer and 75 for a refused add.
    for (const auto& m : recorder.Logs()) {
        if (m.text.find(" get overlay ") != std::string::npos) {
            EXPECT_EQ(m.level, 50) << m.text;
        }
        if (m.text.find(" add overlay ") != std::string::npos) {
            EXPECT_EQ(m.level, 75) << m.text;
        }
    }
    // Next pass: the count differs from the target, so the set is made
    // again and every caption sent.
    Refresh({0, 1, 2, 3}, 2);
    // The failures were used up in the first pass, so this one completes.
    EXPECT_EQ(output->OverlayIds.size(), 4u);
    EXPECT_EQ(output->Placements.size(), 4u);
    EXPECT_EQ(Overlays().size(), 4u);
}

TEST_F(RefreshOverlaysTest, AnOutputWithoutOverlayHandleMakesNoOverlayCall) {
    const std::uint32_t handle = output->OverlayHandle;
    // A zero handle marks a port without overlays, and the pass must then leave OverlayIds empty
    // as well.
    output->OverlayHandle = 0;
    Refresh({0, 1, 2, 3}, 2);
    EXPECT_EQ(OverlayCalls(), 0u);
    EXPECT_TRUE(output->OverlayIds.empty());
    // Put back before TearDown destroys the board, so that the output is torn down with the handle
    // it was built with.
    output->OverlayHandle = handle;
}

}  // namespace
}  // namespace corvane_test
