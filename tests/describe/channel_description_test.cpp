// The describers of one input: video and audio inputs, Channel and
// AudioChannel, with what they read back from the SDK.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <memory>
#include <string>
#include <vector>

#include "channel/encoder_channel.h"
#include "channel/input_description.h"
#include "channel/motion_mask.h"
#include "describe_fixture.h"

namespace corvane_test {
namespace {

using Names = std::vector<std::string>;

// Each test changes an input of a running four-camera board, or the SDK's state behind it, and
// then compares the element that a describer builds. Attribute and child names are compared as
// whole lists, so their order and the absence of others are checked too.
class ChannelDescriptionTest : public DescribeTest {
protected:
    void SetUp() override {
        DescribeTest::SetUp();
        // The pointer refers to the board that OneBoard returns by reference; this class does not
        // own it.
        board_ = &OneBoard("num_cameras=\"4\" num_microphones=\"4\"");
        recorder.Clear();  // what the board logged while it came up
        // The sizes, mask lengths and pitches expected below are worked out for this picture. A
        // failed ASSERT in SetUp keeps the test body from running.
        ASSERT_EQ(board_->Width, 704u);
        ASSERT_EQ(board_->Height, 576u);
    }
    CCorvaneInput& Input(int i) { return *board_->Inputs[i]; }
    std::unique_ptr<TiXmlElement> Channel(int i, std::uint32_t device = 1) {
        return DescribeChannel(Input(i), device, board_->Width, board_->Height);
    }

