/*
 * Turns Annex B H.264 frames into MP4 byte strings held in memory. Start must succeed before Add:
 * it probes the key frame, lets libavformat write a header through WriteOut into Pending, and
 * keeps those bytes as Init with the time scale, codec string and base time. Add then builds each
 * fragment by hand with the box helpers, without calling libavformat, and relies on the timing
 * state that Start reset. Context doubles as the started flag, so once it exists Start's failure
 * paths go through Close.
 */
#include "web/fmp4_muxer.h"

#include "core/key_frame_probe.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

namespace corvane::host {
namespace {

constexpr AVRational Milliseconds{1, 1000};
constexpr int IoBufferSize = 64 * 1024;

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace

std::string H264CodecString(const std::uint8_t* data, std::size_t size) {
    // Only the 3-byte start code is searched for, since a 4-byte one ends in the same bytes. The
    // bound keeps the three bytes after the type byte in range: 00 00 01 67 4d 40 1e has size 7,
    // matches at i = 0 (0x67 & 0x1F is 7, an SPS) and gives avc1.4d401e.
    for (std::size_t i = 0; i + 6 < size; ++i) {
        const bool start3 = data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1;
        if (!start3) {
            continue;
        }
        const std::uint8_t* nal = data + i + 3;
        if ((nal[0] & 0x1F) == 7 && i + 6 < size) {
            char text[16];
            std::snprintf(text, sizeof text, "avc1.%02x%02x%02x", nal[1], nal[2], nal[3]);
            return text;
        }
    }
    return "avc1.42e01e";
}

Fmp4Muxer::~Fmp4Muxer() { Close(); }

void Fmp4Muxer::Close() {
    if (Context != nullptr) {
        avformat_free_context(Context);
        Context = nullptr;
    }
    // avio_context_free does not free the I/O buffer, so that goes first. It is taken from Io and
    // not from the pointer Start allocated, because libavformat may have replaced the buffer.
    if (Io != nullptr) {
        av_freep(&Io->buffer);
        avio_context_free(&Io);
    }
}

int Fmp4Muxer::WriteOut(void* opaque, std::uint8_t* data, int size) {
    auto* self = static_cast<Fmp4Muxer*>(opaque);
    self->Pending.insert(self->Pending.end(), data, data + size);
    return size;
}

bool Fmp4Muxer::Start(const std::uint8_t* keyFrame, std::size_t size, std::int64_t timeMs,
                      std::string& error) {
    Close();
    KeyFrameFacts facts;
    if (!ProbeKeyFrame(StreamKind::H264, keyFrame, size, facts, error)) {
        return false;
    }
    if (facts.Extradata.empty()) {
        error = "key frame without SPS and PPS";
        return false;
    }
    int rc = avformat_alloc_output_context2(&Context, nullptr, "mp4", nullptr);
    if (rc < 0 || Context == nullptr) {
        error = "cannot make an MP4 muxer: " + AvError(rc);
        return false;
    }
    // Until avio_alloc_context succeeds the buffer belongs to this function, hence the av_free
    // below, which accepts null; afterwards Close frees it through Io.
    auto* buffer = static_cast<unsigned char*>(av_malloc(IoBufferSize));
    Io = buffer != nullptr ? avio_alloc_context(buffer, IoBufferSize, 1, this, nullptr,
                                                &Fmp4Muxer::WriteOut, nullptr)
                           : nullptr;
    if (Io == nullptr) {
        av_free(buffer);
        error = "out of memory";
        Close();
        return false;
    }
    Context->pb = Io;
    Context->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVStream* stream = avformat_new_stream(Context, nullptr);
    if (stream == nullptr) {
        error = "cannot add a stream";
        Close();
        return false;
    }
    // Only a hint: avformat_write_header may choose another time base, which is why TimeScale is
    // read back from the stream afterwards.
    stream->time_base = Milliseconds;
    AVCodecParameters* par = stream->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_H264;
    par->width = facts.Width;
    par->height = facts.Height;
    // libavformat frees extradata with the stream, so it must come from the av_malloc family; the
    // zeroed padding is for bitstream readers that read past the end.
    par->extradata = static_cast<std::uint8_t*>(
        av_mallocz(facts.Extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (par->extradata == nullptr) {
        error = "out of memory";
        Close();
        return false;
    }
    std::memcpy(par->extradata, facts.Extradata.data(), facts.Extradata.size());
    par->extradata_size = static_cast<int>(facts.Extradata.size());

    AVDictionary* options = nullptr;
    // An empty moov, then a fragment whenever Add asks for one; each
    // fragment's times relative to its own moof, as browsers expect.
    av_dict_set(&options, "movflags", "frag_custom+empty_moov+default_base_moof", 0);
    Pending.clear();
    rc = avformat_write_header(Context, &options);
    av_dict_free(&options);
    if (rc < 0) {
        error = "cannot write the MP4 header: " + AvError(rc);
        Close();
        return false;
    }
    // Bytes still in the I/O buffer reach Pending only through this flush; without it Init could
    // be cut short.
    avio_flush(Io);
    Init.swap(Pending);
    Pending.clear();
    // The fragments are written here; the muxer only made the header.
    TimeScale = Context->streams[0]->time_base.den > 0 ? Context->streams[0]->time_base.den : 1000;
    Sequence = 0;
    CodecName = H264CodecString(facts.Extradata.data(), facts.Extradata.size());
    PictureWidth = facts.Width;
    PictureHeight = facts.Height;
    BaseMs = timeMs;
    // With -1 the first frame's time of 0 counts as moving forward. 40 ms is the duration its
    // fragment gets, as there is no earlier frame to measure from.
    LastPts = -1;
    LastDuration = 40;
    return true;
}

namespace {

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

void Put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    Put32(out, static_cast<std::uint32_t>(v >> 32));
    Put32(out, static_cast<std::uint32_t>(v));
}

// Opens a box: its size is filled in by CloseBox.
std::size_t OpenBox(std::vector<std::uint8_t>& out, const char* type) {
    const std::size_t at = out.size();
    Put32(out, 0);
    out.insert(out.end(), type, type + 4);
    return at;
}

// The size runs from the box's start to the current end of out, its 8-byte header included, so a
// box must be closed after the boxes inside it and before the next sibling is opened.
void CloseBox(std::vector<std::uint8_t>& out, std::size_t at) {
    const auto size = static_cast<std::uint32_t>(out.size() - at);
    for (int i = 0; i < 4; ++i) {
        out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
    }
}

// The NAL units of an Annex B access unit, each behind its 4-byte length
// (the MP4 sample format).
std::vector<std::uint8_t> LengthPrefixed(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> out;
    out.reserve(size + 16);
    std::size_t i = 0;
    // Finds the next start code at or after from and reports whether it is 3 or 4 bytes long; with
    // none left it returns size. The j > from test keeps a zero that lies before from out of the
    // code.
    auto nextStart = [&](std::size_t from, std::size_t& codeLength) {
        for (std::size_t j = from; j + 2 < size; ++j) {
            if (data[j] == 0 && data[j + 1] == 0 && data[j + 2] == 1) {
                codeLength = (j > from && data[j - 1] == 0) ? 4 : 3;
                return codeLength == 4 ? j - 1 : j;
            }
        }
        codeLength = 0;
        return size;
    };
    std::size_t codeLength = 0;
    i = nextStart(0, codeLength);
    // For 00 00 00 01 65 88 00 00 01 41 9a the codes are found at 0 (length 4) and 6 (length 3),
    // and the output is 00 00 00 02 65 88 00 00 00 02 41 9a. Data without a start code skips the
    // loop and gives an empty result, which Add rejects.
    while (i < size) {
        const std::size_t nal = i + codeLength;
        std::size_t nextLength = 0;
        std::size_t end = nextStart(nal, nextLength);
        std::size_t last = end;
        while (last > nal && data[last - 1] == 0 && end != size) {
            --last;  // trailing zeros belong to the next start code
        }
        if (last > nal) {
            Put32(out, static_cast<std::uint32_t>(last - nal));
            out.insert(out.end(), data + nal, data + last);
        }
        i = end;
        codeLength = nextLength;
    }
    return out;
}

}  // namespace

bool Fmp4Muxer::Add(const std::uint8_t* data, std::size_t size, std::int64_t timeMs, bool key,
                    std::vector<std::uint8_t>& fragment, std::string& error) {
    if (Context == nullptr) {
        error = "the stream has not started";
        return false;
    }
    if (size == 0 || size > INT32_MAX) {
        error = "empty or oversized frame";
        return false;
    }
    // Frames at 1000, 1040 and 1040 ms with BaseMs 1000 get pts 0, 40 and 41, and durations 40, 40
    // and 1. Since pts ends up above LastPts it is never negative, which the unsigned conversion
    // for tfdt needs.
    std::int64_t pts = timeMs - BaseMs;
    if (pts <= LastPts) {
        pts = LastPts + 1;
    }
    if (LastPts >= 0) {
        LastDuration = pts - LastPts;
    }
    LastPts = pts;
    const std::vector<std::uint8_t> sample = LengthPrefixed(data, size);
    if (sample.empty()) {
        error = "a frame without NAL units";
        return false;
    }
    // One fragment of one sample, at the frame's own time: moof (mfhd,
    // traf (tfhd, tfdt, trun)) and mdat. The frame lasts, as far as anyone
    // knows yet, as long as the one before it.
    const std::uint64_t scale = static_cast<std::uint64_t>(TimeScale);
    fragment.clear();
    fragment.reserve(sample.size() + 128);
    const std::size_t moof = OpenBox(fragment, "moof");
    const std::size_t mfhd = OpenBox(fragment, "mfhd");
    Put32(fragment, 0);
    Put32(fragment, ++Sequence);
    CloseBox(fragment, mfhd);
    const std::size_t traf = OpenBox(fragment, "traf");
    const std::size_t tfhd = OpenBox(fragment, "tfhd");
    Put32(fragment, 0x020000);  // default-base-is-moof
    Put32(fragment, 1);         // track
    CloseBox(fragment, tfhd);
    const std::size_t tfdt = OpenBox(fragment, "tfdt");
    Put32(fragment, 0x01000000);  // version 1: 64-bit time
    // Multiplied before the division to keep precision: pts 40 at a scale of 16000 gives 640.
    Put64(fragment, static_cast<std::uint64_t>(pts) * scale / 1000);
    CloseBox(fragment, tfdt);
    const std::size_t trun = OpenBox(fragment, "trun");
    Put32(fragment, 0x000701);  // data offset, duration, size, flags
    Put32(fragment, 1);
    const std::size_t offsetAt = fragment.size();
    Put32(fragment, 0);
    Put32(fragment,
          static_cast<std::uint32_t>(static_cast<std::uint64_t>(LastDuration) * scale / 1000));
    Put32(fragment, static_cast<std::uint32_t>(sample.size()));
    // A key frame depends on nothing; any other is not a sync sample.
    Put32(fragment, key ? 0x02000000u : 0x01010000u);
    CloseBox(fragment, trun);
    CloseBox(fragment, traf);
    CloseBox(fragment, moof);
    // Counted from the first byte of moof, past the 8-byte mdat header, to the sample; it can only
    // be filled in now that moof is complete. The moof is 100 bytes (mfhd 16, tfhd 16, tfdt 20,
    // trun 32, plus 8 each for the moof and traf headers), so the offset is 108.
    const auto offset = static_cast<std::uint32_t>(fragment.size() - moof + 8);
    for (int i = 0; i < 4; ++i) {
        fragment[offsetAt + static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(offset >> (24 - 8 * i));
    }
    Put32(fragment, static_cast<std::uint32_t>(sample.size() + 8));
    fragment.insert(fragment.end(), {'m', 'd', 'a', 't'});
    fragment.insert(fragment.end(), sample.begin(), sample.end());
    return true;
}

}  // namespace corvane::host
