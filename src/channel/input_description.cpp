// Describing an input: audio and video inputs, audio and video channels.
#include "channel/input_description.h"

#include <tinyxml.h>

#include "channel/channel_address.h"
#include "channel/channel_place.h"
#include "channel/corvane_input.h"
#include "channel/encoder_channel.h"
#include "channel/motion_mask.h"
#include "sdvr_sdk.h"

namespace {

// The "Standard" numbers of the protocol.
constexpr int StandardJpeg = 0;
constexpr int StandardH264 = 5;  // MPEG-4 is one less

constexpr std::uint32_t AudioSampleRate = 8000;
// At 8000 samples a second this is 160 ms of sound; the short buffer of 1072 samples holds 134 ms.
constexpr int LongAudioSamples = 1280;
constexpr int ShortAudioSamples = 1072;

int Flag(bool on) { return on ? 1 : 0; }

std::uint32_t ChannelNumber(const CCorvaneInput& input) { return PlaceOf(input).channel; }

void AppendCopy(TiXmlElement& parent, const std::unique_ptr<TiXmlElement>& element) {
    // InsertEndChild clones the element, so the input keeps its own and the description can be
    // freed separately; a null pointer adds nothing.
    if (element) parent.InsertEndChild(*element);
}

// A percentage 1..100 of an 8-bit picture value.
int PicturePercent(std::uint8_t value) { return ((value * 100) >> 8) + 1; }

struct PictureSize {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t blockWidth;  // mask block size in the encoded picture
    std::uint32_t blockHeight;
};

// Divides the board's picture by the decimation code itself, so the two codes of the first case
// must equal their divisors. With a divisor of 2, 704x480 becomes 352x240 with 8x8 blocks. Picture
// and block shrink together, so the number of blocks stays the same (704/16 = 352/8 = 44) and one
// mask serves each decimation.
PictureSize EncodedSize(std::uint8_t decimation, std::uint32_t width, std::uint32_t height) {
    switch (decimation) {
    case SDVR_RES_DECIMATION_HALF:
    case SDVR_RES_DECIMATION_QUARTER:
        return {width / decimation, height / decimation, 16u / decimation, 16u / decimation};
    case SDVR_RES_DECIMATION_HALF_HEIGHT:
        return {width, height / 2, 16, 8};
    default:
        return {width, height, 16, 16};
    }
}

// Sets "Quality" on the element when the channel's kind reports one.
void SetQuality(TiXmlElement& element, const CCorvaneInput& input, const EncoderParams& params) {
    if (input.JpegMode) {
        // The 1 is added before the division rounds down: 79 gives 8, while 78 gives 7.
        element.SetAttribute("Quality", (params.jpeg_quality + 1) / 10);
    } else if (input.Mpeg4Enabled) {
        element.SetAttribute("Quality", params.codec.mpeg4.quality / 10);
    } else {
        // One word packs both mode and quality; each is masked out and then shifted down to bit 0.
        const std::uint32_t word = params.codec.h264;
        const std::uint32_t mode = (word & SDVR_H264_MODE_MASK) >> SDVR_H264_MODE_SHIFT;
        if (mode != SDVR_H264_MODE_CONSTANT_QUALITY) return;
        const auto quality =
            static_cast<std::uint8_t>((word & SDVR_H264_QUALITY_MASK) >> SDVR_H264_QUALITY_SHIFT);
        element.SetAttribute("Quality", QualityFromSdk(input, quality));
    }
}

// The mask text that watches every block: each "_" stands for six set
// bits. Rounded up, so that a mask whose byte count is not a multiple of
// three still reaches its last byte and passes the length rule of the
// mask the core sends back.
std::string FullMotionMask(const MaskGeometry& geometry) {
    // Eight bits a byte over six bits a character is 4/3, and adding 2 rounds up: 4 bytes give (16
    // + 2) / 3 = 6 characters, 36 bits for the 32 needed.
    return std::string((geometry.MaskBytes() * 4 + 2) / 3, '_');
}

}  // namespace

std::unique_ptr<TiXmlElement> DescribeAudioInput(const CCorvaneInput& input) {
    auto element = std::make_unique<TiXmlElement>("Input");
    element->SetAttribute("Number", static_cast<int>(ChannelNumber(input)));
    element->SetAttribute("Name", input.AudioName);
    AppendCopy(*element, input.AudioScheduleElement);
    return element;
}

