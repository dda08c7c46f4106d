// Creation, re-creation and destruction of an input's encoder channel, and
// the encoder settings of the core's Channel and AudioChannel elements.
#include "channel/encoder_channel.h"

#include <tinyxml.h>
#include <map>

#include "base/config_entry.h"
#include "base/log_message.h"
#include "base/sdk_error.h"
#include "channel/channel_place.h"
#include "channel/corvane_input.h"
#include "channel/grid_cells.h"
#include "channel/motion_mask.h"
#include "port/mutex.h"
#include "sdvr_sdk.h"

namespace {

constexpr std::uint32_t kH264FrameMask = SDVR_H264_FRAME_RATE_MASK;
constexpr std::uint32_t kH264QualityMask = SDVR_H264_QUALITY_MASK;

// JpegMode outranks Mpeg4Enabled, which keeps the board's MPEG4 option while the channel encodes
// JPEG. For a JPEG channel this and IsH264 are therefore both false.
bool IsMpeg4(const CCorvaneInput& input) { return !input.JpegMode && input.Mpeg4Enabled; }
bool IsH264(const CCorvaneInput& input) { return !input.JpegMode && !input.Mpeg4Enabled; }

std::uint32_t H264Field(std::uint32_t word, std::uint32_t mask, int shift) {
    return (word & mask) >> shift;
}
// Replaces one field of the packed H.264 word and keeps the other bits. The mask is applied after
// the shift, so an oversized v loses its high bits and cannot spill into the next field: with mask
// 0x7F00 and shift 8, v 0x85 is stored as 0x05.
std::uint32_t WithH264Field(std::uint32_t word, std::uint32_t mask, int shift, std::uint32_t v) {
    return (word & ~mask) | ((v << shift) & mask);
}

// Reads the channel's encoder record. A refused read is not logged: every
// caller has a defined course without the record (carry nothing across, or
// leave the settings as they are), and the write that would follow is the
// step whose failure is reported.
bool ReadParams(const CCorvaneInput& input, EncoderParams* params) {
    *params = EncoderParams{};
    return sdvr_get_video_encoder_channel_params(input.ChannelHandle, 0, params) == SDVR_ERR_NONE;
}

// Writes the whole record, so callers start from one filled by ReadParams and change single
// fields. A refusal is logged but not returned; the callers carry on.
void WriteParams(const CCorvaneInput& input, const EncoderParams& params) {
    const sdvr_err_t err = sdvr_set_video_encoder_channel_params(input.ChannelHandle, 0, &params);
    if (err == SDVR_ERR_NONE) return;
    const ChannelPlace place = PlaceOf(input);
    LogMessage(LogError, "board %u set channel %u parameters error %s", place.board, place.channel,
               SdkErrorText(err));
}

// Switches motion detection on with threshold; true when the SDK accepted.
bool EnableMotion(const CCorvaneInput& input, std::uint8_t threshold) {
    const sdvr_err_t err = sdvr_enable_motion_detection(input.ChannelHandle, 1, threshold);
    if (err == SDVR_ERR_NONE) return true;
    const ChannelPlace place = PlaceOf(input);
    LogMessage(LogError, "board %u enable motion channel %u error %s", place.board, place.channel,
               SdkErrorText(err));
    return false;
}

// The quality value of the channel's current kind in a record read from it.
std::uint32_t QualityOf(const CCorvaneInput& input, const EncoderParams& p) {
    // Picks the field by the input's present kind. CreateChannel must call this before it stores
    // the new JpegMode, or the old record would be read as the wrong kind.
    if (input.JpegMode) return p.jpeg_quality;
    if (input.Mpeg4Enabled) return p.codec.mpeg4.quality;
    return H264Field(p.codec.h264, kH264QualityMask, SDVR_H264_QUALITY_SHIFT);
}

// Step 6 of a creation: the new channel's record with the carried values.
void SetUpNewChannel(CCorvaneInput& input, std::uint8_t r, std::uint8_t d, std::uint32_t q) {
    EncoderParams p;
    if (!ReadParams(input, &p)) return;
    // Zero in r, d or q means that nothing was carried across or configured. The new channel then
    // keeps the SDK's frame rate and decimation, and the quality falls back to a default.
    if (r != 0) p.frame_rate = r;
    if (d != 0) p.res_decimation = d;
    if (input.JpegMode) {
        // The defaults match level 8 of the "Quality" attribute as ApplyChannel converts it: 8 *
        // 10 - 1 = 79 here and 8 * 10 = 80 for MPEG-4. The H.264 branch passes level 8 to
        // QualityToSdk, whatever q holds.
        p.jpeg_quality = static_cast<std::uint16_t>(q != 0 ? q : 79);
    } else if (input.Mpeg4Enabled) {
        p.codec.mpeg4.rate_control = 0;
        // The rate is held in the common field and again in the codec part. Copying it after r was
        // applied keeps the two equal.
        p.codec.mpeg4.frame_rate = p.frame_rate;
        p.codec.mpeg4.quality = static_cast<std::uint8_t>(q != 0 ? q : 80);
    } else {
        std::uint32_t w = p.codec.h264;
        w = WithH264Field(w, SDVR_H264_ENC_MODE_MASK, SDVR_H264_ENC_MODE_SHIFT, input.EncMode & 7u);
        w = WithH264Field(w, kH264FrameMask, SDVR_H264_FRAME_RATE_SHIFT, p.frame_rate & 0x7Fu);
        w = WithH264Field(w, kH264QualityMask, SDVR_H264_QUALITY_SHIFT,
                          QualityToSdk(input, 8) & 0x7Fu);
        // ApplyChannel changes the quality of an H.264 channel only in constant-quality mode, so
        // this setting is what lets a later "Quality" take effect.
        w = WithH264Field(w, SDVR_H264_MODE_MASK, SDVR_H264_MODE_SHIFT,
                          SDVR_H264_MODE_CONSTANT_QUALITY);
        p.codec.h264 = w;
    }
    WriteParams(input, p);
}

// "Width" (and "Height") to a decimation, against the board picture W x H.
std::uint8_t DecimationFor(const TiXmlElement& channel, int w, std::uint32_t width,
                           std::uint32_t height) {
    const auto W = static_cast<long long>(width);
    const auto H = static_cast<long long>(height);
    // The width is tested first, and the height counts only when the width matches neither
    // fraction. For a 704 x 480 board, 176 gives quarter and 352 gives half whatever the height;
    // 704 gives half height with "Height" 240 and full size otherwise. An unmatched width also
    // means full size.
    if (w == W / 4) return SDVR_RES_DECIMATION_QUARTER;
    if (w == W / 2) return SDVR_RES_DECIMATION_HALF;
    int h = 0;
    if (channel.QueryIntAttribute("Height", &h) == TIXML_SUCCESS && h == H / 2)
        return SDVR_RES_DECIMATION_HALF_HEIGHT;
    return SDVR_RES_DECIMATION_EQUAL;
}

}  // namespace

