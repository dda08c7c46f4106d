#include "channel/stream_delivery.h"

#include <tinyxml.h>

#include <cstring>

#include "base/hold_expiry.h"
#include "base/log_message.h"
#include "base/posting.h"
#include "base/unix_time.h"
#include "channel/channel_address.h"
#include "channel/corvane_input.h"
#include "channel/frame_route.h"
#include "channel/motion_debounce.h"
#include "channel/stream_assembly.h"
#include "port/mutex.h"

bool ExpireRecordHolds(CCorvaneInput& input, pt::datetime time) {
    EraseExpiredHolds(input.RecordHolds, time);
    return !input.RecordHolds.empty();
}

namespace {

// Header bytes of an SDK stream buffer that this path reads.
constexpr std::size_t kMotionValueOffset = 12;
constexpr std::size_t kSignalFlagsOffset = 15;
constexpr std::uint8_t kVideoLossBit = 0x01;

// SDK timestamp units per millisecond.
constexpr std::uint64_t kStampUnitsPerMs = 100;

// A refused release: the buffer is kept to be offered again (out of line,
// off the path of every frame).
[[gnu::noinline, gnu::cold]] void KeepRefused(RefusedBuffers& refused, sdvr_av_buffer_t* buffer,
                                              sdvr_err_t code) {
    refused.Keep(buffer, code);
}

[[gnu::noinline, gnu::cold]] void RetryRefused(RefusedBuffers& refused) { (void)refused.Retry(); }

// One buffer taken from the SDK: fetched by the constructor, given back by
// the destructor, on every path and after the core's callback returned. One
// the SDK does not take back is kept with the input's refused buffers.
class TakenBuffer {
public:
    TakenBuffer(RefusedBuffers& refused, sdvr_chan_handle_t handle, std::uint8_t frameType,
                std::uint32_t context)
        : refused_(refused),
          taken_(sdvr_get_stream_buffer(handle, frameType, context, &buffer_) == SDVR_ERR_NONE) {}
    ~TakenBuffer() {
        if (!taken_) return;
        if (const sdvr_err_t code = sdvr_release_av_buffer(buffer_); code != SDVR_ERR_NONE)
            KeepRefused(refused_, buffer_, code);
    }
    TakenBuffer(const TakenBuffer&) = delete;
    TakenBuffer& operator=(const TakenBuffer&) = delete;

    // False when the SDK had no buffer to give: nothing to release.
    bool Taken() const { return taken_; }

