// CCorvaneInput: names from the numbering bases, the defaults an
// unconfigured input reports, a failed channel creation, and teardown order.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>
#include <vector>

#include "channel/corvane_input.h"
#include "channel/grid_cells.h"
#include "channel_fixture.h"

namespace corvane_test {
namespace {

// A missing element prints as "(none)", so a comparison with it fails with readable text instead
// of dereferencing null. Stream printing drops indentation and line breaks, which lets the
// expected XML be written as one-line literals.
std::string Print(const TiXmlElement* element) {
    if (element == nullptr) return "(none)";
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    element->Accept(&printer);
    return printer.CStr();
}

class InputTest : public ChannelTest {};

// Each name is base + camera + 1 in 32-bit arithmetic. In the first case, 4 + 2 + 1 gives "Input
// 7" and 2 + 2 + 1 gives "Audio 5". In the last, 0xFFFFFFFE + 1 + 1 wraps to 0.
TEST_F(InputTest, NamesCountOnFromTheBasesOfEarlierBoards) {
    struct Case {
        std::uint32_t microphoneBase, cameraBase;
        std::uint8_t camera;
        const char* name;
        const char* audio;
    };
    // The third camera of a second board after a first of 4 cameras and 2
    // microphones; the first camera of the first board; a wrapping sum.
    const Case cases[] = {
        {2, 4, 2, "Input 7", "Audio 5"},
        {0, 0, 0, "Input 1", "Audio 1"},
        {0xFFFFFFFFu, 0xFFFFFFFEu, 1, "Input 0", "Audio 1"},
    };
    for (const auto& c : cases) {
        // Built directly because MakeInput fixes both bases at 0. The microphone base comes before
        // the camera base, and both have the same type, so a swap would still compile.
        CCorvaneInput input(0, c.camera, c.microphoneBase, c.cameraBase, false, 3, false, nullptr);
        EXPECT_EQ(input.Name, c.name);
        EXPECT_EQ(input.AudioName, c.audio);
    }
}

TEST_F(InputTest, UnconfiguredInputHoldsTheDefaults) {
    auto input = MakeInput();
    EXPECT_EQ(Print(input->MaskElement.get()), R"(<Mask Left="0" Top="0" Width="0" Height="0" />)");
    EXPECT_EQ(Print(input->DigPtzElement.get()), R"(<DigPTZ><Presets MaxPresets="16" /></DigPTZ>)");
    EXPECT_EQ(Print(input->ScheduleElement.get()),
              R"(<Schedule><Entry FirstHour="0" LastHour="167" Record="1" /></Schedule>)");
    EXPECT_EQ(input->OsdElement, nullptr);
    EXPECT_EQ(input->AudioScheduleElement, nullptr);
    EXPECT_EQ(input->BeginThreshold, 250);
    EXPECT_EQ(input->EndThreshold, 500);
    EXPECT_EQ(input->PreMotion, 1000);
    EXPECT_EQ(input->PostMotion, 1000);
    // Threshold 4 is what Sensitivity="6" would set, since the threshold is 10 less the
    // sensitivity.
    EXPECT_EQ(input->MotionThreshold, 4);
    EXPECT_EQ(input->MotionSince, pt::invalid_datetime);
    EXPECT_EQ(input->LossReported, 0xFF);
    EXPECT_EQ(input->MotionReported, 0xFF);
    EXPECT_FALSE(input->JpegMode);
    EXPECT_FALSE(input->AudioEnabled);
    EXPECT_TRUE(input->VideoEnabled);
    EXPECT_EQ(input->EncMode, 0);
    EXPECT_TRUE(input->MotionMask.empty());
    EXPECT_TRUE(input->RecordHolds.empty());
    EXPECT_TRUE(input->GridCells.empty());
    EXPECT_EQ(input->ReferenceTime, 0);
    EXPECT_EQ(input->ReferenceStamp, 0u);
    // The channel exists, with motion detection on and the encoder off.
    ASSERT_NE(input->ChannelHandle, 0u);
    EXPECT_EQ(sdvr_get_board_index(input->ChannelHandle), 0u);
    EXPECT_EQ(sdvr_get_chan_num(input->ChannelHandle), 0u);
    // The encoder is off because creation makes no enable call at all, not because it makes one
    // with enable=0.
    EXPECT_EQ(JournalOf("sdvr_enable_encoder").size(), 0u);
    const auto motion = JournalOf("sdvr_enable_motion_detection");
    ASSERT_EQ(motion.size(), 1u);
    // The text after the closing bracket is the result in the journal line, so this checks that
    // the call succeeded as well as its arguments.
    EXPECT_NE(motion[0].find("enable=1, threshold=4) = 0"), std::string::npos) << motion[0];
}

TEST_F(InputTest, FailedCreationLeavesAUsableInputWithoutHandle) {
    // The fault has to be in place before MakeInput, because the constructor itself creates the
    // channel.
    ASSERT_EQ(sdvr_sim_fail_call("sdvr_create_chan", 0, SDVR_ERR_FAILURE, 1), SDVR_ERR_NONE);
    auto input = MakeInput(3, false, nullptr, 2);
    EXPECT_EQ(input->ChannelHandle, 0u);
    // The log line uses the camera number counted from 0, while the name below counts from 1:
    // camera 2 is "Input 3".
    EXPECT_TRUE(Logged("board 0 create channel 2 error " + Text(SDVR_ERR_FAILURE)));
    EXPECT_EQ(input->Name, "Input 3");
    EXPECT_EQ(JournalOf("sdvr_enable_motion_detection").size(), 0u);
    // Teardown of an input without a channel makes no channel calls.
    sdvr_sim_journal_clear();
    // The reset runs the destructor. With the journal just cleared, anything in it afterwards
    // would come from teardown.
    input.reset();
    EXPECT_TRUE(Journal().empty());
}

TEST_F(InputTest, TeardownSwitchesOffRemovesPanesThenDestroys) {
    // Gives the simulated board two ports, for the panes set on ports 1 and 2 below.
    ASSERT_EQ(sdvr_sim_set_field(0, "smo_ports", "2"), SDVR_ERR_NONE);
    auto input = MakeInput();
    // Copied out because the input no longer exists when the handle is tried again at the end.
    const sdvr_chan_handle_t handle = input->ChannelHandle;
    SmoGridCell cell;
    cell.Enable = 1;
    cell.Show = 1;
    cell.Width = 352;
    cell.Height = 288;
    ASSERT_TRUE(SetGridCell(*input, 1, cell));
    ASSERT_TRUE(SetGridCell(*input, 2, cell));
    // Drops the calls of creation and of the two SetGridCell calls, which use some of the same SDK
    // functions as teardown.
    sdvr_sim_journal_clear();
    input.reset();
    // The two lookup calls are filtered out, so the expected list holds only calls that act on the
    // channel. The panes go before sdvr_destroy_chan, since the handle is invalid after it.
    EXPECT_EQ(CallNames({"sdvr_get_board_index", "sdvr_get_chan_num"}),
              (std::vector<std::string>{"sdvr_enable_motion_detection", "sdvr_enable_encoder",
                                        "sdvr_set_smo_grid_ex", "sdvr_set_smo_grid_ex",
                                        "sdvr_destroy_chan"}));
    const auto grids = JournalOf("sdvr_set_smo_grid_ex");
    ASSERT_EQ(grids.size(), 2u);
    EXPECT_NE(grids[0].find("port=1"), std::string::npos);
    EXPECT_NE(grids[1].find("port=2"), std::string::npos);
    for (const auto& g : grids) EXPECT_NE(g.find("enable=0"), std::string::npos) << g;
    EXPECT_NE(JournalOf("sdvr_enable_motion_detection")[0].find("enable=0, threshold=0"),
              std::string::npos);
    // The handle is gone: every later call on it is an error.
    EXPECT_EQ(sdvr_get_board_index(handle), SDVR_INVALID_BOARD_INDEX);
    EXPECT_EQ(sdvr_enable_encoder(handle, 0, 1), SDVR_ERR_INVALID_HANDLE);
}

TEST_F(InputTest, TeardownFailuresAreLoggedAndEveryStepStillRuns) {
    auto input = MakeInput();
    // Set only after MakeInput: creation also calls sdvr_enable_motion_detection and would use up
    // the single failure meant for teardown.
    for (const char* call :
         {"sdvr_enable_motion_detection", "sdvr_enable_encoder", "sdvr_destroy_chan"})
        ASSERT_EQ(sdvr_sim_fail_call(call, 0, SDVR_ERR_TIMEOUT, 1), SDVR_ERR_NONE);
    input.reset();
    const std::string error = " error " + Text(SDVR_ERR_TIMEOUT);
    // Each line can appear only if its call was made, so the three together show that a failed
    // step does not stop the next one. The destroy line carries no board or channel number.
    EXPECT_TRUE(Logged("board 0 disable motion channel 0" + error));
    EXPECT_TRUE(Logged("board 0 disable channel 0" + error));
    EXPECT_TRUE(Logged("destroy channel" + error));
}

}  // namespace
}  // namespace corvane_test