// A non-zero ChannelHandle makes this a re-creation: settings are read from the old channel before
// it is destroyed, then written to the new one. With no handle and no entry, as after a failed
// creation, nothing is carried. The caller must not hold input.Lock, which is taken here in short
// sections between the SDK calls.
void CreateChannel(CCorvaneInput& input, std::uint8_t boardIndex, std::uint8_t channelNumber,
                   bool jpeg, bool audio, const TiXmlElement* entry) {
    std::uint8_t r = 0;
    std::uint8_t d = 0;
    std::uint32_t q = 0;
    if (input.ChannelHandle != 0) {
        // Re-creation: carry the old channel's settings across.
        EncoderParams old;
        if (ReadParams(input, &old)) {
            r = old.frame_rate;
            d = old.res_decimation;
            q = QualityOf(input, old);
        }
        std::uint8_t threshold = 0;
        MotionQuery query{};
        query.threshold = &threshold;
        const sdvr_err_t err = sdvr_get_motion_detection(input.ChannelHandle, &query);
        // A refused read keeps the threshold the input already has.
        if (err == SDVR_ERR_NONE) {
            // The lock must be released again before DestroyChannel, which takes it itself.
            MutexLock lock(input.Lock);
            input.MotionThreshold = threshold;
        }
        // MotionMask is the text last applied to the channel, and the replacement has had none
        // applied yet.
        input.MotionMask.clear();
        DestroyChannel(input);
        MutexLock lock(input.Lock);
        // If the creation below fails, the zero makes PlaceOf fall back to the input's own numbers
        // and keeps the destructor from destroying the old channel a second time.
        input.ChannelHandle = 0;
    } else if (entry != nullptr) {
        // First creation: the board's configuration entry.
        if (auto v = ReadConfigUnsigned(entry, "enc_mode"))
            input.EncMode = static_cast<std::uint8_t>(*v);
        // Both values are kept to 8 bits, and a result of 0 counts as not configured in
        // SetUpNewChannel.
        if (auto v = ReadConfigUnsigned(entry, "frame_rate")) r = static_cast<std::uint8_t>(*v);
        if (auto v = ReadConfigUnsigned(entry, "res_decimation")) d = static_cast<std::uint8_t>(*v);
    }

    ChannelDefinition definition{};
    definition.board_index = boardIndex;
    definition.chan_num = channelNumber;
    definition.chan_type = SDVR_CHAN_TYPE_ENCODER;
    // The format comes from the parameter because input.JpegMode still describes the previous
    // channel until the creation succeeds.
    definition.video_format = jpeg                 ? SDVR_VIDEO_ENC_JPEG
                              : input.Mpeg4Enabled ? SDVR_VIDEO_ENC_MPEG4
                                                   : SDVR_VIDEO_ENC_H264;
    definition.audio_format = audio ? 1 : 0;
    sdvr_chan_handle_t handle = 0;
    const sdvr_err_t err = sdvr_create_chan(&definition, &handle);
    if (err != SDVR_ERR_NONE) {
        LogMessage(LogError, "board %u create channel %u error %s", boardIndex, channelNumber,
                   SdkErrorText(err));
        // JpegMode and AudioEnabled stay as they were, so when a change of kind or audio fails, a
        // repeated request still sees a difference and tries again.
        return;
    }
    {
        MutexLock lock(input.Lock);
        input.ChannelHandle = handle;
    }
    // Must precede SetUpNewChannel, which chooses the record's fields by JpegMode.
    input.JpegMode = jpeg;
    input.AudioEnabled = audio;

    SetUpNewChannel(input, r, d, q);
    std::uint8_t threshold = 0;
    {
        // The threshold is copied out so that the SDK call and any logging in EnableMotion run
        // without the lock.
        MutexLock lock(input.Lock);
        threshold = input.MotionThreshold;
    }
    // Either way the new channel stays in use.
    EnableMotion(input, threshold);
}

