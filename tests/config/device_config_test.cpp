// Applying a Device element to a board: temperature, alarm I/O, audio and
// video inputs, outputs and encoder channels, with their index checks.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config_fixture.h"

namespace {

using corvane_test::ConfigTest;

// ---- Order of the steps -----------------------------------------------------

// The pieces of a Device element are applied temperature first, then alarm
// I/O, audio and video inputs, outputs and encoder channels, and the
// encoders are stopped last, whatever order the document gives them in.
TEST_F(ConfigTest, StepsRunInTheirOwnOrderNotTheDocumentOrder) {
    CCorvaneBoard& board = OneBoard("num_cameras=\"2\" num_sensors=\"2\"");
    // The board has to be running, or the channel change at the end would have nothing to stop.
    // Clearing the journal afterwards leaves only the calls Apply makes.
    Run(board, true);
    sdvr_sim_journal_clear();
    recorder.Clear();
    // The pieces stand in roughly the reverse of the expected order, with Codec first and Trigger
    // last, so code that simply walked the children would fail the comparison.
    Apply(board, R"(<Device Temperature="70"><Codec><Encoder Number="0">)"
                 R"(<Channel Number="1" Enabled="0" Framerate="5"/></Encoder></Codec>)"
                 R"(<Video><Input Number="1" Hue="50"/></Video>)"
                 R"(<Audio><Input Number="0" Name="Mic"/></Audio><Trigger/></Device>)");
    const std::vector<std::string> watched = {"sdvr_enable_temperature_signal",
                                              "sdvr_set_video_in_params",
                                              "sdvr_set_video_encoder_channel_params",
                                              "sdvr_enable_encoder"};
    std::vector<std::string> seen;
    // Reduces the journal to the watched calls and folds neighbouring repeats, so switching off
    // two encoders counts as one step. A call that came back after another watched one would be
    // added again and break the equality, which is how interleaved steps are noticed.
    for (const std::string& name : CallNames()) {
        if (std::find(watched.begin(), watched.end(), name) == watched.end()) continue;
        if (seen.empty() || seen.back() != name) seen.push_back(name);
    }
    EXPECT_EQ(seen, watched);
    // The alarm and audio steps are checked by their effect, since none of the watched calls
    // belongs to them. Even an empty Trigger posts one report in a delta.
    EXPECT_EQ(TriggerReports().size(), 1u);
    EXPECT_EQ(board.Inputs[0]->AudioName, "Mic");
    EXPECT_FALSE(board.Running);
}

// ---- Temperature ------------------------------------------------------------

struct TemperatureCase {
    // Becomes the last part of the generated test name, so it has to be unique in the table and
    // made of letters, digits or underscores.
    const char* name;
    const char* value;
    int sent;  // the threshold handed to the SDK; -1 = no call
};

void PrintTo(const TemperatureCase& c, std::ostream* os) { *os << c.name; }

class TemperatureTest : public ConfigTest, public ::testing::WithParamInterface<TemperatureCase> {};

// Integers are limited to 0 through 125 before they reach the SDK: -5 is sent as 0 and 200 as 125.
// Text that is no integer, such as "hot" or an empty value, is not taken as 0; it causes no call
// at all.
TEST_P(TemperatureTest, IsClampedAndHandedToTheThreshold) {
    const TemperatureCase& c = GetParam();
    CCorvaneBoard& board = OneBoard();
    const auto before = board.TemperatureThreshold.load();
    Apply(board, std::string("<Device Temperature=\"") + c.value + "\"/>");
    const auto calls = JournalOf("sdvr_enable_temperature_signal");
    // Without a call there is no journal line to inspect, so this branch ends here after checking
    // that the stored threshold is still the one read before Apply.
    if (c.sent < 0) {
        EXPECT_TRUE(calls.empty());
        EXPECT_EQ(board.TemperatureThreshold.load(), before);
        return;
    }
    ASSERT_EQ(calls.size(), 1u);
    // The closing bracket is part of the search text so that the whole number has to match;
    // without it, a search for 70 would also accept 700.
    EXPECT_NE(calls[0].find("threshold_degrees=" + std::to_string(c.sent) + ")"), std::string::npos)
        << calls[0];
    EXPECT_EQ(board.TemperatureThreshold.load(), c.sent);
}

INSTANTIATE_TEST_SUITE_P(Values, TemperatureTest,
                         ::testing::Values(TemperatureCase{"BelowZeroGivesZero", "-5", 0},
                                           TemperatureCase{"AboveLimitGives125", "200", 125},
                                           TemperatureCase{"InRange", "70", 70},
                                           TemperatureCase{"Limit", "125", 125},
                                           TemperatureCase{"Zero", "0", 0},
                                           TemperatureCase{"NotAnInteger", "hot", -1},
                                           TemperatureCase{"Empty", "", -1}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Both checks rely on OneBoard having emptied the journal and the recorder: an element with
// nothing to configure makes no SDK call and posts no event.
TEST_F(ConfigTest, WithoutTemperatureTheThresholdIsLeftAlone) {
    CCorvaneBoard& board = OneBoard();
    Apply(board, "<Device Number=\"1\"/>");
    EXPECT_TRUE(Journal().empty());
    EXPECT_TRUE(recorder.Events().empty());
}

// ---- Alarm inputs and outputs -----------------------------------------------

TEST_F(ConfigTest, TriggerSetsNamesAndPolarities) {
    CCorvaneBoard& board = OneBoard("num_sensors=\"3\" num_relays=\"2\"");
    Apply(board,
          R"(<Device><Trigger>)"
          R"(<Input Number="2" Name="Back door" NormallyClosed="1"/>)"
          R"(<Input Number="0" NormallyClosed="7"/>)"
          R"(<Output Number="1" Name="Siren" NormallyLow="1"/>)"
          R"(<Output Number="0" Name=""/>)"
          R"(</Trigger></Device>)",
          true);
    // A polarity is true for any non-zero integer, here 7.
    EXPECT_TRUE(board.Sensors[0]->NormallyClosed);
    // A missing Name leaves the default, which counts from 1 although Number counts from 0.
    EXPECT_EQ(board.Sensors[0]->Name, "Input 1");
    EXPECT_FALSE(board.Sensors[1]->NormallyClosed);
    EXPECT_EQ(board.Sensors[2]->Name, "Back door");
    EXPECT_TRUE(board.Sensors[2]->NormallyClosed);
    // An empty Name is still a name and replaces the default, unlike a missing attribute.
    EXPECT_EQ(board.Relays[0]->Name, "");
    EXPECT_FALSE(board.Relays[0]->NormallyLow);
    EXPECT_EQ(board.Relays[1]->Name, "Siren");
    EXPECT_TRUE(board.Relays[1]->NormallyLow);

    Apply(board,
          R"(<Device><Trigger><Input Number="2" NormallyClosed="0"/>)"
          R"(<Output Number="1" NormallyLow="no"/></Trigger></Device>)",
          true);
    // The second element carries only a polarity, so 0 clears the flag while the name set by the
    // first Apply stays.
    EXPECT_FALSE(board.Sensors[2]->NormallyClosed);
    EXPECT_EQ(board.Sensors[2]->Name, "Back door");
    EXPECT_TRUE(board.Relays[1]->NormallyLow);  // not an integer: unchanged
}

class TriggerIndexTest : public ConfigTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TriggerIndexTest, OutOfRangeNumberIsIgnoredSilently) {
    CCorvaneBoard& board = OneBoard("num_sensors=\"4\" num_relays=\"4\"");
    // The parameter is the whole attribute text, not just its value, so the empty parameter yields
    // elements with no Number at all.
    const std::string number = GetParam();
    Apply(board,
          "<Device><Trigger><Input " + number +
              " Name=\"X\" NormallyClosed=\"1\"/>"
              "<Output " +
              number + " Name=\"Y\" NormallyLow=\"1\"/></Trigger></Device>",
          true);
    // Looks at every index, because a bad Number could also do harm by being read as some valid
    // one, such as 0 for "one".
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(board.Sensors[i]->NormallyClosed) << i;
        EXPECT_NE(board.Sensors[i]->Name, "X") << i;
        EXPECT_FALSE(board.Relays[i]->NormallyLow) << i;
        EXPECT_NE(board.Relays[i]->Name, "Y") << i;
    }
    // Applied as at start-up, the Trigger posts no alarm report of its own, so any event here
    // would come from the rejected numbers.
    EXPECT_TRUE(recorder.Events().empty());
}

// With four inputs and four outputs, 4 is the first number past the end.
INSTANTIATE_TEST_SUITE_P(Numbers, TriggerIndexTest,
                         ::testing::Values("Number=\"4\"", "Number=\"-1\"", "Number=\"one\"",
                                           "Number=\"\"", ""));

TEST_F(ConfigTest, TriggerInADeltaResendsTheAlarmStates) {
    CCorvaneBoard& board = OneBoard("num_sensors=\"4\"");
    // Bits 0 and 2 are set. The delta then makes input 1 normally closed, which inverts its low
    // bit, so inputs 0, 1 and 2 are in alarm and input 3 is not. The recorder is cleared in
    // between to drop anything posted for the sensor change itself.
    board.OnSensors(0x5);
    recorder.Clear();
    Apply(board, R"(<Device><Trigger><Input Number="1" NormallyClosed="1"/></Trigger></Device>)");
    EXPECT_EQ(TriggerReports(), (std::vector<std::string>{"0=1 1=1 2=1 3=0"}));
    // Polarity is applied when the report is built; the raw sensor bits stay as the SDK delivered
    // them.
    EXPECT_EQ(board.SensorBits.load(), 0x5u);

    // Also when nothing changed.
    recorder.Clear();
    // The presence of the Trigger element causes the report, not a difference in settings. Input 1
    // keeps its polarity from the first delta, hence the same states.
    Apply(board, R"(<Device><Trigger/></Device>)");
    EXPECT_EQ(TriggerReports(), (std::vector<std::string>{"0=1 1=1 2=1 3=0"}));
}

TEST_F(ConfigTest, TriggerAtStartUpSendsNothing) {
    CCorvaneBoard& board = OneBoard("num_sensors=\"4\"");
    Apply(board, R"(<Device><Trigger><Input Number="1" NormallyClosed="1"/></Trigger></Device>)",
          true);
    // The start-up flag holds back only the report; the polarity itself is stored as in a delta.
    EXPECT_TRUE(board.Sensors[1]->NormallyClosed);
    EXPECT_TRUE(recorder.Events().empty());
}

TEST_F(ConfigTest, DeltaWithoutTriggerSendsNoAlarmStates) {
    CCorvaneBoard& board = OneBoard("num_sensors=\"4\"");
    // Triggers is a different element name, so it must not be taken for Trigger.
    Apply(board, R"(<Device><Triggers/><Video/></Device>)");
    EXPECT_TRUE(TriggerReports().empty());
}

// ---- Audio inputs -----------------------------------------------------------

TEST_F(ConfigTest, AudioInputNameAndSchedule) {
    CCorvaneBoard& board = OneBoard("num_cameras=\"4\" num_microphones=\"1\"");
    Apply(board, R"(<Device><Audio><Input Number="0" Name="Mic"/></Audio></Device>)");
    EXPECT_EQ(board.Inputs[0]->AudioName, "Mic");
    EXPECT_EQ(board.Inputs[0]->AudioScheduleElement, nullptr);

    // Only a Schedule: the name stays and the schedule is stored.
    Apply(board, R"(<Device><Audio><Input Number="0"><Schedule><Entry FirstHour="3"/></Schedule>)"
                 R"(</Input></Audio></Device>)");
    EXPECT_EQ(board.Inputs[0]->AudioName, "Mic");
    // Apply parses into a local document that is gone by now, so the schedule must be held as the
    // input's own copy. Storing a pointer into the parsed document would leave it dangling here.
    ASSERT_NE(board.Inputs[0]->AudioScheduleElement, nullptr);
    const TiXmlElement* entry = board.Inputs[0]->AudioScheduleElement->FirstChildElement("Entry");
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->Attribute("FirstHour"), "3");

