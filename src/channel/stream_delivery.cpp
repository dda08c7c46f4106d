#include "channel/stream_delivery.h"

#include <tinyxml.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "base/log_message.h"
#include "base/posting.h"
#include "base/unix_time.h"
#include "channel/channel_address.h"
#include "channel/corvane_input.h"
#include "channel/hold_expiry.h"
#include "port/mutex.h"

namespace {

// Frame types of the SDK's frame-type byte, as this path treats them.
constexpr std::uint8_t kH264Key = 4;         // key frame after HeaderA and HeaderB
                                             // 5 and 6: H.264 P and B frames
constexpr std::uint8_t kSei = 7;             // fetched for loss and motion, then dropped
constexpr std::uint8_t kHeaderA = 8;
constexpr std::uint8_t kHeaderB = 9;
constexpr std::uint8_t kJpeg = 10;           // a picture, complete in itself
constexpr std::uint8_t kMpeg4Key = 12;       // key frame after HeaderC
constexpr std::uint8_t kMpeg4P = 13;
constexpr std::uint8_t kHeaderC = 15;
constexpr std::uint8_t kRawVideo = 18;       // never fetched
constexpr std::uint8_t kAudio = 102;

// Frame codes and classes of the PES events.
constexpr std::uint64_t kCodeJpeg = 8;
constexpr std::uint64_t kCodeMpeg4 = 32;
constexpr std::uint64_t kCodeH264 = 64;
constexpr std::uint64_t kCodeAudio = 128;
constexpr std::uint8_t kClassAudio = 0;
constexpr std::uint8_t kClassKey = 1;
constexpr std::uint8_t kClassDependent = 2;

// Frame flags.
constexpr std::uint8_t kFlagMotion = 0x80;
constexpr std::uint8_t kFlagRecord = 0x40;

// Header bytes of an SDK stream buffer that this path reads.
constexpr std::size_t kMotionValueOffset = 12;
constexpr std::size_t kSignalFlagsOffset = 15;
constexpr std::uint8_t kVideoLossBit = 0x01;

// SDK timestamp units per millisecond.
constexpr std::uint64_t kStampUnitsPerMs = 100;

// Frames further apart than this do not carry the motion state over.
constexpr pt::datetime kMotionGapMs = 1000;

bool IsVideoType(std::uint8_t type) {
    return (type >= kH264Key && type <= kJpeg) || type == kMpeg4Key || type == kMpeg4P ||
           type == kHeaderC;
}

bool IsKeyType(std::uint8_t type) {
    return type == kH264Key || type == kJpeg || type == kMpeg4Key;
}

// Gives the SDK its buffer back when the delivery ends, on every path.
class BufferReturn {
public:
    explicit BufferReturn(sdvr_av_buffer_t* buffer) : buffer_(buffer) {}
    ~BufferReturn() { (void)sdvr_release_av_buffer(buffer_); }
    BufferReturn(const BufferReturn&) = delete;
    BufferReturn& operator=(const BufferReturn&) = delete;

private:
    sdvr_av_buffer_t* buffer_;
};

std::uint8_t HeaderByte(const sdvr_av_buffer_t* buffer, std::size_t offset) {
    std::uint8_t value = 0;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(buffer) + offset, 1);
    return value;
}

