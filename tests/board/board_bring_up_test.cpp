// Bring-up and teardown of a board against the simulated SDK: counts and
// their caps, names and numbering over boards, firmware, failures.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstring>

#include "board/numbering_bases.h"
#include "sim_board_fixture.h"
#include "sim_reset.h"

namespace corvane_test {
namespace {

using BoardBringUpTest = SimBoardTest;

TEST_F(BoardBringUpTest, ConnectsWithTheChosenStandardAndReadsTheBoard) {
    // The simulated board reports video_std 0x80 while the options ask for D1, so the two
    // standards can be told apart: 0x1 must show up in the connect call and 0x80 in the size and
    // frame rate.
    Start(R"(<Board supported_vstd="0x3" num_cameras="2" num_encoders="2" num_microphones="1"
                    video_std="0x80" firmware_version="7.14.2.300" attribute_level="64"/>)");
    CCorvaneBoard& board = Make(0, BoardOptions().WithD1().WithName("front"));
    EXPECT_TRUE(board.Connected);
    EXPECT_TRUE(board.IsPal);
    EXPECT_EQ(board.Resolution, "D1");
    EXPECT_EQ(board.Name, "front");
    EXPECT_EQ(board.Serial, "CVS-0001");
    // The frame rate and size are those of the configured standard (4CIF
    // NTSC), not of the one the board was connected with.
    EXPECT_EQ(board.FrameRate, 30u);
    EXPECT_EQ(board.Width, 704u);
    EXPECT_EQ(board.Height, 480u);
    EXPECT_EQ(board.Firmware, "7.14.2.300");
    EXPECT_EQ(board.MicrophoneCount, 1u);
    EXPECT_EQ(board.Inputs.get_count(), 2);
    // This is an assertion because the next check indexes the first journal line, which would be
    // out of range if no connect had been made.
    ASSERT_EQ(JournalOf("sdvr_board_connect_ex").size(), 1u);
    EXPECT_NE(JournalOf("sdvr_board_connect_ex")[0].find(
                  "video_std=0x1, audio_rate=1, boot_mode=1"),
              std::string::npos);
    EXPECT_EQ(JournalOf("sdvr_set_date_time").size(), 1u);
    EXPECT_TRUE(Logged("board 0 supported standards 0x3"));
}

TEST_F(BoardBringUpTest, FailedStandardsQueryFallsBackOnTheFirmwareFileName) {
    // The board would answer 0xFFFF, but the query is made to fail once, so 1080P and the 0x200 in
    // the connect call can only come from the firmware file given in the options.
    Start(R"(<Board supported_vstd="0xFFFF" num_cameras="0"/>)");
    sdvr_sim_fail_call("sdvr_get_supported_vstd", 0, SDVR_ERR_TIMEOUT, 1);
    CCorvaneBoard& board = Make(0, BoardOptions().WithFile("/lib/fw/hd_s7.rom"));
    EXPECT_EQ(board.Resolution, "1080P");
    EXPECT_TRUE(board.IsPal);
    EXPECT_NE(JournalOf("sdvr_board_connect_ex")[0].find("video_std=0x200"), std::string::npos);
    EXPECT_TRUE(Logged("board 0 get supported standards error the board did not answer in time"));
}

TEST_F(BoardBringUpTest, EntryOnlyLowersTheCounts) {
    Start(R"(<Board num_cameras="8" num_encoders="8" num_microphones="8" num_sensors="8"
                    num_relays="8" num_smos="2"><Smo/><Smo/></Board>)");
    struct Case {
        const char* Value;
        // The board has 8 of each: "4" lowers the count to 4, "16" is held at 8, "8" changes
        // nothing, and "x", which is no number, counts as if the entry had set no limit.
        int Expected;
    } cases[] = {{"4", 4}, {"16", 8}, {"8", 8}, {"x", 8}};
    // Expected running total of cameras over the boards made so far: 4, 12, 20, 28. Destroying a
    // board does not lower CameraBase, so the total grows although each case makes board 0 anew.
    std::uint32_t cameraBase = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Value);
        TiXmlElement entry("Device");
        // One value goes into all four attributes, so each case checks the four limits together.
        // The entry must outlive the board made from it here, which holds because the boards are
        // cleared before the loop body ends.
        for (const char* key :
             {"num_cameras_supported", "num_microphones_supported", "num_sensors", "num_relays"}) {
            entry.SetAttribute(key, c.Value);
        }
        CCorvaneBoard& board = Make(0, BoardOptions().WithEntry(&entry));
        EXPECT_EQ(board.Inputs.get_count(), c.Expected);
        EXPECT_EQ(board.MicrophoneCount, static_cast<std::uint32_t>(c.Expected));
        EXPECT_EQ(board.Sensors.get_count(), c.Expected);
        EXPECT_EQ(board.Relays.get_count(), c.Expected);
        cameraBase += static_cast<std::uint32_t>(c.Expected);
        EXPECT_EQ(CameraBase, cameraBase);
        boards.clear();  // the channels of the next board reuse the numbers
    }
}