// Needs a live handle and leaves it stored; CreateChannel clears it afterwards. Each refused step
// is logged and the next still runs, so a failure to switch something off does not prevent the
// destruction.
void DestroyChannel(CCorvaneInput& input) {
    const sdvr_chan_handle_t handle = input.ChannelHandle;
    // Asked while the SDK still knows the handle, for the log lines below.
    const ChannelPlace place = PlaceOf(input);
    sdvr_err_t err = sdvr_enable_motion_detection(handle, 0, 0);
    if (err != SDVR_ERR_NONE)
        LogMessage(LogError, "board %u disable motion channel %u error %s", place.board,
                   place.channel, SdkErrorText(err));
    err = sdvr_enable_encoder(handle, 0, 0);
    if (err != SDVR_ERR_NONE)
        LogMessage(LogError, "board %u disable channel %u error %s", place.board, place.channel,
                   SdkErrorText(err));
    // SetGridCell changes GridCells, hence the copy.
    const std::map<std::uint8_t, SmoGridCell> panes = input.GridCells;
    for (const auto& [port, cached] : panes) {
        SmoGridCell cell = cached;
        cell.Enable = 0;
        SetGridCell(input, port, cell);
    }
    err = sdvr_destroy_chan(handle);
    if (err != SDVR_ERR_NONE) LogMessage(LogError, "destroy channel error %s", SdkErrorText(err));
    // Taken only after sdvr_destroy_chan, which may wait for the SDK's threads: a stream thread
    // waiting for Lock would then never finish. The reset keeps the old channel's motion state
    // from carrying over to the next one.
    MutexLock lock(input.Lock);
    input.MotionSince = pt::invalid_datetime;
    input.MotionActive = 0;
}

// Audio is part of the channel definition, so switching it means creating the channel again. A
// missing or non-integer "Enabled" changes nothing.
void ApplyAudioChannel(CCorvaneInput& input, const TiXmlElement& audioChannel) {
    int enabled = 0;
    if (audioChannel.QueryIntAttribute("Enabled", &enabled) != TIXML_SUCCESS) return;
    const bool audio = enabled != 0;
    // Without this check, repeating the current setting would tear down a running channel.
    if (audio == input.AudioEnabled) return;
    const ChannelPlace place = PlaceOf(input);
    CreateChannel(input, place.board, place.channel, input.JpegMode, audio, nullptr);
}