    // Without a Schedule the stored one stays.
    Apply(board, R"(<Device><Audio><Input Number="0" Name="Mic 2"/></Audio></Device>)");
    EXPECT_EQ(board.Inputs[0]->AudioName, "Mic 2");
    ASSERT_NE(board.Inputs[0]->AudioScheduleElement, nullptr);
    EXPECT_NE(board.Inputs[0]->AudioScheduleElement->FirstChildElement("Entry"), nullptr);
}

TEST_F(ConfigTest, AudioInputsAreIndexedByInputsNotMicrophones) {
    CCorvaneBoard& board = OneBoard("num_cameras=\"4\" num_microphones=\"1\"");
    // Number 3 is valid although the board has one microphone, because the limit is the count of
    // inputs, four. Numbers 4 and -1 fall outside it and must change nothing.
    Apply(board, R"(<Device><Audio><Input Number="3" Name="Far"/><Input Number="4" Name="None"/>)"
                 R"(<Input Number="-1" Name="None"/></Audio></Device>)");
    EXPECT_EQ(board.Inputs[3]->AudioName, "Far");
    for (int i = 0; i < 3; ++i) EXPECT_NE(board.Inputs[i]->AudioName, "None");
}

// ---- Video inputs and outputs -----------------------------------------------

TEST_F(ConfigTest, VideoInputsAndOutputsReachTheirObjects) {
    CCorvaneBoard& board = OneBoard("num_cameras=\"2\"");
    // Outputs[0] is read below, so the test stops here if the board has none.
    ASSERT_GE(board.Outputs.get_count(), 1);
    Apply(board, R"(<Device><Video>)"
                 R"(<Input Number="1" Name="Gate"><Motion EndThreshold="2000"/></Input>)"
                 R"(<Input Number="2" Name="Nobody"/>)"
                 R"(<Output Number="0" Name="Wall"><Tour Count="1" Dwell="2000"/></Output>)"
                 R"(<Output Number="1" Name="Nobody"/>)"
                 R"(</Video></Device>)");
    // Input 0 is not mentioned and keeps its default name, while Number 2 is one past the last of
    // two inputs and reaches nobody.
    EXPECT_EQ(board.Inputs[0]->Name, "Input 1");
    EXPECT_EQ(board.Inputs[1]->Name, "Gate");
    EXPECT_EQ(board.Inputs[1]->EndThreshold, 2000);
    EXPECT_EQ(board.Outputs[0]->Name, "Wall");
    EXPECT_EQ(board.Outputs[0]->Dwell, 2000);
}