TEST_F(BoardBringUpTest, RelayMaskAndInvertSensorsComeFromTheEntry) {
    Start(R"(<Board num_cameras="0" num_relays="4" num_sensors="2"/>)");
    TiXmlElement entry("Device");
    // 5 is binary 101, so bits 0 and 2 mark the first and third of the four relays. The mask sets
    // only IsRelay; State and Holds start out the same for all four.
    entry.SetAttribute("relay_mask", "5");
    entry.SetAttribute("invert_sensors", "1");
    CCorvaneBoard& board = Make(0, BoardOptions().WithEntry(&entry));
    ASSERT_EQ(board.Relays.get_count(), 4);
    const bool expected[] = {true, false, true, false};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(board.Relays[i]->IsRelay, expected[i]) << i;
        EXPECT_EQ(board.Relays[i]->State, 0);
        EXPECT_TRUE(board.Relays[i]->Holds.empty());
    }
    EXPECT_TRUE(board.InvertSensors);

    // The same board index without an entry shows the defaults: no relay is marked and the sensors
    // are not inverted.
    CCorvaneBoard& plain = Make(0, BoardOptions());
    EXPECT_FALSE(plain.InvertSensors);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(plain.Relays[i]->IsRelay) << i;
}

TEST_F(BoardBringUpTest, AlarmNamesAndBasesRunOverBoards) {
    Start(
        R"(<Board num_cameras="0" num_sensors="4" num_relays="2" num_microphones="2" num_smos="3"/>
             <Board num_cameras="0" num_sensors="4" num_relays="3" num_microphones="1" has_smo="0"/>)");
    // Boards have to be made in this order, because the second one's names and bases continue from
    // the counts the first one added.
    Make(0);
    CCorvaneBoard& second = Make(1);
    ASSERT_EQ(second.Sensors.get_count(), 4);
    for (int i = 0; i < 4; ++i) {
        // The first board used up Input 1 to Input 4, so index 0 here is Input 5 and index 3 is
        // Input 8. The relays do the same after two outputs: Output 3 to Output 5.
        EXPECT_EQ(second.Sensors[i]->Name, "Input " + std::to_string(5 + i));
        EXPECT_FALSE(second.Sensors[i]->NormallyClosed);
    }
    ASSERT_EQ(second.Relays.get_count(), 3);
    EXPECT_EQ(second.Relays[0]->Name, "Output 3");
    EXPECT_EQ(second.Relays[2]->Name, "Output 5");
    // The bases hold totals over both boards: 4 + 4 sensors, 2 + 3 relays and 2 + 1 microphones.
    EXPECT_EQ(SensorBase, 8u);
    EXPECT_EQ(RelayBase, 5u);
    EXPECT_EQ(MicrophoneBase, 3u);
    // The port count counts even without the outputs-present flag.
    EXPECT_EQ(OutputBase, 3u + 1u);
    EXPECT_EQ(second.Outputs.get_count(), 0);
}

