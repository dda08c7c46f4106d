// input_description.h - the elements that describe one input in the device
// capability description: its audio and video inputs and the two halves
// of its encoder channel.
//
// The channel number k is what the SDK answers for the input's handle
// (sdvr_get_chan_num); an input without a handle (its creation failed) is
// described with its own camera index instead, the number its channel is
// created again at.
//
// Nothing is logged. Thread rules: core threads only, with the board's
// lock held and the input's Lock not held (the SDK is called).
#ifndef CORVANE_CHANNEL_INPUT_DESCRIPTION_H
#define CORVANE_CHANNEL_INPUT_DESCRIPTION_H

#include <cstdint>
#include <memory>

class CCorvaneInput;
class TiXmlElement;

// <Input Number=k Name=AudioName> with a copy of the audio Schedule element
// when the input has one. For the Audio branch.
std::unique_ptr<TiXmlElement> DescribeAudioInput(const CCorvaneInput& input);

// <Input Name Number=k [Hue Saturation Brightness Contrast Sharpness]> with
// copies of the Mask, OSD, DigPTZ and Schedule elements the input holds,
// then <Motion BeginThreshold EndThreshold PreMotion PostMotion>. The five
// picture values come from sdvr_get_video_in_params and are left out when
// the call fails or answers a sharpness of 0. For the Video branch.
std::unique_ptr<TiXmlElement> DescribeVideoInput(const CCorvaneInput& input);

// <AudioChannel Number=k&15 Enabled Standard=0 SampleRate=8000
// BufSizeSamples=1280|1072 ID=audio address>.
std::unique_ptr<TiXmlElement> DescribeAudioChannel(const CCorvaneInput& input,
                                                   std::uint32_t deviceNumber);

// <Channel Number=k&15 Enabled Standard ...>: when the channel's encoder
// parameters can be read, then Framerate, Width, Height (by decimation),
// Quality (by kind; none on an H.264 channel that is not in constant-quality
// mode), Sensitivity, Mask, MaskWidth, MaskHeight, MaskPitch and ID. width
// and height are the board's picture size.
// An input whose MotionMask is empty is given the default mask, every
// block of the picture watched, and keeps it.
std::unique_ptr<TiXmlElement> DescribeChannel(CCorvaneInput& input, std::uint32_t deviceNumber,
                                              std::uint32_t width, std::uint32_t height);

#endif  // CORVANE_CHANNEL_INPUT_DESCRIPTION_H
