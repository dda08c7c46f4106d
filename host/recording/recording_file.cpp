#include "recording/recording_file.h"

#include "core/key_frame_probe.h"

#include <cstring>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace corvane::host {
namespace {

constexpr AVRational Milliseconds{1, 1000};

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// An audio block lasts one millisecond per 8 samples (one byte each).
std::int64_t AudioDurationMs(std::size_t bytes) {
    return static_cast<std::int64_t>(bytes) * 1000 / MuLawSampleRate;
}

}  // namespace

RecordingFile::RecordingFile(std::string path, StreamKind kind)
    : FilePath(std::move(path)), Stream(kind) {}

RecordingFile::~RecordingFile() { Finish(); }

void RecordingFile::Fail(std::string reason) {
    if (Numbers.Error.empty()) {
        Numbers.Error = std::move(reason);
    }
    Failed = true;
}

bool RecordingFile::Start(const RecordedFrame& frame) {
    KeyFrameFacts facts;
    if (!IsAudio(Stream)) {
        std::string reason;
        if (!ProbeKeyFrame(Stream, frame.Data, frame.Size, facts, reason)) {
            // Not an error of the file: the next key frame may decode.
            if (Numbers.Error.empty()) {
                Numbers.Error = "waiting for a decodable key frame: " + reason;
            }
            return false;
        }
        Numbers.Error.clear();
    }

    int rc = avformat_alloc_output_context2(&Context, nullptr, "matroska", FilePath.c_str());
    if (rc < 0 || Context == nullptr) {
        Fail("cannot make a Matroska muxer: " + AvError(rc));
        return false;
    }
    AVStream* stream = avformat_new_stream(Context, nullptr);
    if (stream == nullptr) {
        Fail("cannot add a stream to " + FilePath);
        return false;
    }
    stream->time_base = Milliseconds;
    AVCodecParameters* par = stream->codecpar;
    switch (Stream) {
    case StreamKind::H264:
        par->codec_id = AV_CODEC_ID_H264;
        break;
    case StreamKind::Mpeg4:
        par->codec_id = AV_CODEC_ID_MPEG4;
        break;
    case StreamKind::Jpeg:
        par->codec_id = AV_CODEC_ID_MJPEG;
        break;
    case StreamKind::MuLaw:
        par->codec_id = AV_CODEC_ID_PCM_MULAW;
        break;
    }
    if (IsAudio(Stream)) {
        par->codec_type = AVMEDIA_TYPE_AUDIO;
        par->sample_rate = MuLawSampleRate;
        av_channel_layout_default(&par->ch_layout, 1);
        par->bits_per_coded_sample = 8;
        par->block_align = 1;
        par->bit_rate = MuLawSampleRate * 8;
    } else {
        par->codec_type = AVMEDIA_TYPE_VIDEO;
        par->width = facts.Width;
        par->height = facts.Height;
        Numbers.Width = facts.Width;
        Numbers.Height = facts.Height;
        if (!facts.Extradata.empty()) {
            par->extradata = static_cast<std::uint8_t*>(
                av_mallocz(facts.Extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            if (par->extradata == nullptr) {
                Fail("out of memory");
                return false;
            }
            std::memcpy(par->extradata, facts.Extradata.data(), facts.Extradata.size());
            par->extradata_size = static_cast<int>(facts.Extradata.size());
        }
    }
    rc = avio_open(&Context->pb, FilePath.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) {
        Fail("cannot open " + FilePath + " for writing: " + AvError(rc));
        return false;
    }
    rc = avformat_write_header(Context, nullptr);
    if (rc < 0) {
        Fail("cannot write the header of " + FilePath + ": " + AvError(rc));
        return false;
    }
    // The muxer may change the time base it asked for; packets follow it.
    FirstTimeMs = frame.TimeMs;
    Held = av_packet_alloc();
    if (Held == nullptr) {
        Fail("out of memory");
        return false;
    }
    HasStarted = true;
    return true;
}

bool RecordingFile::WriteHeld(std::int64_t durationMs) {
    if (!HeldValid) {
        return true;
    }
    HeldValid = false;
    AVStream* stream = Context->streams[0];
    Held->stream_index = 0;
    Held->duration = av_rescale_q(durationMs, Milliseconds, stream->time_base);
    Held->pts = av_rescale_q(Held->pts, Milliseconds, stream->time_base);
    Held->dts = Held->pts;
    Held->flags = HeldKey ? AV_PKT_FLAG_KEY : 0;
    const int rc = av_write_frame(Context, Held);
    av_packet_unref(Held);
    if (rc < 0) {
        Fail("cannot write a frame to " + FilePath + ": " + AvError(rc));
        return false;
    }
    return true;
}

void RecordingFile::Add(const RecordedFrame& frame) {
    if (Failed || Finished || frame.Data == nullptr || frame.Size == 0 || frame.Size > INT32_MAX) {
        ++Numbers.Skipped;
        return;
    }
    if (Context == nullptr) {
        const bool canStart = IsAudio(Stream) || frame.Key;
        if (!canStart || !Start(frame)) {
            ++Numbers.Skipped;
            if (Failed && Context != nullptr) {
                // A half-made file: nothing of it is usable.
                avio_closep(&Context->pb);
                avformat_free_context(Context);
                Context = nullptr;
            }
            return;
        }
    }

    std::int64_t pts = frame.TimeMs - FirstTimeMs;
    if (pts <= LastPts) {
        pts = LastPts + 1;
        ++Numbers.Adjusted;
    }
    if (LastPts >= 0) {
        LastDuration = pts - LastPts;
        if (!WriteHeld(LastDuration)) {
            ++Numbers.Skipped;
            return;
        }
    }
    if (av_new_packet(Held, static_cast<int>(frame.Size)) < 0) {
        Fail("out of memory");
        ++Numbers.Skipped;
        return;
    }
    std::memcpy(Held->data, frame.Data, frame.Size);
    Held->pts = pts;
    HeldKey = frame.Key;
    HeldValid = true;
    LastPts = pts;
    if (IsAudio(Stream)) {
        LastDuration = AudioDurationMs(frame.Size);
    }

    ++Numbers.Frames;
    Numbers.KeyFrames += frame.Key ? 1 : 0;
    Numbers.Marked += (frame.Flags & 0x40) != 0 ? 1 : 0;
    Numbers.Motion += (frame.Flags & 0x80) != 0 ? 1 : 0;
    Numbers.Bytes += frame.Size;
    Numbers.DurationMs = pts + LastDuration;
}

void RecordingFile::Finish() {
    if (Finished) {
        return;
    }
    Finished = true;
    if (Context == nullptr) {
        return;
    }
    if (!Failed) {
        // A single frame has no interval to go by: give it one frame of the
        // nominal 25 per second (audio blocks know their own length).
        const std::int64_t last = LastDuration > 0 ? LastDuration : 40;
        WriteHeld(last);
        Numbers.DurationMs = LastPts + last;
        const int rc = av_write_trailer(Context);
        if (rc < 0) {
            Fail("cannot finish " + FilePath + ": " + AvError(rc));
        }
    }
    if (Context->pb != nullptr) {
        const int rc = avio_closep(&Context->pb);
        if (rc < 0) {
            Fail("cannot close " + FilePath + ": " + AvError(rc));
        }
    }
    avformat_free_context(Context);
    Context = nullptr;
    av_packet_free(&Held);
}

}  // namespace corvane::host