TEST_F(BoardBringUpTest, FirmwareLevelAndAudioBufferReachTheInputs) {
    // The levels 10, 63 and 64 lie on both sides of the audio buffer limit: up to 63 the long
    // buffer is used, from 64 on it is not. The last case also fails the version query, which must
    // give an empty text and level 0 whatever version the board holds.
    struct Case {
        const char* Firmware;
        int AttributeLevel;
        bool VersionFails;
        std::uint32_t Level;
        const char* Text;
    } cases[] = {
        {"7.12.0.0", 10, false, 3, "7.12.0.0"},
        {"7.5.0.64", 64, false, 1, "7.5.0.64"},
        {"7.14.0.5", 63, true, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Firmware);
        // The previous case's board is destroyed before the simulator is renewed, so its teardown
        // cannot run against the new one. The wrapper is needed because a fatal assertion inside a
        // called function ends only that function, not this test.
        boards.clear();
        ASSERT_NO_FATAL_FAILURE(FreshSimulator());
        Start("<Board num_cameras=\"1\" firmware_version=\"" + std::string(c.Firmware) +
              "\" attribute_level=\"" + std::to_string(c.AttributeLevel) + "\"/>");
        // Failures have to be set up between Start and Make, since Make is what runs the bring-up
        // calls. A last argument of 0 does not limit the failure to one call, as 1 does.
        if (c.VersionFails)
            sdvr_sim_fail_call("sdvr_get_firmware_version_ex", 0, SDVR_ERR_FAILURE, 0);
        CCorvaneBoard& board = Make(0);
        EXPECT_EQ(board.Firmware, c.Text);
        ASSERT_EQ(board.Inputs.get_count(), 1);
        EXPECT_EQ(board.Inputs[0]->FirmwareLevel, c.Level);
        EXPECT_EQ(board.Inputs[0]->LongAudioBuffer, c.AttributeLevel <= 63);
    }
}

TEST_F(BoardBringUpTest, UnreadableConfigurationLeavesNoChildrenButSetsTheThreshold) {
    // Board 1 of the pair is a 0x18A2/0x2B board: the hot one.
    Start(
        R"(<Board num_cameras="4"/><Board num_cameras="4" vendor_id="0x18A2" device_id="0x2B"/>)");
    sdvr_sim_fail_call("sdvr_get_board_config", SDVR_SIM_ANY_BOARD, SDVR_ERR_FAILURE, 0);
    CCorvaneBoard& cool = Make(0);
    CCorvaneBoard& hot = Make(1);
    // A failed configuration read does not undo the connection; it only leaves every collection
    // empty and the frame rate at 0.
    for (CCorvaneBoard* board : {&cool, &hot}) {
        EXPECT_TRUE(board->Connected);
        EXPECT_EQ(board->Inputs.get_count(), 0);
        EXPECT_EQ(board->Outputs.get_count(), 0);
        EXPECT_EQ(board->Sensors.get_count(), 0);
        EXPECT_EQ(board->Relays.get_count(), 0);
        EXPECT_EQ(board->FrameRate, 0u);
    }
    EXPECT_EQ(cool.TemperatureThreshold.load(), 85);
    EXPECT_EQ(hot.TemperatureThreshold.load(), 100);
    // A board whose configuration could not be read takes no numbers, so a board made after it
    // would still start at the first one.
    EXPECT_EQ(CameraBase + MicrophoneBase + SensorBase + RelayBase + OutputBase, 0u);
    EXPECT_TRUE(Logged("board 0 get config error the operation failed on the board"));
    EXPECT_TRUE(Logged("board 1 temperature threshold is 100 degrees C"));
}

TEST_F(BoardBringUpTest, ThresholdIsLoggedOnlyWhenItChangesAndKeptWhenRefused) {
    Start(R"(<Board num_cameras="0"/>)");
    CCorvaneBoard& board = Make(0);
    ASSERT_EQ(board.TemperatureThreshold.load(), 85);
    // Bring-up has already set and logged 85, so setting it again must add no line.
    board.SetTemperatureThreshold(85);
    sdvr_sim_fail_call("sdvr_enable_temperature_signal", 0, SDVR_ERR_FAILURE, 1);
    // The refused call leaves the stored value at 85. The second attempt at 70 therefore still
    // counts as a change and is logged.
    board.SetTemperatureThreshold(70);
    EXPECT_EQ(board.TemperatureThreshold.load(), 85);
    board.SetTemperatureThreshold(70);
    EXPECT_EQ(board.TemperatureThreshold.load(), 70);
    std::vector<std::string> thresholdLogs;
    for (const auto& t : recorder.LogTexts()) {
        if (t.find("temperature threshold") != std::string::npos) thresholdLogs.push_back(t);
    }
    // Comparing the whole list checks the order and also that the repeated 85 added nothing: one
    // line from bring-up, one for the refusal, one for the accepted 70.
    EXPECT_EQ(thresholdLogs, (std::vector<std::string>{
                                 "board 0 temperature threshold is 85 degrees C",
                                 "board 0 enable temperature threshold 70 error the operation "
                                 "failed on the board",
                                 "board 0 temperature threshold is 70 degrees C"}));
    EXPECT_NE(JournalOf("sdvr_enable_temperature_signal")
                  .back()
                  .find("interval_seconds=60, "
                        "threshold_degrees=70"),
              std::string::npos);
}

