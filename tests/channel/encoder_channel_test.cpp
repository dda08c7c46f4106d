// Encoder channels: first creation from the board entry, re-creation across
// kinds, the Channel and AudioChannel settings, and every SDK failure path.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>
#include <vector>

#include "channel/corvane_input.h"
#include "channel/encoder_channel.h"
#include "channel_fixture.h"

namespace corvane_test {
namespace {

constexpr std::uint32_t W = 704;  // the default board picture (4CIF PAL)
constexpr std::uint32_t H = 576;

class EncoderChannelTest : public ChannelTest {};

// First creation on an H.264 board reads frame rate, decimation and enc_mode
// from the entry; the quality field follows FirmwareLevel.
TEST_F(EncoderChannelTest, FirstCreationTakesTheBoardEntry) {
    const TiXmlElement& entry =
        Element(R"(<Device idx="0" frame_rate="15" res_decimation="2" enc_mode="13"/>)");
    // The quality is level 8 on the scale of each FirmwareLevel: 8 x 10 = 80 at level 0, 8 x 5 =
    // 40 at level 1, and the values 20 and 41 at levels 2 and 3.
    const struct {
        std::uint32_t level;
        std::uint32_t quality;
    } cases[] = {{2, 20}, {3, 41}, {1, 40}, {0, 80}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        // The input is destroyed at the end of each pass, which frees camera 0 for the next one.
        auto input = MakeInput(c.level, false, &entry);
        ASSERT_NE(input->ChannelHandle, 0u);
        const EncoderParams p = Params(*input);
        EXPECT_EQ(p.frame_rate, 15);
        EXPECT_EQ(p.res_decimation, 2);
        EXPECT_EQ(H264Frame(p), 15u);
        EXPECT_EQ(H264Quality(p), c.quality);
        // Mode 3 is the one in which a later Quality setting takes effect;
        // H264QualityOnlyInConstantQualityMode shows that mode 1 ignores it.
        EXPECT_EQ(H264Mode(p), 3u);
        // The input keeps the whole number, but the field in the H.264 word has three bits, so 13
        // arrives there as 13 & 7 = 5.
        EXPECT_EQ(input->EncMode, 13);
        EXPECT_EQ(H264EncMode(p), 13u & 7u);
        // Bits the module does not name keep the SDK's values (group of 30).
        EXPECT_EQ((p.codec.h264 >> 16) & 0x1FF, 30u);
    }
}

// With no entry to read, the rate stays at the SDK's 25 and the decimation at 1. The quality does
// not depend on the entry: it is still level 8, which is 41 at FirmwareLevel 3.
TEST_F(EncoderChannelTest, FirstCreationWithoutEntryKeepsTheSdkRateAndPicture) {
    auto input = MakeInput(3, false, nullptr);
    const EncoderParams p = Params(*input);
    EXPECT_EQ(p.frame_rate, 25);
    EXPECT_EQ(p.res_decimation, 1);
    EXPECT_EQ(H264Frame(p), 25u);
    EXPECT_EQ(H264Quality(p), 41u);
}

TEST_F(EncoderChannelTest, Mpeg4FirstCreationUsesQuality80) {
    const TiXmlElement& entry = Element(R"(<Device idx="0" frame_rate="12"/>)");
    auto input = MakeInput(3, true, &entry);
    const auto create = JournalOf("sdvr_create_chan");
    ASSERT_EQ(create.size(), 1u);
    // The journal tells the kinds apart by video_format: 3 here for MPEG-4, 1 for H.264 and 2 for
    // JPEG in the tests below.
    EXPECT_NE(create[0].find("video_format=3"), std::string::npos) << create[0];
    const EncoderParams p = Params(*input);
    EXPECT_EQ(p.codec.mpeg4.rate_control, 0);
    EXPECT_EQ(p.codec.mpeg4.frame_rate, 12);
    // The same FirmwareLevel 3 gives 41 on an H.264 channel, so this value does not come from that
    // H.264 scale.
    EXPECT_EQ(p.codec.mpeg4.quality, 80);
}

// H.264 -> JPEG carries frame rate, decimation and the H.264 quality value;
// JPEG -> H.264 sets quality level 8 again; the motion threshold and the
// channel number stay, the handle changes.
TEST_F(EncoderChannelTest, RecreationAcrossKindsCarriesTheSettings) {
    const TiXmlElement& entry = Element(R"(<Device idx="0" frame_rate="15" res_decimation="4"/>)");
    auto input = MakeInput(2, false, &entry, 1);
    // Moves quality and threshold away from their defaults, so that values carried over can be
    // told from values set afresh. Sensitivity 7 gives threshold 10 - 7 = 3.
    ApplyChannel(*input, Element(R"(<Channel Quality="3" Sensitivity="7"/>)"), W, H);
    // Kept to show that the re-creation yields a different handle and that the old one is no
    // longer valid.
    const sdvr_chan_handle_t h264 = input->ChannelHandle;
    ASSERT_EQ(H264Quality(Params(*input)), 6u);

    EXPECT_TRUE(ApplyChannel(*input, Element(R"(<Channel Standard="0"/>)"), W, H));
    ASSERT_NE(input->ChannelHandle, 0u);
    EXPECT_NE(input->ChannelHandle, h264);
    EXPECT_TRUE(input->JpegMode);
    EXPECT_EQ(sdvr_get_chan_num(input->ChannelHandle), 1u);
    EXPECT_EQ(sdvr_get_board_index(h264), SDVR_INVALID_BOARD_INDEX);
    EncoderParams p = Params(*input);
    EXPECT_EQ(p.frame_rate, 15);
    EXPECT_EQ(p.res_decimation, 4);
    // The raw H.264 value 6 is carried without conversion to the JPEG scale, where level 1 alone
    // is already 9.
    EXPECT_EQ(p.jpeg_quality, 6);
    EXPECT_EQ(input->MotionThreshold, 3);
    const auto motion = JournalOf("sdvr_enable_motion_detection");
    // The last entry is the one that counts: the journal also holds the enable of the first
    // creation and the disable from taking the old channel down.
    EXPECT_NE(motion.back().find("enable=1, threshold=3) = 0"), std::string::npos) << motion.back();

    EXPECT_TRUE(ApplyChannel(*input, Element(R"(<Channel Standard="5"/>)"), W, H));
    EXPECT_FALSE(input->JpegMode);
    p = Params(*input);
    EXPECT_EQ(p.frame_rate, 15);
    EXPECT_EQ(p.res_decimation, 4);
    // The way back does not carry the quality: the JPEG value 6 is dropped and the creation
    // default applies.
    EXPECT_EQ(H264Quality(p), 20u);  // level 8 at FirmwareLevel 2
    EXPECT_TRUE(input->MotionMask.empty());
}

TEST_F(EncoderChannelTest, JpegWithoutCarriedQualityGets79) {
    auto input = MakeInput();
    // The old channel's record cannot be read: nothing is carried.
    ASSERT_EQ(sdvr_sim_fail_call("sdvr_get_video_encoder_channel_params", 0, SDVR_ERR_BUSY, 1),
              SDVR_ERR_NONE);
    EXPECT_TRUE(ApplyChannel(*input, Element(R"(<Channel Standard="0"/>)"), W, H));
    // The failed read is not reported under this text; its only trace here is the default quality
    // below.
    EXPECT_FALSE(Logged("board 0 get channel 0 parameters error " + Text(SDVR_ERR_BUSY)));
    // 79 fits level 8 on the JPEG scale of QualityPerKind, ten times the level less one.
    EXPECT_EQ(Params(*input).jpeg_quality, 79);
}

TEST_F(EncoderChannelTest, QualityPerKind) {
    // JPEG stores ten times the level less one (10 gives 99, 1 gives 9) and MPEG-4 ten times the
    // level (3 gives 30). H.264 goes through the FirmwareLevel 3 scale, where levels outside 0 to
    // 10 are clamped: 12 gives 46 like 10, and -3 gives 30 like 0.
    const struct {
        bool mpeg4;
        const char* standard;  // "0" makes the channel JPEG first
        int quality;
        std::uint32_t expected;
    } cases[] = {
        {false, "0", 10, 99}, {true, "4", 10, 100}, {false, "5", 10, 46}, {false, "5", 12, 46},
        {false, "5", -3, 30}, {false, "5", 5, 35},  {true, "4", 3, 30},   {false, "0", 1, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.standard) + " " + std::to_string(c.quality));
        auto input = MakeInput(3, c.mpeg4);
        // The result is ignored because it differs by case: "0" re-creates the channel as JPEG,
        // while "4" and "5" leave the board's kind in place.
        ApplyChannel(*input, Element(std::string("<Channel Standard=\"") + c.standard + "\"/>"), W,
                     H);
        EXPECT_FALSE(ApplyChannel(
            *input, Element("<Channel Quality=\"" + std::to_string(c.quality) + "\"/>"), W, H));
        const EncoderParams p = Params(*input);
        // Each kind keeps its quality in a field of its own, so the field to read follows the
        // channel's present kind. JpegMode is tested first because a JPEG channel can belong to
        // either type of board.
        const std::uint32_t got = input->JpegMode ? p.jpeg_quality
                                  : c.mpeg4       ? p.codec.mpeg4.quality
                                                  : H264Quality(p);
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(EncoderChannelTest, H264QualityOnlyInConstantQualityMode) {
    auto input = MakeInput(3);
    EncoderParams p = Params(*input);
    // Replaces only the mode bits and leaves the rest of the word alone. The record is written
    // straight through the SDK, so the module meets a mode it did not set itself.
    p.codec.h264 = (p.codec.h264 & ~SDVR_H264_MODE_MASK) | (1u << SDVR_H264_MODE_SHIFT);
    ASSERT_EQ(sdvr_set_video_encoder_channel_params(input->ChannelHandle, 0, &p), SDVR_ERR_NONE);
    ApplyChannel(*input, Element(R"(<Channel Quality="2"/>)"), W, H);
    // Still the 41 from creation: Quality="2" is skipped in this mode.
    EXPECT_EQ(H264Quality(Params(*input)), 41u);
}

// The rate is stored twice, once in the common record and once in the codec's own part, and both
// copies must agree after a change. The two inputs use cameras 0 and 1, so both channels can exist
// on board 0 at once.
TEST_F(EncoderChannelTest, FramerateGoesToEveryCopyOfItsKind) {
    auto h264 = MakeInput(3, false, nullptr, 0);
    auto mpeg4 = MakeInput(3, true, nullptr, 1);
    // Bit 7 of the H.264 word's low byte is kept.
    EncoderParams p = Params(*h264);
    p.codec.h264 |= 0x80u;
    ASSERT_EQ(sdvr_set_video_encoder_channel_params(h264->ChannelHandle, 0, &p), SDVR_ERR_NONE);
    for (auto* input : {h264.get(), mpeg4.get()})
        EXPECT_FALSE(ApplyChannel(*input, Element(R"(<Channel Framerate="10"/>)"), W, H));
    p = Params(*h264);
    EXPECT_EQ(p.frame_rate, 10);
    // The rate takes only the low seven bits, so the byte must read 0x80 | 10 = 0x8A. Writing the
    // whole byte would clear bit 7.
    EXPECT_EQ(p.codec.h264 & 0xFFu, 0x80u | 10u);
    p = Params(*mpeg4);
    EXPECT_EQ(p.frame_rate, 10);
    EXPECT_EQ(p.codec.mpeg4.frame_rate, 10);
}

// Decimation follows the ratio to the 704 x 576 picture: 176 is a quarter of the width and gives
// 4, 352 is half and gives 2. Height matters in the full-width case, where 288 gives 12; beside
// Width="176" it has no effect, and a value that is not a number counts as absent.
TEST_F(EncoderChannelTest, WidthSelectsDecimation) {
    const struct {
        const char* attributes;
        std::uint8_t decimation;
    } cases[] = {
        {R"(Width="176" Height="576")", 4},
        {R"(Width="176")", 4},
        {R"(Width="352")", 2},
        {R"(Width="704" Height="288")", 12},
        {R"(Width="704")", 1},
        {R"(Width="704" Height="x")", 1},
    };
    auto input = MakeInput();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        // True in every case, even where the decimation stays the same, as from the first case to
        // the second: giving a usable Width is enough to report a change.
        EXPECT_TRUE(
            ApplyChannel(*input, Element(std::string("<Channel ") + c.attributes + "/>"), W, H));
        EXPECT_EQ(Params(*input).res_decimation, c.decimation);
    }
}

// The threshold is 10 less the sensitivity, cut to eight bits and not clamped: 6 gives 4, while 12
// gives -2, stored as 254. Detection stays enabled even at threshold 0.
TEST_F(EncoderChannelTest, SensitivityToThreshold) {
    const struct {
        int sensitivity;
        std::uint8_t threshold;
    } cases[] = {{10, 0}, {0, 10}, {12, 254}, {6, 4}};
    auto input = MakeInput();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sensitivity);
        EXPECT_FALSE(ApplyChannel(*input,
                                  Element("<Channel Sensitivity=\"" +
                                          std::to_string(c.sensitivity) + "\"/>"),
                                  W, H));
        EXPECT_EQ(input->MotionThreshold, c.threshold);
        const auto motion = JournalOf("sdvr_enable_motion_detection");
        EXPECT_NE(motion.back().find("enable=1, threshold=" + std::to_string(c.threshold) +
                                     ") = 0"),
                  std::string::npos);
    }
}

