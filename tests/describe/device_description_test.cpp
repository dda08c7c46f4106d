// DescribeDevice: the Device element of one board, its attributes and the
// order of everything in it.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <memory>
#include <string>
#include <vector>

#include "board/device_description.h"
#include "describe_fixture.h"

namespace corvane_test {
namespace {

using Names = std::vector<std::string>;

// Builds one board, sets a few fields on it, describes it and reads the element back from the
// outside in. Names are compared as whole vectors, so an attribute or child that is added, dropped
// or moved fails the test even when every value is still right.
TEST_F(DescribeTest, DeviceCarriesIdentityTriggerCodecAudioVideoInOrder) {
    CCorvaneBoard& board = OneBoard(
        "serial=\"CVS-77\" board_type=\"0x5851\" num_cameras=\"2\" num_microphones=\"1\" "
        "num_sensors=\"2\" num_relays=\"1\" num_smos=\"1\"",
        BoardOptions{}.WithName("Lobby"));
    // Set after the board is made and before it is described, because the description is taken
    // from the board's current state. Only the second sensor is made normally closed, so the check
    // on Input 1 also shows that the flag comes from the matching sensor.
    board.DeviceNumber = 3;
    board.Sensors[1]->NormallyClosed = true;
    board.Relays[0]->NormallyLow = true;

    // The caller owns the returned element. The references that Child returns below point into it,
    // so device has to stay alive until the last check.
    std::unique_ptr<TiXmlElement> device = DescribeDevice(board);
    ASSERT_EQ(device->ValueStr(), "Device");
    EXPECT_EQ(AttributeNames(*device),
              (Names{"Number", "Standard", "Name", "Serial", "Temperature", "Fan", "Firmware"}));
    EXPECT_EQ(Attr(*device, "Number"), "3");
    EXPECT_EQ(Attr(*device, "Standard"), "PAL");
    EXPECT_EQ(Attr(*device, "Name"), "Lobby");
    EXPECT_EQ(Attr(*device, "Serial"), "CVS-77");
    EXPECT_EQ(Attr(*device, "Temperature"), std::to_string(board.TemperatureThreshold.load()));
    EXPECT_EQ(Attr(*device, "Fan"), "1");
    EXPECT_EQ(Attr(*device, "Firmware"), board.Firmware);
    EXPECT_EQ(ChildNames(*device), (Names{"Trigger", "Codec", "Audio", "Video"}));

    const TiXmlElement& trigger = Child(*device, "Trigger");
    EXPECT_EQ(AttributeNames(trigger), (Names{"Inputs", "Outputs"}));
    EXPECT_EQ(Attr(trigger, "Inputs"), "2");
    EXPECT_EQ(Attr(trigger, "Outputs"), "1");
    EXPECT_EQ(ChildNames(trigger), (Names{"Input", "Input", "Output"}));
    // Child counts from 0 among the elements of that name only, so 1 is the second sensor. Its
    // Number is also "1", since sensors are numbered from 0 within the board.
    const TiXmlElement& second = Child(trigger, "Input", 1);
    EXPECT_EQ(AttributeNames(second), (Names{"Name", "NormallyClosed", "Number"}));
    EXPECT_EQ(Attr(second, "Name"), board.Sensors[1]->Name);
    EXPECT_EQ(Attr(second, "NormallyClosed"), "1");
    EXPECT_EQ(Attr(second, "Number"), "1");
    const TiXmlElement& relay = Child(trigger, "Output");
    EXPECT_EQ(AttributeNames(relay), (Names{"Relay", "Name", "NormallyLow", "Number"}));
    // Whether the output is a relay is left to the simulated board; the test only requires that
    // the flag reaches the attribute as "1" or "0".
    EXPECT_EQ(Attr(relay, "Relay"), board.Relays[0]->IsRelay ? "1" : "0");
    EXPECT_EQ(Attr(relay, "NormallyLow"), "1");
    EXPECT_EQ(Attr(relay, "Number"), "0");

    const TiXmlElement& video = Child(*device, "Video");
    EXPECT_EQ(AttributeNames(video), (Names{"Inputs", "Outputs"}));
    EXPECT_EQ(ChildNames(video), (Names{"Input", "Input", "Output"}));
    const TiXmlElement& output = Child(video, "Output");
    EXPECT_EQ(AttributeNames(output), (Names{"Name", "MaxCount", "Number"}));
    EXPECT_EQ(Attr(output, "Number"), "0");
    // The list is compared whole, so Tour must be the output's only child.
    EXPECT_EQ(ChildNames(output), (Names{"Tour"}));
}

TEST_F(DescribeTest, CodecListsTheBoardResolutionThenTheSmallerOnes) {
    CCorvaneBoard& board = OneBoard("num_cameras=\"1\"");
    // The resolution list expected below holds only for a 704x576 board. Asserting the size first
    // makes a changed simulator default fail here, not as a puzzling list mismatch.
    ASSERT_EQ(board.Width, 704u);
    ASSERT_EQ(board.Height, 576u);
    std::unique_ptr<TiXmlElement> device = DescribeDevice(board);
    const TiXmlElement& codec = Child(*device, "Codec");
    EXPECT_EQ(AttributeNames(codec), (Names{"MinStandard", "MaxStandard"}));
    EXPECT_EQ(Attr(codec, "MinStandard"), "0");
    EXPECT_EQ(Attr(codec, "MaxStandard"), "5");
    // The four Resolution elements stand between Framerate and Encoder. One camera is enough to
    // give one Encoder.
    EXPECT_EQ(ChildNames(codec), (Names{"Framerate", "Resolution", "Resolution", "Resolution",
                                        "Resolution", "Encoder"}));
    const TiXmlElement& framerate = Child(codec, "Framerate");
    EXPECT_EQ(Attr(framerate, "Min"), "1");
    EXPECT_EQ(Attr(framerate, "Max"), std::to_string(board.FrameRate));

    std::vector<std::string> listed;
    // Each resolution is flattened to text such as "CIF 352x288", so a single vector comparison
    // covers names, sizes and order.
    for (const TiXmlElement* r : Children(codec, "Resolution")) {
        EXPECT_EQ(AttributeNames(*r), (Names{"Name", "Width", "Height"}));
        listed.push_back(Attr(*r, "Name") + " " + Attr(*r, "Width") + "x" + Attr(*r, "Height"));
    }
    // The first name is the board's own. From 704x576, 2CIF halves the height, CIF then halves the
    // width, and QCIF halves both sides of CIF.
    EXPECT_EQ(listed, (Names{board.Resolution + " 704x576", "2CIF 704x288", "CIF 352x288",
                             "QCIF 176x144"}));
}

// The Mpeg4 option must lower two values together: the codec's upper limit and the standard of the
// channel itself. Without the option the limit is "5", as the test above checks.
TEST_F(DescribeTest, MpegFourBoardTopsOutAtStandardFour) {
    BoardOptions options;
    options.Mpeg4 = true;
    CCorvaneBoard& board = OneBoard("num_cameras=\"1\"", options);
    std::unique_ptr<TiXmlElement> device = DescribeDevice(board);
    const TiXmlElement& codec = Child(*device, "Codec");
    EXPECT_EQ(Attr(codec, "MaxStandard"), "4");
    EXPECT_EQ(Attr(Child(Child(codec, "Encoder"), "Channel"), "Standard"), "4");
}

// 20 cameras, 4 microphones: Encoder 0 holds inputs 0 to 15 (the first four
// with their audio), Encoder 1 inputs 16 to 19.
TEST_F(DescribeTest, SixteenInputsPerEncoderAudioOnlyWhereAMicrophoneIs) {
    CCorvaneBoard& board = OneBoard("num_cameras=\"20\" num_microphones=\"4\" num_encoders=\"20\"");
    // These two counts are what the grouping below depends on, so the test stops here if the
    // simulated board came up with others.
    ASSERT_EQ(board.Inputs.get_count(), 20);
    ASSERT_EQ(board.MicrophoneCount, 4u);
    board.DeviceNumber = 1;
    std::unique_ptr<TiXmlElement> device = DescribeDevice(board);
    const TiXmlElement& codec = Child(*device, "Codec");
    const auto encoders = Children(codec, "Encoder");
    // 20 inputs at 16 to an encoder give two elements, the second one partly filled. The assert
    // also guards the indexing of encoders[1].
    ASSERT_EQ(encoders.size(), 2u);

    EXPECT_EQ(AttributeNames(*encoders[0]), (Names{"Number", "Running"}));
    EXPECT_EQ(Attr(*encoders[0], "Number"), "0");
    EXPECT_EQ(Attr(*encoders[1], "Number"), "1");
    Names first;
    for (const TiXmlElement* c : Children(*encoders[0]))
        first.push_back(c->ValueStr() + " " + Attr(*c, "Number"));
    // Built in the order the description must use: an input's audio comes directly before its
    // video. Input 0 gives "AudioChannel 0" and "Channel 0", input 4 gives "Channel 4" alone,
    // which makes 20 entries in all.
    Names expected;
    for (int i = 0; i < 16; ++i) {
        if (i < 4) expected.push_back("AudioChannel " + std::to_string(i));
        expected.push_back("Channel " + std::to_string(i));
    }
    EXPECT_EQ(first, expected);
    Names second;
    for (const TiXmlElement* c : Children(*encoders[1]))
        second.push_back(c->ValueStr() + " " + Attr(*c, "Number"));
    // Channel numbers start again at 0 in each encoder, so inputs 16 to 19 appear as 0 to 3. No
    // AudioChannel may appear, as the four microphones belong to inputs 0 to 3.
    EXPECT_EQ(second, (Names{"Channel 0", "Channel 1", "Channel 2", "Channel 3"}));
    // Channel 17: low bits 1, bits 4..5 of the number in bits 5..6 of the code.
    EXPECT_EQ(Attr(*Children(*encoders[1])[1], "ID"), std::to_string(0x270100 | 0x21));

    const TiXmlElement& audio = Child(*device, "Audio");
    EXPECT_EQ(Attr(audio, "Inputs"), "4");
    EXPECT_EQ(Children(audio, "Input").size(), 4u);
    const TiXmlElement& video = Child(*device, "Video");
    EXPECT_EQ(Attr(video, "Inputs"), "20");
    // Unlike the channels, the video inputs are not grouped by encoder, and their numbers run on
    // from 0 to 19.
    const auto videoInputs = Children(video, "Input");
    ASSERT_EQ(videoInputs.size(), 20u);
    EXPECT_EQ(Attr(*videoInputs[19], "Number"), "19");  // all eight bits
}

TEST_F(DescribeTest, EncoderRunningFollowsTheBoard) {
    CCorvaneBoard& board = OneBoard("num_cameras=\"1\"");
    // The element is a temporary that lives until the end of this statement, and Attr copies the
    // text out of it. A Child reference kept from such a call would dangle, which is why the whole
    // chain is repeated after Running changes.
    EXPECT_EQ(Attr(Child(Child(*DescribeDevice(board), "Codec"), "Encoder"), "Running"), "0");
    board.Running = true;
    EXPECT_EQ(Attr(Child(Child(*DescribeDevice(board), "Codec"), "Encoder"), "Running"), "1");
}

// With no inputs, Codec, Video and Audio must still be there, since Child reports a failure for a
// missing element. Only their contents go: no Encoder, an input count of "0" and an Audio element
// without children.
TEST_F(DescribeTest, BoardWithoutInputsHasNoEncoder) {
    CCorvaneBoard& board = OneBoard("num_cameras=\"0\" num_microphones=\"0\"");
    std::unique_ptr<TiXmlElement> device = DescribeDevice(board);
    EXPECT_TRUE(Children(Child(*device, "Codec"), "Encoder").empty());
    EXPECT_EQ(Attr(Child(*device, "Video"), "Inputs"), "0");
    EXPECT_TRUE(Children(Child(*device, "Audio")).empty());
}

}  // namespace
}  // namespace corvane_test