TEST_F(BoardBringUpTest, ABoardThatNeverConnectedIsStillDisconnected) {
    Start(R"(<Board num_cameras="1"/>)");
    // Only the connect call fails, and only once. The board object exists all the same, with
    // Connected false.
    sdvr_sim_fail_call("sdvr_board_connect_ex", 0, SDVR_ERR_FIRMWARE, 1);
    CCorvaneBoard& board = Make(0);
    EXPECT_FALSE(board.Connected);
    EXPECT_TRUE(Logged("board 0 connect 0x40 error firmware file missing or not valid"));
    // Destroying the board calls disconnect even though it never connected. The SDK refuses, and
    // that refusal is logged and nothing more.
    boards.clear();
    EXPECT_EQ(JournalOf("sdvr_board_disconnect").size(), 1u);
    EXPECT_TRUE(Logged("board 0 disconnect error " +
                       std::string(sdvr_get_error_text(SDVR_ERR_BOARD_NOT_CONNECTED))));
}

TEST_F(BoardBringUpTest, TeardownStopsOverlaysThenDeletesChildrenThenDisconnects) {
    Start(R"(<Board num_cameras="1" num_smos="2"><Smo/><Smo/></Board>)");
    CCorvaneBoard& board = Make(0);
    ASSERT_EQ(board.Outputs.get_count(), 2);
    // Both conditions must hold before the teardown is looked at: without a started overlay there
    // would be no stop call to find.
    ASSERT_NE(board.Outputs[0]->OverlayHandle, 0u);
    // Clearing the journal here drops the bring-up calls, so index 0 below is the first call of
    // the teardown.
    sdvr_sim_journal_clear();
    boards.clear();
    std::vector<std::string> calls;
    // Each journal line reads "name(arguments) = result"; cutting at the parenthesis leaves the
    // name for comparing the order.
    for (const auto& line : Journal()) calls.push_back(line.substr(0, line.find('(')));
    ASSERT_GE(calls.size(), 4u);
    // SetRunning(false) first: the one input's encoder goes off.
    EXPECT_EQ(calls[0], "sdvr_enable_encoder");
    EXPECT_NE(Journal()[0].find("enable=0)"), std::string::npos) << Journal()[0];
    EXPECT_EQ(calls[1], "sdvr_stop_video_overlay");
    EXPECT_EQ(calls[2], "sdvr_stop_video_overlay");
    // Calls between the overlay stops and the end are not pinned down; what counts is that
    // disconnect comes last, when nothing else needs the board any more, and that it succeeds.
    EXPECT_EQ(calls.back(), "sdvr_board_disconnect");
    EXPECT_NE(Journal().back().find(") = 0"), std::string::npos);
}

TEST_F(BoardBringUpTest, SerialWithoutItsNulIsCutAtTheRecordEnd) {
    Start(R"(<Board num_cameras="0"/>)");
    PciAttributes pci{};
    // Every byte of the field is filled, so there is no NUL to stop at. Reading must end at the
    // field's 20 bytes and not run on into what follows it in the record.
    std::memset(pci.serial_number, 'S', sizeof pci.serial_number);
    CCorvaneBoard& full = Make(0, pci, BoardOptions());
    EXPECT_EQ(full.Serial, std::string(20, 'S'));
    // memcpy is used because a string copy would stop at the inner NUL. The bytes become "AB",
    // NUL, "CD" and then the old 'S' fill, and only what stands before the first NUL may reach
    // Serial.
    std::memcpy(pci.serial_number, "AB\0CD", 5);
    CCorvaneBoard& cut = Make(0, pci, BoardOptions());
    EXPECT_EQ(cut.Serial, "AB");
}

TEST_F(BoardBringUpTest, FanBoardIsRecognisedByItsBoardType) {
    // The two types differ only in their lowest bit, so a comparison that ignored it would give
    // both boards a fan.
    Start(
        R"(<Board num_cameras="0" board_type="0x5851"/><Board num_cameras="0" board_type="0x5850"/>)");
    EXPECT_TRUE(Make(0).HasFan);
    EXPECT_FALSE(Make(1).HasFan);
}

}  // namespace
}  // namespace corvane_test
