// The core's settings of a camera's video input: name, picture settings,
// privacy mask, stored caption, PTZ and schedule definitions, motion timing.
#include "channel/video_input.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstddef>
#include <new>
#include <string>

#include "base/log_message.h"
#include "base/sdk_error.h"
#include "channel/channel_place.h"
#include "channel/corvane_input.h"
#include "channel/store_element.h"
#include "port/mutex.h"
#include "sdvr_sdk.h"

static_assert(sizeof(VideoInParams) == 5, "VideoInParams is the SDK's 5-byte record");
static_assert(offsetof(VideoInParams, hue) == 0);
static_assert(offsetof(VideoInParams, saturation) == 1);
static_assert(offsetof(VideoInParams, brightness) == 2);
static_assert(offsetof(VideoInParams, contrast) == 3);
static_assert(offsetof(VideoInParams, sharpness) == 4);

namespace {

// The picture settings in the order they are sent, each with its mask bit,
// its field and its conversion from the core's percentage.
struct PictureSetting {
    const char* attribute;
    std::uint32_t mask;
    std::uint8_t VideoInParams::*field;
    std::uint8_t (*convert)(int);
};

constexpr PictureSetting kPictureSettings[] = {
    {"Hue", SDVR_VIN_HUE, &VideoInParams::hue, PictureValueToSdk},
    {"Saturation", SDVR_VIN_SATURATION, &VideoInParams::saturation, PictureValueToSdk},
    {"Brightness", SDVR_VIN_BRIGHTNESS, &VideoInParams::brightness, PictureValueToSdk},
    {"Contrast", SDVR_VIN_CONTRAST, &VideoInParams::contrast, PictureValueToSdk},
    {"Sharpness", SDVR_VIN_SHARPNESS, &VideoInParams::sharpness, SharpnessToSdk},
};

// One SDK call per setting present. The description reads the values back
// from the SDK, so a refused value shows there as the one still in force; a
// refusal is logged all the same, so that a value the core set does not
// vanish without a word (and so that start-up sees the board as degraded
// and keeps the stored value for the registry file).
void ApplyPictureSettings(const CCorvaneInput& input, const TiXmlElement& element) {
    for (const PictureSetting& setting : kPictureSettings) {
        int value = 0;
        if (element.QueryIntAttribute(setting.attribute, &value) != TIXML_SUCCESS) continue;
        VideoInParams params{};
        params.*setting.field = setting.convert(value);
        if (const sdvr_err_t err =
                sdvr_set_video_in_params(input.ChannelHandle, setting.mask, &params)) {
            const ChannelPlace place = PlaceOf(input);
            LogMessage(LogError, "board %u set channel %u %s error %s", place.board, place.channel,
                       setting.attribute, SdkErrorText(err));
        }
    }
}

// The index range [first, end) of blocks a rectangle edge pair covers, cut
// to 0..count.
struct BlockRange {
    std::int64_t first;
    std::int64_t end;
};

BlockRange Blocks(int start, int length, std::uint32_t count) {
    const std::int64_t block = SDVR_REGION_BLOCK;
    const std::int64_t first = static_cast<std::int64_t>(start) / block;
    const std::int64_t end = (static_cast<std::int64_t>(start) + length) / block;
    return {std::max<std::int64_t>(first, 0), std::min<std::int64_t>(end, count)};
}

void ApplyPrivacyMask(CCorvaneInput& input, const TiXmlElement& mask, std::uint32_t width,
                      std::uint32_t height) {
    const std::uint32_t cols = width / SDVR_REGION_BLOCK;
    const std::uint32_t rows = height / SDVR_REGION_BLOCK;
    // Without a picture size there is no map the SDK could take: it reads a
    // map of the board's own picture size, which an empty one would not hold.
    if (cols == 0 || rows == 0) return;

    int left = 0, top = 0, w = 0, h = 0;
    const bool rectangle = mask.QueryIntAttribute("Left", &left) == TIXML_SUCCESS &&
                           mask.QueryIntAttribute("Top", &top) == TIXML_SUCCESS &&
                           mask.QueryIntAttribute("Width", &w) == TIXML_SUCCESS &&
                           mask.QueryIntAttribute("Height", &h) == TIXML_SUCCESS;
    std::vector<std::uint8_t> map;
    try {
        map = rectangle ? PrivacyMap(cols, rows, left, top, w, h)
                        : std::vector<std::uint8_t>(static_cast<std::size_t>(cols) * rows, 0);
    } catch (const std::bad_alloc&) {
        return;  // nothing changes
    }

    if (rectangle) {
        const std::uint32_t enable = (w != 0 && h != 0) ? 1 : 0;
        if (sdvr_err_t code = sdvr_enable_privacy_regions(input.ChannelHandle, enable)) {
            const ChannelPlace place = PlaceOf(input);
            LogMessage(LogError, "board %u channel %u enable privacy error %s",
                       static_cast<unsigned>(place.board), static_cast<unsigned>(place.channel),
                       SdkErrorText(code));
        }
    }

    if (sdvr_err_t code =
            sdvr_set_regions_map(input.ChannelHandle, SDVR_REGION_PRIVACY, map.data())) {
        const ChannelPlace place = PlaceOf(input);
        LogMessage(LogError, "board %u set channel %u privacy error %s",
                   static_cast<unsigned>(place.board), static_cast<unsigned>(place.channel),
                   SdkErrorText(code));
        return;  // the old MaskElement stays: it still describes what the SDK holds
    }
    StoreElement(input.MaskElement, &mask);
}

// Copies an integer attribute of element into *field; anything else leaves
// the field as it is.
void TakeInt(const TiXmlElement& element, const char* name, std::int32_t* field) {
    int value = 0;
    if (element.QueryIntAttribute(name, &value) == TIXML_SUCCESS) *field = value;
}

void ApplyMotionTiming(CCorvaneInput& input, const TiXmlElement& motion) {
    // BeginThreshold and EndThreshold drive the stream thread's motion
    // debounce; all four change together under the input's lock.
    MutexLock lock(input.Lock);
    TakeInt(motion, "BeginThreshold", &input.BeginThreshold);
    TakeInt(motion, "EndThreshold", &input.EndThreshold);
    TakeInt(motion, "PreMotion", &input.PreMotion);
    TakeInt(motion, "PostMotion", &input.PostMotion);
}

}  // namespace

