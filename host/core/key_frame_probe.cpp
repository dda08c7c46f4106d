/*
 * Decodes one key frame to learn its picture size and cuts the codec's global header out of the
 * same bytes. ProbeKeyFrame copies the frame into a packet, runs it through a single-use decoder
 * and then calls SplitExtradata, which picks the scan for the stream kind. Both scans step from
 * start code to start code with NextStartCode and treat a result equal to size as the end. The
 * decoder objects live in owning pointers, so an early return releases them.
 */
#include "core/key_frame_probe.h"

#include "core/av_handles.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
}

namespace corvane::host {
namespace {

// Start of the next start code (00 00 01) at or after from; size when none.
std::size_t NextStartCode(const std::uint8_t* data, std::size_t size, std::size_t from) {
    // Writing the bound as i + 3 <= size avoids the unsigned wrap that size - 3 would give for
    // inputs shorter than three bytes.
    for (std::size_t i = from; i + 3 <= size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            return i;
        }
    }
    return size;
}

// Keeps the units in stream order and gives each the same 4-byte start code, whichever length it
// had in the input. Bytes before the first start code are dropped.
std::vector<std::uint8_t> H264ParameterSets(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> out;
    std::size_t at = NextStartCode(data, size, 0);
    while (at < size) {
        const std::size_t unit = at + 3;
        std::size_t next = NextStartCode(data, size, unit);
        // A 4-byte start code of the next unit leaves its leading zero here.
        std::size_t end = next;
        // For 67 42 00 00 00 01 the next code is found at the second zero, so the first one is
        // trimmed here. The last unit has no follower and keeps its trailing zeros.
        while (end > unit && data[end - 1] == 0 && next < size) {
            --end;
        }
        if (unit < end) {
            // The low five bits hold the NAL type: 0x67 gives 7 and 0x68 gives 8.
            const unsigned type = data[unit] & 0x1F;
            if (type == 7 || type == 8) {
                static constexpr std::uint8_t StartCode[] = {0, 0, 0, 1};
                out.insert(out.end(), std::begin(StartCode), std::end(StartCode));
                out.insert(out.end(), data + unit, data + end);
            }
        }
        at = next;
    }
    return out;
}

// The prefix is copied whole, start codes included. A VOP at offset 0 has nothing before it and
// gives an empty result, as does a frame without a VOP.
std::vector<std::uint8_t> Mpeg4Headers(const std::uint8_t* data, std::size_t size) {
    for (std::size_t at = NextStartCode(data, size, 0); at < size;
         at = NextStartCode(data, size, at + 3)) {
        if (at + 3 < size && data[at + 3] == 0xB6) {
            return std::vector<std::uint8_t>(data, data + at);
        }
    }
    return {};
}

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace

std::vector<std::uint8_t> SplitExtradata(StreamKind kind, const std::uint8_t* data,
                                         std::size_t size) {
    switch (kind) {
    case StreamKind::H264:
        return H264ParameterSets(data, size);
    case StreamKind::Mpeg4:
        return Mpeg4Headers(data, size);
    default:
        return {};
    }
}

bool ProbeKeyFrame(StreamKind kind, const std::uint8_t* data, std::size_t size,
                   KeyFrameFacts& facts, std::string& error) {
    const AVCodec* codec = avcodec_find_decoder(CodecIdOf(kind));
    if (codec == nullptr) {
        error = "no " + std::string(StreamKindName(kind)) + " decoder in libavcodec";
        return false;
    }
    AvCodecContextPtr context(avcodec_alloc_context3(codec));
    AvPacketPtr packet(av_packet_alloc());
    AvFramePtr frame(av_frame_alloc());
    if (!context || !packet || !frame || size > INT32_MAX ||
        av_new_packet(packet.get(), static_cast<int>(size)) < 0) {
        error = "out of memory probing a key frame";
        return false;
    }
    std::memcpy(packet->data, data, size);
    // With one thread the decoder does not hold frames back for frame-level threading.
    context->thread_count = 1;
    int rc = avcodec_open2(context.get(), codec, nullptr);
    if (rc < 0) {
        error = "cannot open the " + std::string(StreamKindName(kind)) + " decoder: " + AvError(rc);
        return false;
    }
    rc = avcodec_send_packet(context.get(), packet.get());
    if (rc >= 0) {
        // Without the drain a decoder that delays output for reordering could answer that it needs
        // more input.
        avcodec_send_packet(context.get(), nullptr);  // drain: one frame in, one out
        rc = avcodec_receive_frame(context.get(), frame.get());
    }
    if (rc < 0 || frame->width <= 0 || frame->height <= 0) {
        error = "key frame of " + std::to_string(size) + " bytes does not decode" +
                (rc < 0 ? ": " + AvError(rc) : std::string());
        return false;
    }
    facts.Width = frame->width;
    facts.Height = frame->height;
    facts.Extradata = SplitExtradata(kind, data, size);
    // JPEG alone may pass with empty extradata.
    if (kind != StreamKind::Jpeg && facts.Extradata.empty()) {
        error = "key frame carries no stream headers";
        return false;
    }
    return true;
}

}  // namespace corvane::host