// Sets the count of a byte buffer to n. The storage grows by half again
// when it must grow, so that frames of varying sizes settle on one block
// soon; it never shrinks. False (buffer unchanged) when n does not fit or
// memory runs out.
bool ResizeBuffer(pt::tpodlist<std::uint8_t>& buffer, std::uint64_t n) {
    if (n > static_cast<std::uint64_t>(INT_MAX)) return false;
    const int count = static_cast<int>(n);
    try {
        const int capacity = buffer.get_capacity();
        if (count > capacity) {
            const int headroom = capacity < INT_MAX / 3 * 2 ? capacity + capacity / 2 : INT_MAX;
            buffer.set_capacity(std::max(count, headroom));
        }
        buffer.set_count(count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Appends size bytes from data at offset `at` of buffer.
void CopyInto(pt::tpodlist<std::uint8_t>& buffer, std::size_t at, const void* data,
              std::size_t size) {
    if (size != 0) std::memcpy(buffer.begin() + at, data, size);
}

void StoreHeader(pt::tpodlist<std::uint8_t>& header, const std::uint8_t* payload,
                 std::uint32_t size) {
    if (ResizeBuffer(header, size)) CopyInto(header, 0, payload, size);
}

// One Video > Input device event for channel k.
void PostVideoInput(std::uint32_t deviceNumber, const TiXmlElement& input) {
    TiXmlElement video("Video");
    video.InsertEndChild(input);
    PostDeviceElement(deviceNumber, video);
}

// The debounced motion state after a frame with motion value m arriving at
// now.
std::uint32_t UpdateMotion(CCorvaneInput& input, std::uint8_t m, pt::datetime now)
    REQUIRES(input.Lock) {
    const bool above = m > input.MotionThreshold;
    const pt::datetime previous = input.MotionLastFrame;
    input.MotionLastFrame = now;
    // A frame after a gap (or the first one) decides by itself. The gap is
    // measured from the input's previous frame, so that thresholds of more
    // than a second are honoured.
    if (!pt::isvalid(input.MotionSince) || !pt::isvalid(previous) ||
        now - previous > kMotionGapMs || previous - now > kMotionGapMs) {
        input.MotionSince = now;
        input.MotionActive = above ? 1 : 0;
        return input.MotionActive;
    }
    const pt::datetime e = now - input.MotionSince;
    if (above) {
        if (input.MotionActive == 1) {
            input.MotionSince = now;
            return 1;
        }
        if (e >= input.BeginThreshold) {
            input.MotionActive = 1;
            return 1;
        }
        return 0;
    }
    if (input.MotionActive == 0) {
        input.MotionSince = now;
        return 0;
    }
    if (e >= input.EndThreshold) {
        input.MotionActive = 0;
        return 0;
    }
    return 1;
}

// The audio path: no loss or motion, no header, the arrival time.
void DeliverAudio(sdvr_chan_handle_t handle, std::uint32_t context, std::uint32_t channel,
                  std::uint32_t deviceNumber, UnixTime arrival) {
    sdvr_av_buffer_t* buffer = nullptr;
    if (sdvr_get_stream_buffer(handle, kAudio, context, &buffer) != SDVR_ERR_NONE) return;
    BufferReturn giveBack(buffer);
    std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    if (sdvr_av_buf_payload(buffer, &data, &size) != SDVR_ERR_NONE) return;
    // Two bytes per sample in, the first of each pair out, in place.
    const std::uint32_t half = size / 2;
    for (std::uint32_t i = 0; i < half; ++i) data[i] = data[2 * i];
    PostPesEvent(half, data, ChannelAddress(deviceNumber, ChannelCode(channel, ChannelKind::Audio)),
                 kCodeAudio, kClassAudio, 0, arrival.seconds, arrival.milliseconds);
}

}  // namespace

bool ExpireRecordHolds(CCorvaneInput& input, pt::datetime time) {
    EraseExpiredHolds(input.RecordHolds, time);
    return !input.RecordHolds.empty();
}

void DeliverFrame(CCorvaneInput& input, sdvr_chan_handle_t handle, std::uint8_t frameType,
                  std::uint32_t context, std::uint32_t deviceNumber) {
    const pt::datetime now = pt::now(true);
    const UnixTime arrival = ToUnix(now);
    const std::uint32_t k = static_cast<std::uint8_t>(sdvr_get_chan_num(handle));

    if (frameType == kRawVideo) return;
    if (frameType != kAudio && !IsVideoType(frameType)) {
        LogMessage(LogDebug, "handle[%x] frame_type[%u]\n", handle, static_cast<unsigned>(frameType));
        return;
    }
    MutexLock delivery(input.DeliveryLock);
    if (frameType == kAudio) {
        DeliverAudio(handle, context, k, deviceNumber, arrival);
        return;
    }

    sdvr_av_buffer_t* buffer = nullptr;
    if (sdvr_get_stream_buffer(handle, frameType, context, &buffer) != SDVR_ERR_NONE) return;
    BufferReturn giveBack(buffer);

    // Loss and motion: the state changes under Lock, the events go out
    // after it.
    const std::uint8_t loss = HeaderByte(buffer, kSignalFlagsOffset) & kVideoLossBit;
    const std::uint8_t m = HeaderByte(buffer, kMotionValueOffset);
    bool lossChanged = false;
    bool motionChanged = false;
    std::uint32_t motion = 0;
    {
        MutexLock lock(input.Lock);
        if (loss != input.LossReported) {
            input.LossReported = loss;
            lossChanged = true;
        }
        motion = UpdateMotion(input, m, now);
        if (motion != input.MotionReported) {
            input.MotionReported = static_cast<std::uint8_t>(motion);
            motionChanged = true;
        }
    }
    const auto seconds32 = static_cast<int>(static_cast<std::int32_t>(arrival.seconds));
    if (lossChanged) {
        TiXmlElement element("Input");
        element.SetAttribute("Number", static_cast<int>(k));
        element.SetAttribute("Loss", loss);
        element.SetAttribute("Time", seconds32);
        element.SetAttribute("Milliseconds", arrival.milliseconds);
        PostVideoInput(deviceNumber, element);
    }
    if (motionChanged) {
        TiXmlElement element("Input");
        element.SetAttribute("Number", static_cast<int>(k));
        element.SetAttribute("Context", static_cast<int>(context));
        element.SetAttribute("Motion", static_cast<int>(motion));
        element.SetAttribute("Time", seconds32);
        element.SetAttribute("Milliseconds", arrival.milliseconds);
        PostVideoInput(deviceNumber, element);
    }

    std::uint8_t* payload = nullptr;
    std::uint32_t size = 0;
    if (sdvr_av_buf_payload(buffer, &payload, &size) != SDVR_ERR_NONE) return;

    // The stream buffers belong to the stream delivery alone: DeliveryLock
    // keeps them steady from here until the core's callback returned.
    const std::uint8_t* data = payload;
    std::uint32_t length = size;
    switch (frameType) {
    case kHeaderA:
        StoreHeader(input.HeaderA, payload, size);
        return;
    case kHeaderB:
        StoreHeader(input.HeaderB, payload, size);
        return;
    case kHeaderC:
        StoreHeader(input.HeaderC, payload, size);
        return;
    case kSei:
        LogMessage(LogDebug, "av buffer frame_type[%u]", static_cast<unsigned>(frameType));
        return;
    case kH264Key:
    case kMpeg4Key: {
        const pt::tpodlist<std::uint8_t>& first = frameType == kH264Key ? input.HeaderA : input.HeaderC;
        const std::size_t a = static_cast<std::size_t>(first.get_count());
        const std::size_t b =
            frameType == kH264Key ? static_cast<std::size_t>(input.HeaderB.get_count()) : 0;
        // A key frame that cannot be joined is not posted half made.
        if (!ResizeBuffer(input.FrameAssembly, std::uint64_t{a} + b + size)) return;
        CopyInto(input.FrameAssembly, 0, first.begin(), a);
        if (b != 0) CopyInto(input.FrameAssembly, a, input.HeaderB.begin(), b);
        CopyInto(input.FrameAssembly, a + b, payload, size);
        data = input.FrameAssembly.begin();
        length = static_cast<std::uint32_t>(input.FrameAssembly.get_count());
        break;
    }
    default:  // 5, 6, 10, 13: the payload as it is
        break;
    }

    const bool key = IsKeyType(frameType);
    std::uint64_t stamp = 0;
    const bool stamped = sdvr_get_buffer_timestamp(buffer, &stamp) == SDVR_ERR_NONE;
    pt::datetime frameTime = now;
    std::uint8_t flags = motion == 1 ? kFlagMotion : 0;
    {
        MutexLock lock(input.Lock);
        if (key) {
            if (stamped) {
                input.ReferenceTime = now;
                input.ReferenceStamp = stamp;
            }
        } else if (stamped && input.ReferenceTime != 0 && stamp >= input.ReferenceStamp) {
            // Without a reference yet, or with a stamp from before it, the
            // difference means nothing: such a frame keeps its arrival time.
            const pt::datetime timed =
                input.ReferenceTime +
                static_cast<pt::datetime>((stamp - input.ReferenceStamp) / kStampUnitsPerMs);
            if (pt::isvalid(timed)) frameTime = timed;
        }
        if (ExpireRecordHolds(input, frameTime)) flags |= kFlagRecord;
    }
    const UnixTime time = frameTime == now ? arrival : ToUnix(frameTime);
    const std::uint64_t code = frameType == kJpeg      ? kCodeJpeg
                               : input.Mpeg4Enabled    ? kCodeMpeg4
                                                       : kCodeH264;
    PostPesEvent(length, data, ChannelAddress(deviceNumber, ChannelCode(k, ChannelKind::Video)),
                 code, key ? kClassKey : kClassDependent, flags, time.seconds, time.milliseconds);
}