TEST_F(ConfigTest, VideoInputsGetTheBoardPictureSize) {
    CCorvaneBoard& board = OneBoard("num_cameras=\"1\"");
    // The mask coordinates and the expected map only fit this picture size, so it is asserted
    // first.
    ASSERT_EQ(board.Width, 704u);
    ASSERT_EQ(board.Height, 576u);
    Apply(board, R"(<Device><Video><Input Number="0"><Mask Left="688" Top="560" Width="16")"
                 R"( Height="16"/></Input></Video></Device>)");
    // Blocks are 16 by 16 pixels: 704/16 gives 44 columns and 576/16 gives 36 rows. Left 688 and
    // Top 560 are column 43 and row 35, counted from 0, so the map has to end in 43 zeros and a
    // single 1.
    const auto maps = JournalOf("sdvr_set_regions_map");
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_NE(maps[0].find("cols=44, rows=36"), std::string::npos) << maps[0];
    // The last block of the last row.
    EXPECT_NE(maps[0].find(std::string(43, '0') + "1\"}"), std::string::npos) << maps[0];
}

// ---- Encoder channels -------------------------------------------------------

TEST_F(ConfigTest, EncoderNumberAndChannelNumberAddressTheInput) {
    CCorvaneBoard& board = OneBoard("num_cameras=\"21\"");
    ASSERT_EQ(board.Inputs.get_count(), 21);
    // An input's index is the encoder number times 16 plus the channel number: encoder 1, channel
    // 2 is input 18. The channel number may exceed 15, so encoder 0, channel 20 is input 20.
    // Channel 21 is past the end, an Encoder without a Number is skipped, and only the first Codec
    // is read.
    Apply(board, R"(<Device><Codec>)"
                 R"(<Encoder Number="1"><Channel Number="2" Sensitivity="3"/></Encoder>)"
                 R"(<Encoder><Channel Number="5" Sensitivity="1"/></Encoder>)"
                 R"(<Other/>)"
                 R"(<Encoder Number="0"><Channel Number="20" Sensitivity="2"/>)"
                 R"(<Channel Number="21" Sensitivity="0"/></Encoder>)"
                 R"(</Codec><Codec><Encoder Number="0"><Channel Number="0" Sensitivity="0"/>)"
                 R"(</Encoder></Codec></Device>)");
    for (int i = 0; i < 21; ++i) {
        // Sensitivity 3 becomes threshold 7 and sensitivity 2 becomes 8, so the scale is inverted.
        // The rest, including inputs 0 and 5 named in the skipped elements, keep the initial 4.
        const int expected = i == 18 ? 7 : i == 20 ? 8 : 4;
        EXPECT_EQ(board.Inputs[i]->MotionThreshold, expected) << "input " << i;
    }
}