TEST_F(EncoderChannelTest, ChangedFlag) {
    // All cases run on one input, so their order matters. Standard="5" counts as no change only
    // while the channel is still H.264, so the switch to JPEG has to come after it.
    const struct {
        const char* element;
        bool changed;
    } cases[] = {
        {"<Channel/>", false},
        {R"(<Channel Enabled="0"/>)", true},
        {R"(<Channel Enabled="1"/>)", true},
        {R"(<Channel Standard="5"/>)", false},  // already H.264: nothing re-created
        {R"(<Channel Standard="4"/>)", false},  // any non-zero is the board's kind
        {R"(<Channel Framerate="12" Quality="4" Sensitivity="5"/>)", false},
        {R"(<Channel Width="352"/>)", true},
        {R"(<Channel Standard="0"/>)", true},
        {R"(<Channel Enabled="x"/>)", false},
    };
    auto input = MakeInput();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        EXPECT_EQ(ApplyChannel(*input, Element(c.element), W, H), c.changed);
    }
    // The second case switched video off and the third switched it on again; the unreadable "x" at
    // the end left it alone.
    EXPECT_TRUE(input->VideoEnabled);
    EXPECT_TRUE(input->JpegMode);
}

TEST_F(EncoderChannelTest, UnreadableParametersSkipTheEncoderSettingsOnly) {
    auto input = MakeInput();
    // Must follow MakeInput, whose own parameter read would otherwise take the fault.
    ASSERT_EQ(sdvr_sim_fail_call("sdvr_get_video_encoder_channel_params", 0, SDVR_ERR_FAILURE, 1),
              SDVR_ERR_NONE);
    sdvr_sim_journal_clear();
    // Width alone would return true. Here the record cannot be read, so the decimation is not
    // applied and no change is reported, yet Sensitivity still takes effect: 10 - 8 = 2.
    EXPECT_FALSE(ApplyChannel(*input, Element(R"(<Channel Width="352" Sensitivity="8"/>)"), W, H));
    EXPECT_FALSE(Logged("board 0 get channel 0 parameters error " + Text(SDVR_ERR_FAILURE)));
    EXPECT_EQ(JournalOf("sdvr_set_video_encoder_channel_params").size(), 0u);
    EXPECT_EQ(input->MotionThreshold, 2);
}