std::unique_ptr<TiXmlElement> DescribeVideoInput(const CCorvaneInput& input) {
    auto element = std::make_unique<TiXmlElement>("Input");
    element->SetAttribute("Name", input.Name);
    element->SetAttribute("Number", static_cast<int>(ChannelNumber(input)));

    VideoInParams picture{};
    if (sdvr_get_video_in_params(input.ChannelHandle.load(), &picture) == SDVR_ERR_NONE &&
        picture.sharpness != 0) {
        // PicturePercent maps 0 to 1, 128 to 51 and 255 to 100.
        element->SetAttribute("Hue", PicturePercent(picture.hue));
        element->SetAttribute("Saturation", PicturePercent(picture.saturation));
        element->SetAttribute("Brightness", PicturePercent(picture.brightness));
        element->SetAttribute("Contrast", PicturePercent(picture.contrast));
        // Scaled against 15 and without the added 1: 15 gives 100 and 7 gives 46.
        element->SetAttribute("Sharpness", picture.sharpness * 100 / 15);
    }

    AppendCopy(*element, input.MaskElement);
    AppendCopy(*element, input.OsdElement);
    AppendCopy(*element, input.DigPtzElement);
    AppendCopy(*element, input.ScheduleElement);

    TiXmlElement motion("Motion");
    {
        // Only core threads change the thresholds, but the stream thread
        // reads them: they are the input's, under its Lock.
        MutexLock lock(input.Lock);
        motion.SetAttribute("BeginThreshold", input.BeginThreshold);
        motion.SetAttribute("EndThreshold", input.EndThreshold);
    }
    motion.SetAttribute("PreMotion", input.PreMotion);
    motion.SetAttribute("PostMotion", input.PostMotion);
    // The tree receives a copy, so the attributes have to be set before this call and the local
    // element may end with the function.
    element->InsertEndChild(motion);
    return element;
}

std::unique_ptr<TiXmlElement> DescribeAudioChannel(const CCorvaneInput& input,
                                                   std::uint32_t deviceNumber) {
    const std::uint32_t k = ChannelNumber(input);
    auto element = std::make_unique<TiXmlElement>("AudioChannel");
    // Keeps the low four bits, so channel 18 is numbered 2 here while its Input element says 18.
    // The ID below is built from the full k.
    element->SetAttribute("Number", static_cast<int>(k & 15u));
    element->SetAttribute("Enabled", Flag(input.AudioEnabled));
    element->SetAttribute("Standard", StandardJpeg);
    element->SetAttribute("SampleRate", static_cast<int>(AudioSampleRate));
    element->SetAttribute("BufSizeSamples",
                          input.LongAudioBuffer ? LongAudioSamples : ShortAudioSamples);
    element->SetAttribute("ID",
                          static_cast<int>(
                              ChannelAddress(deviceNumber, ChannelCode(k, ChannelKind::Audio))));
    return element;
}

std::unique_ptr<TiXmlElement> DescribeChannel(CCorvaneInput& input, std::uint32_t deviceNumber,
                                              std::uint32_t width, std::uint32_t height) {
    const std::uint32_t k = ChannelNumber(input);
    auto element = std::make_unique<TiXmlElement>("Channel");
    element->SetAttribute("Number", static_cast<int>(k & 15u));
    element->SetAttribute("Enabled", Flag(input.VideoEnabled));
    // JpegMode is tested first, so it wins when Mpeg4Enabled is set as well. Otherwise H.264 gives
    // 5 - 0 = 5 and MPEG-4 gives 5 - 1 = 4.
    element->SetAttribute("Standard",
                          input.JpegMode ? StandardJpeg : StandardH264 - Flag(input.Mpeg4Enabled));

    EncoderParams params{};
    // On a failure the element keeps just the three attributes above, without an ID, and an empty
    // MotionMask is not filled in.
    if (sdvr_get_video_encoder_channel_params(input.ChannelHandle.load(), 0, &params) !=
        SDVR_ERR_NONE)
        return element;

    element->SetAttribute("Framerate", params.frame_rate);
    const PictureSize size = EncodedSize(params.res_decimation, width, height);
    element->SetAttribute("Width", static_cast<int>(size.width));
    element->SetAttribute("Height", static_cast<int>(size.height));
    SetQuality(*element, input, params);
    std::uint8_t threshold = 0;
    {
        // Copied out so that the Lock is held for one read and not while the element is built.
        MutexLock lock(input.Lock);
        threshold = input.MotionThreshold;
    }
    // Sensitivity runs opposite to the threshold: 2 is reported as 8 and 10 as 0. The byte is
    // promoted to int, so a threshold above 10 would give a negative number.
    element->SetAttribute("Sensitivity", 10 - threshold);

    // Taken from the board's full picture and not from size, so the mask text keeps its length
    // when the decimation changes.
    const MaskGeometry geometry = MaskGeometry::Of(width, height);
    // This write is the reason the function takes a non-const input.
    if (input.MotionMask.empty()) input.MotionMask = FullMotionMask(geometry);
    element->SetAttribute("Mask", input.MotionMask);
    element->SetAttribute("MaskWidth", static_cast<int>(size.blockWidth));
    element->SetAttribute("MaskHeight", static_cast<int>(size.blockHeight));
    element->SetAttribute("MaskPitch", static_cast<int>(geometry.pitch));

    element->SetAttribute("ID",
                          static_cast<int>(
                              ChannelAddress(deviceNumber, ChannelCode(k, ChannelKind::Video))));
    return element;
}