TEST_F(ConfigTest, AudioChannelsAreAddressedLikeChannels) {
    CCorvaneBoard& board = OneBoard("num_cameras=\"4\" num_microphones=\"4\"");
    Apply(board, R"(<Device><Codec><Encoder Number="0"><AudioChannel Number="2" Enabled="1"/>)"
                 R"(<AudioChannel Number="4" Enabled="1"/></Encoder></Codec></Device>)");
    // Checks the neighbours too: only input 2 may be switched on, and channel 4 is past the last
    // input.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(board.Inputs[i]->AudioEnabled, i == 2) << i;
}

struct ChangeCase {
    const char* name;
    // A std::string rather than a plain pointer, because the Mask row builds its text at run time.
    std::string channel;  // attributes of the Channel element
    bool stops;
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class ChannelChangeTest : public ConfigTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChannelChangeTest, StopsTheBoardOnlyForChangesOfWhatIsEncoded) {
    const ChangeCase& c = GetParam();
    CCorvaneBoard& board = OneBoard("num_cameras=\"2\"");
    Run(board, true);
    ASSERT_TRUE(board.Running);
    // Drops the calls made while starting the board, so that each encoder call found later was
    // made by Apply.
    sdvr_sim_journal_clear();
    Apply(board, std::string("<Device><Codec><Encoder Number=\"0\"><Channel Number=\"1\" ") +
                     c.channel + "/></Encoder></Codec></Device>");
    EXPECT_EQ(board.Running.load(), !c.stops);
    // Stopping switches every encoder of the board off, last of all.
    const auto names = CallNames();
    if (c.stops) {
        // Both sizes are asserted before indexing from the end, since size() is unsigned and
        // size() - 2 would wrap around on a shorter list. Two cameras mean two switch-off calls,
        // and nothing may follow them.
        ASSERT_GE(names.size(), 2u);
        const auto calls = JournalOf("sdvr_enable_encoder");
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(names[names.size() - 1], "sdvr_enable_encoder");
        EXPECT_EQ(names[names.size() - 2], "sdvr_enable_encoder");
        EXPECT_NE(calls[calls.size() - 1].find("enable=0"), std::string::npos);
        EXPECT_NE(calls[calls.size() - 2].find("enable=0"), std::string::npos);
    } else {
        EXPECT_TRUE(JournalOf("sdvr_enable_encoder").empty());
    }
}