TEST_F(EncoderChannelTest, MotionDetectionIsOnAlsoWhenParametersCannotBeRead) {
    // Set before MakeInput this time, so that it hits the read made during creation. A record that
    // could not be read is not written back either, which the empty list of set calls shows.
    ASSERT_EQ(sdvr_sim_fail_call("sdvr_get_video_encoder_channel_params", 0, SDVR_ERR_FAILURE, 1),
              SDVR_ERR_NONE);
    auto input = MakeInput();
    ASSERT_NE(input->ChannelHandle, 0u);
    EXPECT_EQ(JournalOf("sdvr_set_video_encoder_channel_params").size(), 0u);
    std::uint8_t threshold = 0;
    MotionQuery query{};
    // The SDK writes the threshold through this pointer, so the variable has to outlive the query.
    // Asking the SDK shows the state of the channel itself, not the input's own copy.
    query.threshold = &threshold;
    ASSERT_EQ(sdvr_get_motion_detection(input->ChannelHandle, &query), SDVR_ERR_NONE);
    EXPECT_EQ(query.enabled, 1u);
    EXPECT_EQ(threshold, 4);
}

TEST_F(EncoderChannelTest, AudioChannelRecreatesOnlyOnAChange) {
    auto input = MakeInput();
    const sdvr_chan_handle_t first = input->ChannelHandle;
    // Neither element changes anything: audio is already off, and "yes" is not a number.
    // Re-creating would interrupt the channel for nothing, so the handle must stay the same.
    ApplyAudioChannel(*input, Element(R"(<AudioChannel Enabled="0"/>)"));
    ApplyAudioChannel(*input, Element(R"(<AudioChannel Enabled="yes"/>)"));
    EXPECT_EQ(input->ChannelHandle, first);
    // Any non-zero number switches audio on, not just 1.
    ApplyAudioChannel(*input, Element(R"(<AudioChannel Enabled="2"/>)"));
    EXPECT_TRUE(input->AudioEnabled);
    EXPECT_NE(input->ChannelHandle, first);
    const auto create = JournalOf("sdvr_create_chan");
    ASSERT_EQ(create.size(), 2u);
    // Index 1 is the re-creation; index 0 is the constructor's. The video kind stays H.264 and
    // only the audio format changes.
    EXPECT_NE(create[1].find("video_format=1, audio_format=1"), std::string::npos) << create[1];
}