// Returns true when "Enabled" or "Width" is present, even with an unchanged value, or when
// "Standard" asks for the other kind. Frame rate, quality, sensitivity and mask do not count.
// "Enabled" is only stored here; the encoder itself is not switched.
bool ApplyChannel(CCorvaneInput& input, const TiXmlElement& channel, std::uint32_t width,
                  std::uint32_t height) {
    bool changed = false;
    int value = 0;
    if (channel.QueryIntAttribute("Enabled", &value) == TIXML_SUCCESS) {
        input.VideoEnabled = value != 0;
        changed = true;
    }
    // Handled before the record is read, because a re-creation replaces the channel and decides
    // which codec fields apply. 0 selects JPEG, any other value the board's MPEG-4 or H.264.
    if (channel.QueryIntAttribute("Standard", &value) == TIXML_SUCCESS) {
        const bool jpeg = value == 0;
        if (jpeg != input.JpegMode) {
            const ChannelPlace place = PlaceOf(input);
            CreateChannel(input, place.board, place.channel, jpeg, input.AudioEnabled, nullptr);
            changed = true;
        }
    }
    EncoderParams p;
    // The three encoder attributes edit one copy of the record, which is written back once. If it
    // cannot be read they are skipped, while sensitivity and mask are still applied.
    if (ReadParams(input, &p)) {
        if (channel.QueryIntAttribute("Framerate", &value) == TIXML_SUCCESS) {
            p.frame_rate = static_cast<std::uint8_t>(value);
            if (IsMpeg4(input)) {
                p.codec.mpeg4.frame_rate = static_cast<std::uint8_t>(value);
            } else if (IsH264(input)) {
                p.codec.h264 =
                    WithH264Field(p.codec.h264, kH264FrameMask, SDVR_H264_FRAME_RATE_SHIFT,
                                  static_cast<std::uint32_t>(value) & 0x7Fu);
            }
        }
        if (channel.QueryIntAttribute("Width", &value) == TIXML_SUCCESS) {
            p.res_decimation = DecimationFor(channel, value, width, height);
            changed = true;
        }
        if (channel.QueryIntAttribute("Quality", &value) == TIXML_SUCCESS) {
            if (input.JpegMode) {
                p.jpeg_quality =
                    static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) * 10u - 1u);
            } else if (input.Mpeg4Enabled) {
                p.codec.mpeg4.quality =
                    static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) * 10u);
            } else if (H264Field(p.codec.h264, SDVR_H264_MODE_MASK, SDVR_H264_MODE_SHIFT) ==
                       SDVR_H264_MODE_CONSTANT_QUALITY) {
                // The encoder mode is written along with the quality. Only its low three bits fit
                // the field, so an EncMode of 9 would be stored as 1.
                std::uint32_t w = p.codec.h264;
                w = WithH264Field(w, SDVR_H264_ENC_MODE_MASK, SDVR_H264_ENC_MODE_SHIFT,
                                  input.EncMode & 7u);
                w = WithH264Field(w, kH264QualityMask, SDVR_H264_QUALITY_SHIFT,
                                  QualityToSdk(input, value) & 0x7Fu);
                p.codec.h264 = w;
            }
        }
        WriteParams(input, p);
    }
    if (channel.QueryIntAttribute("Sensitivity", &value) == TIXML_SUCCESS) {
        // The scale is inverted, since a more sensitive input needs a lower threshold: sensitivity
        // 6 gives 4, the input's initial value, and 10 gives 0.
        const auto threshold = static_cast<std::uint8_t>(10u - static_cast<std::uint32_t>(value));
        if (EnableMotion(input, threshold)) {
            // Stored only once the SDK has accepted it, so that the stream thread judges frames by
            // the threshold the SDK detects with.
            MutexLock lock(input.Lock);
            input.MotionThreshold = threshold;
        }
    }
    // Comes after any re-creation, so the mask reaches the new channel. Without the attribute no
    // mask is applied here.
    if (const char* mask = channel.Attribute("Mask")) ApplyMotionMask(input, mask, width, height);
    return changed;
}