// Standard appears twice because the value counts, not the attribute: 5 is already in force and
// leaves the board running, while 0 is a real change. Frame rate, quality, sensitivity and mask
// are applied without a stop.
INSTANTIATE_TEST_SUITE_P(
    Attributes, ChannelChangeTest,
    ::testing::Values(ChangeCase{"Enabled", "Enabled=\"1\"", true},
                      ChangeCase{"Width", "Width=\"352\"", true},
                      ChangeCase{"StandardToJpeg", "Standard=\"0\"", true},
                      ChangeCase{"StandardUnchanged", "Standard=\"5\"", false},
                      ChangeCase{"Framerate", "Framerate=\"10\"", false},
                      ChangeCase{"Quality", "Quality=\"5\"", false},
                      ChangeCase{"Sensitivity", "Sensitivity=\"3\"", false},
                      ChangeCase{"Mask", "Mask=\"" + std::string(288, '_') + "\"", false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ConfigTest, OneChangedChannelAmongSeveralStopsTheBoard) {
    CCorvaneBoard& board = OneBoard("num_cameras=\"3\"");
    Run(board, true);
    // The channel that needs the stop comes first and a harmless one follows, so the outcome has
    // to be gathered over all channels; keeping only the last result would leave the board
    // running.
    Apply(board, R"(<Device><Codec><Encoder Number="0"><Channel Number="0" Enabled="0"/>)"
                 R"(<Channel Number="1" Framerate="5"/></Encoder></Codec></Device>)");
    EXPECT_FALSE(board.Running);
    EXPECT_FALSE(board.Inputs[0]->VideoEnabled);
}

TEST_F(ConfigTest, ChangeAddressingNoInputDoesNotStopTheBoard) {
    CCorvaneBoard& board = OneBoard("num_cameras=\"2\"");
    Run(board, true);
    // Both changes would stop the board if they reached an input. Channel 2 is past the two
    // inputs, and the second Encoder has no Number, so neither may count as a change.
    Apply(board, R"(<Device><Codec><Encoder Number="0"><Channel Number="2" Enabled="1"/>)"
                 R"(</Encoder><Encoder><Channel Number="0" Width="352"/></Encoder></Codec>)"
                 R"(</Device>)");
    EXPECT_TRUE(board.Running);
}

}  // namespace