// Every SDK failure of a creation is logged and leaves the state stated.
TEST_F(EncoderChannelTest, CreationFailuresAreLogged) {
    // Only a failed sdvr_create_chan leaves the input without a handle. When a later step fails,
    // the channel stays and the failure is just logged.
    const struct {
        const char* call;
        const char* message;
        bool hasHandle;
    } cases[] = {
        {"sdvr_create_chan", "board 0 create channel 0 error ", false},
        {"sdvr_set_video_encoder_channel_params", "board 0 set channel 0 parameters error ", true},
        {"sdvr_enable_motion_detection", "board 0 enable motion channel 0 error ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // Forgets the lines of earlier passes, so a match can only come from this creation.
        recorder.Clear();
        ASSERT_EQ(sdvr_sim_fail_call(c.call, 0, SDVR_ERR_TIMEOUT, 1), SDVR_ERR_NONE);
        auto input = MakeInput();
        EXPECT_TRUE(Logged(c.message + Text(SDVR_ERR_TIMEOUT)));
        EXPECT_EQ(input->ChannelHandle != 0, c.hasHandle);
        // Runs while the input is still alive, so no leftover fault can reach its teardown, which
        // also calls sdvr_enable_motion_detection.
        sdvr_sim_clear_faults();
    }
}

TEST_F(EncoderChannelTest, FailedRecreationLeavesNoHandleAndALaterChangeRecovers) {
    auto input = MakeInput(3, false, nullptr, 2);
    ASSERT_EQ(sdvr_sim_fail_call("sdvr_create_chan", 0, SDVR_ERR_NO_MEMORY, 1), SDVR_ERR_NONE);
    // Reported as a change although the creation failed, because the old channel is already gone
    // by then.
    EXPECT_TRUE(ApplyChannel(*input, Element(R"(<Channel Standard="0"/>)"), W, H));
    EXPECT_TRUE(Logged("board 0 create channel 2 error " + Text(SDVR_ERR_NO_MEMORY)));
    EXPECT_EQ(input->ChannelHandle, 0u);
    // The kind changes only once a channel of the new kind exists.
    EXPECT_FALSE(input->JpegMode);
    EXPECT_EQ(JournalOf("sdvr_destroy_chan").size(), 1u);
    // The next change creates the channel again at its own place.
    ApplyAudioChannel(*input, Element(R"(<AudioChannel Enabled="1"/>)"));
    ASSERT_NE(input->ChannelHandle, 0u);
    EXPECT_EQ(sdvr_get_chan_num(input->ChannelHandle), 2u);
    EXPECT_TRUE(input->AudioEnabled);
}

// A re-creation reads the old channel first, takes it down, then sets up
// the new one; the settings of the element follow on the new channel.
TEST_F(EncoderChannelTest, RecreationStepsInOrder) {
    auto input = MakeInput();
    sdvr_sim_journal_clear();
    EXPECT_TRUE(ApplyChannel(*input, Element(R"(<Channel Standard="0"/>)"), W, H));
    // Both reads of the old channel come before sdvr_destroy_chan, because its handle is invalid
    // afterwards. The first get and set pair after sdvr_create_chan belongs to the creation; the
    // pair at the end is ApplyChannel's own settings step, which runs even though the element
    // holds only Standard.
    EXPECT_EQ(CallNames({"sdvr_get_board_index", "sdvr_get_chan_num"}),
              (std::vector<std::string>{"sdvr_get_video_encoder_channel_params",
                                        "sdvr_get_motion_detection", "sdvr_enable_motion_detection",
                                        "sdvr_enable_encoder", "sdvr_destroy_chan",
                                        "sdvr_create_chan", "sdvr_get_video_encoder_channel_params",
                                        "sdvr_set_video_encoder_channel_params",
                                        "sdvr_enable_motion_detection",
                                        "sdvr_get_video_encoder_channel_params",
                                        "sdvr_set_video_encoder_channel_params"}));
    const auto create = JournalOf("sdvr_create_chan");
    ASSERT_EQ(create.size(), 1u);
    EXPECT_NE(create[0].find("video_format=2, audio_format=0"), std::string::npos) << create[0];
}

// Without a handle (the creation failed) the SDK knows no place for the
// channel, and would answer board and channel 255; the log lines name the
// input's own board index and camera number instead.
TEST_F(EncoderChannelTest, LogLinesOfAnInputWithoutHandleNameItsOwnPlace) {
    ASSERT_EQ(sdvr_sim_fail_call("sdvr_create_chan", 0, SDVR_ERR_FAILURE, 1), SDVR_ERR_NONE);
    auto input = MakeInput(3, false, nullptr, 2);
    ASSERT_EQ(input->ChannelHandle, 0u);
    // Removes the line about the failed creation, so the count below covers ApplyChannel alone.
    recorder.Clear();
    EXPECT_FALSE(ApplyChannel(*input, Element(R"(<Channel Sensitivity="5"/>)"), W, H));
    const auto logs = recorder.LogTexts();
    // A single line: the encoder settings add none on an input without a handle, and only the
    // motion call is reported.
    ASSERT_EQ(logs.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The error text that follows is left open.
    EXPECT_EQ(logs[0].rfind("board 0 enable motion channel 2 error ", 0), 0u) << logs[0];
    // Still the default, not 10 - 5 = 5, because a threshold is stored only after the SDK has
    // accepted it.
    EXPECT_EQ(input->MotionThreshold, 4);
}

TEST_F(EncoderChannelTest, RecreationKeepsTheOldThresholdWhenItCannotBeRead) {
    auto input = MakeInput();
    ApplyChannel(*input, Element(R"(<Channel Sensitivity="3"/>)"), W, H);
    // Set after the Sensitivity change, so the failing read is the one the re-creation makes of
    // the old channel.
    ASSERT_EQ(sdvr_sim_fail_call("sdvr_get_motion_detection", 0, SDVR_ERR_BUSY, 1), SDVR_ERR_NONE);
    ApplyChannel(*input, Element(R"(<Channel Standard="0"/>)"), W, H);
    EXPECT_FALSE(Logged("board 0 get motion channel 0 error " + Text(SDVR_ERR_BUSY)));
    // The 7 from Sensitivity="3" survives in the input itself and is used for the new channel
    // instead of the default 4.
    EXPECT_EQ(input->MotionThreshold, 7);
    EXPECT_NE(JournalOf("sdvr_enable_motion_detection").back().find("enable=1, threshold=7"),
              std::string::npos);
}

TEST_F(EncoderChannelTest, SettingFailuresAreLoggedAndChangeNothing) {
    auto input = MakeInput();
    // Both faults come after MakeInput, because creation makes both of these calls and would use
    // them up.
    ASSERT_EQ(sdvr_sim_fail_call("sdvr_set_video_encoder_channel_params", 0, SDVR_ERR_FAILURE, 1),
              SDVR_ERR_NONE);
    ASSERT_EQ(sdvr_sim_fail_call("sdvr_enable_motion_detection", 0, SDVR_ERR_FAILURE, 1),
              SDVR_ERR_NONE);
    // The failed parameter write does not stop the sensitivity step, so one call has to log both
    // errors.
    ApplyChannel(*input, Element(R"(<Channel Framerate="5" Sensitivity="9"/>)"), W, H);
    const std::string error = " error " + Text(SDVR_ERR_FAILURE);
    EXPECT_TRUE(Logged("board 0 set channel 0 parameters" + error));
    EXPECT_TRUE(Logged("board 0 enable motion channel 0" + error));
    EXPECT_EQ(Params(*input).frame_rate, 25);
    // Sensitivity 9 would have given 1. Keeping 4 means the input still agrees with the threshold
    // the SDK last accepted.
    EXPECT_EQ(input->MotionThreshold, 4);
}

}  // namespace
}  // namespace corvane_test