    CCorvaneBoard* board_ = nullptr;
};

TEST_F(ChannelDescriptionTest, ChannelOfAFullSizeH264Channel) {
    std::unique_ptr<TiXmlElement> channel = Channel(2, 2);
    EXPECT_EQ(AttributeNames(*channel),
              (Names{"Number", "Enabled", "Standard", "Framerate", "Width", "Height", "Quality",
                     "Sensitivity", "Mask", "MaskWidth", "MaskHeight", "MaskPitch", "ID"}));
    const EncoderParams p = Params(Input(2));
    EXPECT_EQ(Attr(*channel, "Number"), "2");
    EXPECT_EQ(Attr(*channel, "Enabled"), Input(2).VideoEnabled ? "1" : "0");
    EXPECT_EQ(Attr(*channel, "Standard"), "5");
    EXPECT_EQ(Attr(*channel, "Framerate"), std::to_string(p.frame_rate));
    EXPECT_EQ(Attr(*channel, "Width"), "704");
    EXPECT_EQ(Attr(*channel, "Height"), "576");
    // The codec word packs several fields. The quality bits are masked out and shifted down before
    // the conversion to the reported scale.
    const auto quality = static_cast<std::uint8_t>((p.codec.h264 & SDVR_H264_QUALITY_MASK) >>
                                                   SDVR_H264_QUALITY_SHIFT);
    EXPECT_EQ(Attr(*channel, "Quality"), std::to_string(QualityFromSdk(Input(2), quality)));
    // The two scales run in opposite directions: a threshold of 3 is reported as sensitivity 7.
    EXPECT_EQ(Attr(*channel, "Sensitivity"), std::to_string(10 - Input(2).MotionThreshold));
    // The device number sits in the second lowest byte and the channel number in the lowest, so
    // device 2 with channel 2 ends in 0202.
    EXPECT_EQ(Attr(*channel, "ID"), "2556418");  // 0x270202
}

// Without a mask the channel reports (and the input keeps) the mask that
// watches every block; the length is rounded up so that the last byte is
// covered and the text passes the length rule when it comes back.
TEST_F(ChannelDescriptionTest, DefaultMaskCoversThePicture) {
    // One bit stands for a 16 x 16 block, and a row is filled up to whole bytes. For 704 x 576 the
    // 44 columns take 6 bytes, times 36 rows is 216 bytes, and at 6 bits a character that is 288
    // characters. For 800 x 600 the 50 columns take 7 bytes, times 37 full rows is 259 bytes, or
    // 345.3 characters, rounded up to 346.
    const struct {
        std::uint32_t width, height;
        size_t characters;
        int pitch;
    } cases[] = {{704, 576, 288, 6}, {704, 480, 240, 6}, {800, 600, 346, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        // The describer stores the default mask in the input. Without this clear the second case
        // would report the 288 characters left by the first.
        Input(0).MotionMask.clear();
        std::unique_ptr<TiXmlElement> channel = DescribeChannel(Input(0), 1, c.width, c.height);
        EXPECT_EQ(Attr(*channel, "Mask"), std::string(c.characters, '_'));
        EXPECT_EQ(Attr(*channel, "MaskWidth"), "16");
        EXPECT_EQ(Attr(*channel, "MaskHeight"), "16");
        EXPECT_EQ(Attr(*channel, "MaskPitch"), std::to_string(c.pitch));
        EXPECT_EQ(Input(0).MotionMask, std::string(c.characters, '_'));
        const MaskGeometry g = MaskGeometry::Of(c.width, c.height);
        // Integer division makes this work for a rounded length: 346 * 3 / 4 is 259, while 345
        // characters would give only 258 bytes.
        EXPECT_EQ(c.characters * 3 / 4, g.MaskBytes());  // the length rule
        for (std::uint8_t byte : DecodeMotionMask(Input(0).MotionMask, g.MaskBytes()))
            ASSERT_EQ(byte, 0xFF);
    }
}

TEST_F(ChannelDescriptionTest, AMaskOfTheInputIsReportedAsItStands) {
    // The text is far shorter than a mask for this picture, which shows that describing neither
    // checks nor replaces a mask that is not empty.
    Input(1).MotionMask = "!!!!";
    EXPECT_EQ(Attr(*Channel(1), "Mask"), "!!!!");
    EXPECT_EQ(Input(1).MotionMask, "!!!!");
}

// The mask block shrinks with the picture, so the number of blocks stays the same: 704 / 16, 352 /
// 8 and 176 / 4 are all 44 columns. Decimation 12 halves the height alone, which gives blocks of
// 16 x 8. The pitch therefore stays at 6 bytes.
TEST_F(ChannelDescriptionTest, DecimationGivesSizeAndMaskBlock) {
    const struct {
        std::uint8_t decimation;
        const char *width, *height, *blockWidth, *blockHeight;
    } cases[] = {
        {1, "704", "576", "16", "16"},
        {2, "352", "288", "8", "8"},
        {4, "176", "144", "4", "4"},
        {12, "704", "288", "16", "8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.decimation));
        // The parameters are read, changed in one field and written back, so that the rest of the
        // channel's setup stays as it was.
        EncoderParams p = Params(Input(0));
        p.res_decimation = c.decimation;
        SetParams(Input(0), p);
        std::unique_ptr<TiXmlElement> channel = Channel(0);
        EXPECT_EQ(Attr(*channel, "Width"), c.width);
        EXPECT_EQ(Attr(*channel, "Height"), c.height);
        EXPECT_EQ(Attr(*channel, "MaskWidth"), c.blockWidth);
        EXPECT_EQ(Attr(*channel, "MaskHeight"), c.blockHeight);
        EXPECT_EQ(Attr(*channel, "MaskPitch"), "6");  // of the full picture
    }
}

TEST_F(ChannelDescriptionTest, H264QualityOnlyInConstantQualityMode) {
    EncoderParams p = Params(Input(0));
    // Both fields are cleared before the new bits are set, because the old mode and quality would
    // otherwise mix into them.
    p.codec.h264 = (p.codec.h264 & ~(SDVR_H264_MODE_MASK | SDVR_H264_QUALITY_MASK)) |
                   (3u << SDVR_H264_MODE_SHIFT) | (40u << SDVR_H264_QUALITY_SHIFT);
    SetParams(Input(0), p);
    EXPECT_EQ(Attr(*Channel(0), "Quality"), std::to_string(QualityFromSdk(Input(0), 40)));

    // Only the mode changes here. The quality of 40 is still in the word, so its absence from the
    // element is due to the mode alone.
    p.codec.h264 = (p.codec.h264 & ~SDVR_H264_MODE_MASK) | (1u << SDVR_H264_MODE_SHIFT);
    SetParams(Input(0), p);
    std::unique_ptr<TiXmlElement> channel = Channel(0);
    EXPECT_EQ(channel->Attribute("Quality"), nullptr);
    // Sensitivity comes after Quality in the element; its presence shows that the describer
    // skipped one attribute and did not stop there.
    EXPECT_NE(channel->Attribute("Sensitivity"), nullptr);
}

// JPEG mode takes precedence over the board's codec: with either setting of Mpeg4Enabled the
// standard is 0 and the quality comes from jpeg_quality.
TEST_F(ChannelDescriptionTest, JpegChannelReportsStandardZeroAndItsQualityWord) {
    for (bool mpeg4 : {false, true}) {
        SCOPED_TRACE(mpeg4 ? "MPEG-4 board" : "H.264 board");
        Input(0).Mpeg4Enabled = mpeg4;
        CreateChannel(Input(0), board_->BoardIndex, 0, true, false, nullptr);
        ASSERT_TRUE(Input(0).JpegMode);
        EncoderParams p = Params(Input(0));
        p.jpeg_quality = 69;
        SetParams(Input(0), p);
        std::unique_ptr<TiXmlElement> channel = Channel(0);
        EXPECT_EQ(Attr(*channel, "Standard"), "0");
        EXPECT_EQ(Attr(*channel, "Quality"), "7");  // (69 + 1) / 10
    }
}

// Here the byte is divided by ten without the added one of the JPEG case: 79 / 10 is 7, whereas
// (79 + 1) / 10 would be 8.
TEST_F(ChannelDescriptionTest, MpegFourChannelQualityIsItsByteInTens) {
    Input(0).Mpeg4Enabled = true;
    CreateChannel(Input(0), board_->BoardIndex, 0, false, false, nullptr);
    EncoderParams p = Params(Input(0));
    p.codec.mpeg4.quality = 79;
    SetParams(Input(0), p);
    std::unique_ptr<TiXmlElement> channel = Channel(0);
    EXPECT_EQ(Attr(*channel, "Standard"), "4");
    EXPECT_EQ(Attr(*channel, "Quality"), "7");
}

// Number, Enabled and Standard do not depend on the encoder parameters, so they are written before
// the failed read ends the element.
TEST_F(ChannelDescriptionTest, UnreadableEncoderParametersEndTheChannelEarly) {
    ASSERT_EQ(sdvr_sim_fail_call("sdvr_get_video_encoder_channel_params", 0, SDVR_ERR_TIMEOUT, 1),
              SDVR_ERR_NONE);
    Input(0).MotionMask.clear();
    std::unique_ptr<TiXmlElement> channel = Channel(0);
    EXPECT_EQ(AttributeNames(*channel), (Names{"Number", "Enabled", "Standard"}));
    // The early end also comes before the default mask is stored, so an input without a mask still
    // has none.
    EXPECT_TRUE(Input(0).MotionMask.empty());
    EXPECT_TRUE(recorder.LogTexts().empty());
}

// An audio ID differs from the video ID of the same input by 0x10 in the lowest byte: input 3 of
// device 2 ends in 13 for audio and in 03 for video.
TEST_F(ChannelDescriptionTest, AudioChannelAndAddresses) {
    std::unique_ptr<TiXmlElement> audio = DescribeAudioChannel(Input(3), 2);
    EXPECT_EQ(AttributeNames(*audio),
              (Names{"Number", "Enabled", "Standard", "SampleRate", "BufSizeSamples", "ID"}));
    EXPECT_EQ(Attr(*audio, "Number"), "3");
    EXPECT_EQ(Attr(*audio, "Enabled"), Input(3).AudioEnabled ? "1" : "0");
    EXPECT_EQ(Attr(*audio, "Standard"), "0");
    EXPECT_EQ(Attr(*audio, "SampleRate"), "8000");
    EXPECT_EQ(Attr(*audio, "ID"), "2556435");          // 0x270213
    EXPECT_EQ(Attr(*Channel(3, 2), "ID"), "2556419");  // 0x270203

    for (bool longBuffer : {true, false}) {
        Input(3).LongAudioBuffer = longBuffer;
        EXPECT_EQ(Attr(*DescribeAudioChannel(Input(3), 2), "BufSizeSamples"),
                  longBuffer ? "1280" : "1072");
    }
}

// The expected values fit value * 100 / 256 + 1 for the first four settings: 64 gives 25 + 1 = 26,
// and 255 gives 99 + 1 = 100. Sharpness fits value * 100 / 15, so 8 gives 53. Reading back need
// not return the percent that was configured, since a Sharpness of 50 is sent as 8.
TEST_F(ChannelDescriptionTest, VideoInputReportsPictureSettingsReadBack) {
    const struct {
        VideoInParams set;
        const char *hue, *saturation, *brightness, *contrast, *sharpness;
    } cases[] = {
        {{128, 128, 128, 128, 8}, "51", "51", "51", "51", "53"},
        {{0, 255, 1, 64, 15}, "1", "100", "1", "26", "100"},
        {{255, 0, 200, 3, 1}, "100", "1", "79", "2", "6"},
    };
    for (const auto& c : cases) {
        // The mask 0x1F has the bits of all five fields, so one call sets the whole struct.
        ASSERT_EQ(sdvr_set_video_in_params(Input(0).ChannelHandle, 0x1F, &c.set), SDVR_ERR_NONE);
        std::unique_ptr<TiXmlElement> input = DescribeVideoInput(Input(0));
        EXPECT_EQ(AttributeNames(*input), (Names{"Name", "Number", "Hue", "Saturation",
                                                 "Brightness", "Contrast", "Sharpness"}));
        EXPECT_EQ(Attr(*input, "Hue"), c.hue);
        EXPECT_EQ(Attr(*input, "Saturation"), c.saturation);
        EXPECT_EQ(Attr(*input, "Brightness"), c.brightness);
        EXPECT_EQ(Attr(*input, "Contrast"), c.contrast);
        EXPECT_EQ(Attr(*input, "Sharpness"), c.sharpness);
    }
}

TEST_F(ChannelDescriptionTest, PictureSettingsLeftOutWhenUnreadableOrSharpnessZero) {
    const Names bare{"Name", "Number"};
    // The zero is set through the SDK directly, because a configured Sharpness of 0 percent is
    // sent as 1. It drops all five settings, although the other four hold readable values.
    const VideoInParams noSharpness{128, 128, 128, 128, 0};
    ASSERT_EQ(sdvr_set_video_in_params(Input(1).ChannelHandle, SDVR_VIN_SHARPNESS, &noSharpness),
              SDVR_ERR_NONE);
    EXPECT_EQ(AttributeNames(*DescribeVideoInput(Input(1))), bare);

    ASSERT_EQ(sdvr_sim_fail_call("sdvr_get_video_in_params", 0, SDVR_ERR_TIMEOUT, 1),
              SDVR_ERR_NONE);
    EXPECT_EQ(AttributeNames(*DescribeVideoInput(Input(0))), bare);
    // Seven is the name and number plus the five picture settings, so an omission lasts only as
    // long as its cause.
    EXPECT_EQ(AttributeNames(*DescribeVideoInput(Input(0))).size(), 7u);  // the fault is spent
    EXPECT_TRUE(recorder.LogTexts().empty());
}

TEST_F(ChannelDescriptionTest, VideoInputHoldsItsStoredElementsThenMotion) {
    CCorvaneInput& input = Input(0);
    // The elements are assigned in another order than the list expected below, which shows that
    // the describer fixes the order of the children.
    input.ScheduleElement = std::make_unique<TiXmlElement>("Schedule");
    input.MaskElement = std::make_unique<TiXmlElement>("Mask");
    input.DigPtzElement = std::make_unique<TiXmlElement>("DigPTZ");
    input.OsdElement = std::make_unique<TiXmlElement>("OSD");
    input.OsdElement->SetAttribute("Text", "Gate");
    input.BeginThreshold = 300;
    input.EndThreshold = 700;
    input.PreMotion = 2000;
    input.PostMotion = 4000;

    std::unique_ptr<TiXmlElement> element = DescribeVideoInput(input);
    EXPECT_EQ(Attr(*element, "Name"), input.Name);
    EXPECT_EQ(ChildNames(*element), (Names{"Mask", "OSD", "DigPTZ", "Schedule", "Motion"}));
    EXPECT_EQ(Attr(Child(*element, "OSD"), "Text"), "Gate");
    const TiXmlElement& motion = Child(*element, "Motion");
    EXPECT_EQ(AttributeNames(motion),
              (Names{"BeginThreshold", "EndThreshold", "PreMotion", "PostMotion"}));
    EXPECT_EQ(Attr(motion, "BeginThreshold"), "300");
    EXPECT_EQ(Attr(motion, "EndThreshold"), "700");
    EXPECT_EQ(Attr(motion, "PreMotion"), "2000");
    EXPECT_EQ(Attr(motion, "PostMotion"), "4000");
    // Copies: the input keeps its own elements.
    ASSERT_NE(input.OsdElement, nullptr);

    // OsdElement is not reset, yet the list below expects no OSD, so this input must not have
    // received one before. Motion is built from plain fields and therefore appears even when no
    // element is stored.
    Input(1).MaskElement.reset();
    Input(1).DigPtzElement.reset();
    Input(1).ScheduleElement.reset();
    EXPECT_EQ(ChildNames(*DescribeVideoInput(Input(1))), (Names{"Motion"}));
}

// An audio schedule is optional: with a null pointer the describer adds no child, not even an
// empty one.
TEST_F(ChannelDescriptionTest, AudioInputWithAndWithoutSchedule) {
    std::unique_ptr<TiXmlElement> plain = DescribeAudioInput(Input(2));
    EXPECT_EQ(AttributeNames(*plain), (Names{"Number", "Name"}));
    EXPECT_EQ(Attr(*plain, "Number"), "2");
    EXPECT_EQ(Attr(*plain, "Name"), Input(2).AudioName);
    EXPECT_TRUE(ChildNames(*plain).empty());

    Input(2).AudioScheduleElement = std::make_unique<TiXmlElement>("Schedule");
    EXPECT_EQ(ChildNames(*DescribeAudioInput(Input(2))), (Names{"Schedule"}));
}

// A failed creation leaves no handle: the input is described at its own
// camera number, and the SDK reads fail quietly.
TEST_F(ChannelDescriptionTest, InputWithoutAChannelIsDescribedAtItsCameraNumber) {
    // Taking the handle out makes the SDK reads fail while the real channel keeps running. The
    // number 2 must then come from the input itself, for the video and audio elements alike.
    sdvr_chan_handle_t handle = Input(2).ChannelHandle.exchange(0);
    std::unique_ptr<TiXmlElement> channel = Channel(2, 1);
    EXPECT_EQ(AttributeNames(*channel), (Names{"Number", "Enabled", "Standard"}));
    EXPECT_EQ(Attr(*channel, "Number"), "2");
    EXPECT_EQ(Attr(*DescribeVideoInput(Input(2)), "Number"), "2");
    EXPECT_EQ(Attr(*DescribeAudioChannel(Input(2), 1), "ID"), "2556178");  // 0x270112
    // The handle goes back so that the input owns its channel again when the test ends. The checks
    // in between are EXPECTs for that reason: a failed ASSERT would return before this line.
    Input(2).ChannelHandle = handle;
}

}  // namespace
}  // namespace corvane_test