std::uint8_t PictureValueToSdk(int percent) {
    return static_cast<std::uint8_t>(static_cast<std::int64_t>(percent) * 256 / 100 - 1);
}

std::uint8_t SharpnessToSdk(int percent) {
    return static_cast<std::uint8_t>(static_cast<std::int64_t>(percent) * 14 / 100 + 1);
}

std::vector<std::uint8_t> PrivacyMap(std::uint32_t cols, std::uint32_t rows, int left, int top,
                                     int width, int height) {
    std::vector<std::uint8_t> map(static_cast<std::size_t>(cols) * rows, 0);
    const BlockRange r = Blocks(top, height, rows);
    const BlockRange c = Blocks(left, width, cols);
    for (std::int64_t row = r.first; row < r.end; ++row)
        for (std::int64_t col = c.first; col < c.end; ++col)
            map[static_cast<std::size_t>(row * cols + col)] = 1;
    return map;
}

void ApplyVideoInput(CCorvaneInput& input, const TiXmlElement& element, std::uint32_t width,
                     std::uint32_t height) {
    if (const std::string* name = element.Attribute(std::string("Name"))) input.Name = *name;
    ApplyPictureSettings(input, element);
    if (const TiXmlElement* mask = element.FirstChildElement("Mask"))
        ApplyPrivacyMask(input, *mask, width, height);
    StoreElement(input.OsdElement, element.FirstChildElement("OSD"));
    StoreElement(input.DigPtzElement, element.FirstChildElement("DigPTZ"));
    StoreElement(input.ScheduleElement, element.FirstChildElement("Schedule"));
    if (const TiXmlElement* motion = element.FirstChildElement("Motion"))
        ApplyMotionTiming(input, *motion);
}