    std::uint8_t HeaderByte(std::size_t offset) const {
        std::uint8_t value = 0;
        std::memcpy(&value, reinterpret_cast<const unsigned char*>(buffer_) + offset, 1);
        return value;
    }
    bool ReadPayload(std::uint8_t** data, std::uint32_t* size) {
        return sdvr_av_buf_payload(buffer_, data, size) == SDVR_ERR_NONE;
    }
    bool ReadStamp(std::uint64_t* stamp) {
        return sdvr_get_buffer_timestamp(buffer_, stamp) == SDVR_ERR_NONE;
    }

private:
    RefusedBuffers& refused_;
    sdvr_av_buffer_t* buffer_ = nullptr;
    bool taken_;
};

// What the delivery read from one video buffer, before it takes the input's
// lock.
struct FrameSample {
    FrameRoute route;
    std::uint8_t loss;         // bit 0 of header byte 15
    std::uint8_t motionValue;  // header byte 12
    pt::datetime now;          // arrival time
    bool posted;               // the frame goes to the core (payload read, a posted route)
    bool stamped;              // stamp read
    std::uint64_t stamp;
};

// What the input's state made of the buffer.
struct FrameOutcome {
    bool lossChanged = false;
    bool motionChanged = false;
    std::uint32_t motion = 0;
    pt::datetime time = 0;   // posted frames: the frame's time
    bool recording = false;  // posted frames: a record hold covers that time
};

// The frame time of a posted frame, and the time reference of the input.
pt::datetime TimeFrame(CCorvaneInput& input, const FrameSample& s) REQUIRES(input.Lock) {
    if (s.route != FrameRoute::Dependent) {
        // Key frames and pictures carry their arrival time and, when their
        // stamp could be read, become the reference of the frames after.
        if (s.stamped) {
            input.ReferenceTime = s.now;
            input.ReferenceStamp = s.stamp;
        }
        return s.now;
    }
    // Without a reference yet, or with a stamp from before it, the
    // difference means nothing: such a frame keeps its arrival time.
    if (!s.stamped || input.ReferenceTime == 0 || s.stamp < input.ReferenceStamp) return s.now;
    const pt::datetime timed =
        input.ReferenceTime +
        static_cast<pt::datetime>((s.stamp - input.ReferenceStamp) / kStampUnitsPerMs);
    return pt::isvalid(timed) ? timed : s.now;
}

// The one section of a video buffer under the input's Lock: the loss bit
// and the motion state always; for a posted frame also its time (and the
// reference) and the record holds at that time.
FrameOutcome UpdateInput(CCorvaneInput& input, const FrameSample& s) EXCLUDES(input.Lock) {
    FrameOutcome out;
    MutexLock lock(input.Lock);
    if (s.loss != input.LossReported) {
        input.LossReported = s.loss;
        out.lossChanged = true;
    }
    out.motion = UpdateMotion(input, s.motionValue, s.now);
    if (out.motion != input.MotionReported) {
        input.MotionReported = static_cast<std::uint8_t>(out.motion);
        out.motionChanged = true;
    }
    if (s.posted) {
        out.time = TimeFrame(input, s);
        out.recording = ExpireRecordHolds(input, out.time);
    }
    return out;
}

// One Video > Input device event.
void PostVideoInput(std::uint32_t deviceNumber, const TiXmlElement& input) {
    TiXmlElement video("Video");
    video.InsertEndChild(input);
    PostDeviceElement(deviceNumber, video);
}

// The loss and motion events of a buffer that changed them, in that order.
// Rare (a camera's signal or motion changes), and kept out of line so that
// the path of every frame stays small.
[[gnu::noinline, gnu::cold]] void PostSignalEvents(const FrameSample& s, const FrameOutcome& out,
                                                   std::uint32_t k, std::uint32_t context,
                                                   std::uint32_t deviceNumber) {
    const UnixTime arrival = ToUnix(s.now);
    const auto seconds32 = static_cast<int>(static_cast<std::int32_t>(arrival.seconds));
    if (out.lossChanged) {
        TiXmlElement element("Input");
        element.SetAttribute("Number", static_cast<int>(k));
        element.SetAttribute("Loss", s.loss);
        element.SetAttribute("Time", seconds32);
        element.SetAttribute("Milliseconds", arrival.milliseconds);
        PostVideoInput(deviceNumber, element);
    }
    if (out.motionChanged) {
        TiXmlElement element("Input");
        element.SetAttribute("Number", static_cast<int>(k));
        element.SetAttribute("Context", static_cast<int>(context));
        element.SetAttribute("Motion", static_cast<int>(out.motion));
        element.SetAttribute("Time", seconds32);
        element.SetAttribute("Milliseconds", arrival.milliseconds);
        PostVideoInput(deviceNumber, element);
    }
}

[[gnu::noinline, gnu::cold]] void LogUnknownType(sdvr_chan_handle_t handle, std::uint8_t type) {
    LogMessage(LogDebug, "handle[%x] frame_type[%u]\n", handle, static_cast<unsigned>(type));
}

[[gnu::noinline, gnu::cold]] void LogSei(std::uint8_t type) {
    LogMessage(LogDebug, "av buffer frame_type[%u]", static_cast<unsigned>(type));
}

// The audio path: no loss or motion, no header, the arrival time.
void DeliverAudio(CCorvaneInput& input, sdvr_chan_handle_t handle, std::uint32_t context,
                  std::uint32_t k, std::uint32_t deviceNumber, pt::datetime now) {
    TakenBuffer buffer(input.Refused, handle, FrameAudio, context);
    if (!buffer.Taken()) return;
    std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    if (!buffer.ReadPayload(&data, &size)) return;
    // Two bytes per sample in, the first of each pair out, in place.
    const std::uint32_t half = size / 2;
    for (std::uint32_t i = 0; i < half; ++i) data[i] = data[2 * i];
    const UnixTime arrival = ToUnix(now);
    PostPesEvent(half, data, ChannelAddress(deviceNumber, ChannelCode(k, ChannelKind::Audio)),
                 FrameCodeAudio, FrameClassAudio, 0, arrival.seconds, arrival.milliseconds);
}

// Posts a video frame of length bytes at data with the time and flags the
// input's state gave it.
void PostVideoFrame(const CCorvaneInput& input, const std::uint8_t* data, std::uint32_t length,
                    FrameRoute route, const FrameOutcome& out, std::uint32_t k,
                    std::uint32_t deviceNumber) {
    const UnixTime time = ToUnix(out.time);
    const std::uint64_t code = route == FrameRoute::Picture ? FrameCodeJpeg
                               : input.Mpeg4Enabled         ? FrameCodeMpeg4
                                                            : FrameCodeH264;
    const std::uint8_t flags = static_cast<std::uint8_t>((out.motion == 1 ? FrameFlagMotion : 0) |
                                                         (out.recording ? FrameFlagRecord : 0));
    PostPesEvent(length, data, ChannelAddress(deviceNumber, ChannelCode(k, ChannelKind::Video)),
                 code, route == FrameRoute::Dependent ? FrameClassDependent : FrameClassKey, flags,
                 time.seconds, time.milliseconds);
}

// A video buffer: fetched, its header and payload read, the input's state
// updated in one locked section, the loss and motion events posted when they
// changed, then by route: a header stored, a key frame joined and posted
// (both under DeliveryLock), another frame posted as it is.
void DeliverVideo(CCorvaneInput& input, sdvr_chan_handle_t handle, std::uint8_t frameType,
                  FrameRoute route, std::uint32_t context, std::uint32_t deviceNumber,
                  pt::datetime now) EXCLUDES(input.Lock, input.DeliveryLock) {
    TakenBuffer buffer(input.Refused, handle, frameType, context);
    if (!buffer.Taken()) return;

    FrameSample s{route,
                  static_cast<std::uint8_t>(buffer.HeaderByte(kSignalFlagsOffset) & kVideoLossBit),
                  buffer.HeaderByte(kMotionValueOffset),
                  now,
                  false,
                  false,
                  0};
    std::uint8_t* payload = nullptr;
    std::uint32_t size = 0;
    const bool readable = buffer.ReadPayload(&payload, &size);
    s.posted = readable && IsPostedVideo(route);
    if (s.posted) s.stamped = buffer.ReadStamp(&s.stamp);

    const FrameOutcome out = UpdateInput(input, s);
    const std::uint32_t k = input.CameraIndex;  // the channel number it was found by
    if (out.lossChanged || out.motionChanged) PostSignalEvents(s, out, k, context, deviceNumber);
    if (!readable) return;

    switch (route) {
    case FrameRoute::Header: {
        MutexLock delivery(input.DeliveryLock);
        StoreStreamHeader(input, frameType, payload, size);
        return;
    }
    case FrameRoute::Sei:
        LogSei(frameType);
        return;
    case FrameRoute::Key: {
        // The joined frame stays put until the core's callback returned.
        MutexLock delivery(input.DeliveryLock);
        JoinedFrame joined{};
        if (JoinKeyFrame(input, frameType, payload, size, &joined))
            PostVideoFrame(input, joined.data, joined.length, route, out, k, deviceNumber);
        return;
    }
    default:  // pictures and dependent frames: the payload as it is
        PostVideoFrame(input, payload, size, route, out, k, deviceNumber);
        return;
    }
}

}  // namespace

void DeliverFrame(CCorvaneInput& input, sdvr_chan_handle_t handle, std::uint8_t frameType,
                  std::uint32_t context, std::uint32_t deviceNumber) {
    // The arrival time is taken for every buffer, before anything else.
    const pt::datetime now = pt::now(true);
    // Buffers the SDK refused earlier are offered again first, so that the
    // channel has them back before it runs short.
    if (input.Refused.Pending()) [[unlikely]]
        RetryRefused(input.Refused);
    const FrameRoute route = RouteOf(frameType);
    switch (route) {
    case FrameRoute::Ignored:
        return;
    case FrameRoute::Unknown:
        LogUnknownType(handle, frameType);
        return;
    case FrameRoute::Audio:
        DeliverAudio(input, handle, context, input.CameraIndex, deviceNumber, now);
        return;
    default:
        break;
    }
    DeliverVideo(input, handle, frameType, route, context, deviceNumber, now);
}
