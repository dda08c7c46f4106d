/*
 * Muxes one channel's frames into a single Matroska file through libavformat, with libavformat's
 * output going to a plain file descriptor by way of custom IO callbacks. Add starts the muxer on
 * the first usable frame, then runs one frame behind: each new frame fixes the duration of the
 * held one, which WriteHeld passes to the muxer. EndCluster pushes a finished cluster to the
 * descriptor and only then moves its counts from Unwritten to Numbers, so the totals follow the
 * file and not the muxer. Errors meet in Fail, which stops further writing, and CloseFile frees
 * the muxer and decides whether the file stays.
 */
#include "recording/recording_file.h"

#include "core/av_handles.h"
#include "core/key_frame_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace corvane::host {
namespace {

// The unit of every time kept in RecordingFile; values are rescaled only when a packet goes to the
// muxer.
constexpr AVRational Milliseconds{1, 1000};
constexpr int IoBufferSize = 64 * 1024;
// A cluster also ends at this size; clusters end by time long before it.
constexpr const char* ClusterSizeLimit = "4194304";

// av_strerror fills in a generic text even for a code it does not know, so its result needs no
// check.
std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// An audio block lasts one millisecond per 8 samples (one byte each).
std::int64_t AudioDurationMs(std::size_t bytes) {
    // Multiplying before dividing keeps the precision: 320 bytes give 320 * 1000 / 8000 = 40 ms. A
    // remainder is cut off, so 100 bytes give 12 ms.
    return static_cast<std::int64_t>(bytes) * 1000 / MuLawSampleRate;
}

// 2026-12-26T01:46:05.123000Z: the form libavformat reads creation_time in.
std::string CreationTime(std::int64_t unixMs) {
    const std::time_t seconds = static_cast<std::time_t>(unixMs / 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[48];
    // The milliseconds are padded to three digits and followed by three zeros to make
    // microseconds: a remainder of 5 becomes ".005000Z".
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d000Z", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(unixMs % 1000));
    return text;
}

#if LIBAVFORMAT_VERSION_MAJOR >= 61
using WriteBuffer = const std::uint8_t*;
#else
using WriteBuffer = std::uint8_t*;
#endif

// The file is made at the first write, when the header and the first
// cluster go out together: a crash before that leaves no file at all rather
// than one without frames. O_EXCL: an existing file is never replaced.
bool OpenSink(RecordingFile::Sink& sink) {
    // Both callbacks call this first, so whichever libavformat uses first makes the file and later
    // calls return here.
    if (sink.Fd >= 0) {
        return true;
    }
    // A name another writer took since it was chosen gets the next number.
    for (int tries = 0; tries < 1000; ++tries, ++sink.Attempt) {
        // Attempt 1 has no suffix; attempt 2 turns "x.mkv" into "x-2.mkv". Path and Attempt keep
        // the values of the last try, so after success they name the file that was made.
        sink.Path = sink.Stem + (sink.Attempt > 1 ? "-" + std::to_string(sink.Attempt) : "") +
                    sink.Extension;
        sink.Fd = ::open(sink.Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (sink.Fd >= 0) {
            return true;
        }
        // Only a taken name is worth another number; a full disk or a missing folder would fail
        // the same way for each one.
        if (errno != EEXIST) {
            break;
        }
    }
    sink.Errno = errno;
    return false;
}

int WriteToSink(void* opaque, WriteBuffer buffer, int size) {
    auto* sink = static_cast<RecordingFile::Sink*>(opaque);
    if (!OpenSink(*sink)) {
        return AVERROR(sink->Errno);
    }
    // write may take fewer bytes than asked, so the loop goes on from where it stopped. An
    // interrupted call is repeated and does not count as an error.
    int done = 0;
    while (done < size) {
        const ssize_t n = ::write(sink->Fd, buffer + done, static_cast<std::size_t>(size - done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // The errno is kept in the sink because libavformat hands back only its own code,
            // while Fail needs the number, such as ENOSPC, for ErrorNumber().
            sink->Errno = errno;
            return AVERROR(errno);
        }
        done += static_cast<int>(n);
    }
    return size;
}

std::int64_t SeekSink(void* opaque, std::int64_t offset, int whence) {
    auto* sink = static_cast<RecordingFile::Sink*>(opaque);
    if (!OpenSink(*sink)) {
        return AVERROR(sink->Errno);
    }
    // With AVSEEK_SIZE libavformat asks for the file's size, and the position must not move.
    if ((whence & AVSEEK_SIZE) != 0) {
        struct stat st {};
        if (::fstat(sink->Fd, &st) != 0) {
            sink->Errno = errno;
            return AVERROR(errno);
        }
        return st.st_size;
    }
    // AVSEEK_FORCE is a libavformat flag that lseek does not know, so it is masked out. The muxer
    // needs seeking to go back and fill in header fields such as the duration when the file is
    // finished.
    const off_t at = ::lseek(sink->Fd, offset, whence & ~AVSEEK_FORCE);
    if (at < 0) {
        sink->Errno = errno;
        return AVERROR(errno);
    }
    return at;
}

// Syncing a file does not make its directory entry durable; syncing the folder does that for a
// name just made or removed. This is best effort: a failure is not reported.
void SyncFolderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void AddUp(RecordingStats& into, const RecordingStats& part) {
    into.Frames += part.Frames;
    into.KeyFrames += part.KeyFrames;
    into.Marked += part.Marked;
    into.Motion += part.Motion;
    into.Bytes += part.Bytes;
    // DurationMs is an end time counted from the segment's start, so it is replaced and not
    // summed: parts ending at 1000 and 2000 give 2000. A part without frames must not set it back
    // to 0.
    if (part.Frames > 0) {
        into.DurationMs = part.DurationMs;
    }
}

// The track's codec parameters: for µ-law its rate and layout, for video the
// picture size, the nominal rate and the stream headers of the first key
// frame. False when out of memory.
bool DescribeStream(AVStream& stream, StreamKind kind, const KeyFrameFacts& facts, int frameRate) {
    AVCodecParameters* par = stream.codecpar;
    par->codec_id = CodecIdOf(kind);
    if (IsAudio(kind)) {
        par->codec_type = AVMEDIA_TYPE_AUDIO;
        par->sample_rate = MuLawSampleRate;
        av_channel_layout_default(&par->ch_layout, 1);
        par->bits_per_coded_sample = 8;
        par->block_align = 1;
        // One byte per sample at 8000 samples a second gives 64000 bits a second.
        par->bit_rate = MuLawSampleRate * 8;
        return true;
    }
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->width = facts.Width;
    par->height = facts.Height;
    if (frameRate > 0) {
        stream.avg_frame_rate = AVRational{frameRate, 1};
    }
    if (!facts.Extradata.empty()) {
        // FFmpeg requires zeroed padding after the extradata, since its readers may run past the
        // end. The block must come from av_malloc's family because the codec parameters own it and
        // free it with the context.
        par->extradata = static_cast<std::uint8_t*>(
            av_mallocz(facts.Extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (par->extradata == nullptr) return false;
        std::memcpy(par->extradata, facts.Extradata.data(), facts.Extradata.size());
        par->extradata_size = static_cast<int>(facts.Extradata.size());
    }
    return true;
}

// The muxer writes through sink (custom IO). False when out of memory.
bool AttachSink(AVFormatContext& context, RecordingFile::Sink& sink) {
    auto* buffer = static_cast<unsigned char*>(av_malloc(IoBufferSize));
    if (buffer == nullptr) return false;
    // The context keeps a pointer to sink, so the sink must stay at the same address until
    // CloseFile. The 1 opens it for writing, and there is no read callback.
    context.pb = avio_alloc_context(buffer, IoBufferSize, 1, &sink, nullptr, WriteToSink, SeekSink);
    if (context.pb == nullptr) {
        // Without an IO context nothing owns the buffer yet, so it is freed here.
        av_free(buffer);
        return false;
    }
    // Tells libavformat that pb belongs to the caller; CloseFile therefore frees it separately.
    context.flags |= AVFMT_FLAG_CUSTOM_IO;
    return true;
}

}  // namespace

RecordingFile::RecordingFile(std::string path, StreamKind kind, SegmentSettings settings)
    : FilePath(std::move(path)), Stream(kind), Settings(settings) {}

RecordingFile::~RecordingFile() { Finish(); }

void RecordingFile::Fail(std::string reason, int errorNumber) {
    // The first failure keeps its reason and errno; later ones are mostly its consequences. A
    // "waiting for" text left by Start does not set HasFailed, so a real failure replaces it.
    if (!HasFailed) {
        Numbers.Error = std::move(reason);
        Errno = errorNumber;
    }
    HasFailed = true;
    // What the muxer held or had not written yet is lost with the write.
    Numbers.Skipped += Unwritten.Frames + (HeldValid ? 1 : 0);
    Unwritten = RecordingStats{};
    if (HeldValid) {
        av_packet_unref(Held);
        HeldValid = false;
    }
}

bool RecordingFile::Start(const RecordedFrame& frame) {
    KeyFrameFacts facts;
    if (!IsAudio(Stream)) {
        std::string reason;
        // A refused key frame leaves Context null and HasFailed false, so Add tries again with the
        // next key frame.
        if (!ProbeKeyFrame(Stream, frame.Data, frame.Size, facts, reason)) {
            // Not an error of the file: the next key frame may decode.
            if (Numbers.Error.empty()) {
                Numbers.Error = "waiting for a decodable key frame: " + reason;
            }
            return false;
        }
        Numbers.Error.clear();
    }

    const std::filesystem::path path(FilePath);
    Out.Extension = path.extension().string();
    // Stem and Extension are split so that OpenSink can put a collision number between them.
    Out.Stem = FilePath.substr(0, FilePath.size() - Out.Extension.size());
    Out.Attempt = Settings.FirstAttempt;
    Out.Path = FilePath;
    int rc = avformat_alloc_output_context2(&Context, nullptr, "matroska", FilePath.c_str());
    if (rc < 0 || Context == nullptr) {
        Fail("cannot make a Matroska muxer: " + AvError(rc), 0);
        return false;
    }
    AVStream* stream = avformat_new_stream(Context, nullptr);
    if (stream == nullptr) {
        Fail("cannot add a stream to " + FilePath, 0);
        return false;
    }
    stream->time_base = Milliseconds;
    if (!IsAudio(Stream)) {
        Numbers.Width = facts.Width;
        Numbers.Height = facts.Height;
    }
    if (!DescribeStream(*stream, Stream, facts, Settings.FrameRate)) {
        Fail("out of memory", ENOMEM);
        return false;
    }
    av_dict_set(&Context->metadata, "creation_time", CreationTime(frame.TimeMs).c_str(), 0);

    if (!AttachSink(*Context, Out)) {
        Fail("out of memory", ENOMEM);
        return false;
    }
    // The file is written where a cluster ends (EndCluster), not after
    // every packet.
    Context->flush_packets = 0;

    AVDictionary* options = nullptr;
    // The muxer gets the same time limit that WriteHeld applies itself, so the two agree on how
    // long a cluster may be.
    av_dict_set_int(&options, "cluster_time_limit", Settings.ClusterMs, 0);
    av_dict_set(&options, "cluster_size_limit", ClusterSizeLimit, 0);
    // The header stays in the output buffer until the first cluster ends.
    rc = avformat_write_header(Context, &options);
    // avformat_write_header leaves the options it did not use in the dictionary, which still has
    // to be freed.
    av_dict_free(&options);
    if (rc < 0) {
        Fail("cannot write the header of " + FilePath + ": " + AvError(rc), Out.Errno);
        return false;
    }
    // Time zero of the segment: Add subtracts it from each frame time, so the first frame gets 0.
    FirstMs = frame.TimeMs;
    Held = av_packet_alloc();
    if (Held == nullptr) {
        Fail("out of memory", ENOMEM);
        return false;
    }
    HasStarted = true;
    return true;
}

bool RecordingFile::EndCluster() {
    if (!ClusterOpen) {
        return true;
    }
    // Cleared before writing, so the cluster is not ended a second time if the write fails.
    ClusterOpen = false;
    // A null packet makes the muxer write out the cluster it is gathering. That only reaches the
    // IO buffer; avio_flush then passes it to WriteToSink, and a write error shows up in
    // pb->error, not in a return value.
    int rc = av_write_frame(Context, nullptr);
    if (rc >= 0) {
        avio_flush(Context->pb);
        rc = Context->pb->error;
    }
    if (rc < 0) {
        Fail("cannot write to " + FilePath + ": " +
                 (Out.Errno != 0 ? std::string(std::strerror(Out.Errno)) : AvError(rc)),
             Out.Errno);
        return false;
    }
    // The counts move over only after the flush succeeded; on failure Fail books them as skipped.
    AddUp(Numbers, Unwritten);
    Unwritten = RecordingStats{};
    // The descriptor now stands just behind the finished cluster. CloseFile cuts the file back to
    // this offset if a later write fails.
    const off_t at = ::lseek(Out.Fd, 0, SEEK_CUR);
    WholeUpTo = at > 0 ? static_cast<std::uint64_t>(at) : WholeUpTo;
    return true;
}

bool RecordingFile::WriteHeld(std::int64_t durationMs) {
    if (!HeldValid) {
        return true;
    }
    // Kept in milliseconds because Held->pts is rescaled below, while ClusterStartPts and
    // DurationMs stay in milliseconds.
    const std::int64_t pts = Held->pts;
    // A cluster ends before each key frame and before it would span more
    // than ClusterMs, and is written out as it ends.
    if (ClusterOpen && (HeldKey || pts - ClusterStartPts >= Settings.ClusterMs)) {
        if (!EndCluster()) {
            return false;
        }
    }
    // From here the frame is no longer held, so Fail will not count it; the error path below adds
    // it to Skipped itself.
    HeldValid = false;
    AVStream* stream = Context->streams[0];
    Held->stream_index = 0;
    Held->duration = av_rescale_q(durationMs, Milliseconds, stream->time_base);
    // avformat_write_header may change the stream's time base, so the packet's times are converted
    // to the one it chose.
    Held->pts = av_rescale_q(pts, Milliseconds, stream->time_base);
    Held->dts = Held->pts;
    Held->flags = HeldKey ? AV_PKT_FLAG_KEY : 0;
    const int rc = av_write_frame(Context, Held);
    // av_write_frame leaves the packet with the caller; dropping the reference empties Held for
    // the next frame.
    av_packet_unref(Held);
    if (rc < 0) {
        ++Numbers.Skipped;
        Fail("cannot write a frame to " + FilePath + ": " + AvError(rc), Out.Errno);
        return false;
    }
    if (!ClusterOpen) {
        ClusterOpen = true;
        ClusterStartPts = pts;
    }
    ++Unwritten.Frames;
    Unwritten.KeyFrames += HeldKey ? 1 : 0;
    Unwritten.Marked += (HeldFlags & 0x40) != 0 ? 1 : 0;
    Unwritten.Motion += (HeldFlags & 0x80) != 0 ? 1 : 0;
    Unwritten.Bytes += HeldSize;
    Unwritten.DurationMs = pts + durationMs;
    return true;
}

void RecordingFile::Add(const RecordedFrame& frame) {
    // A packet's size is an int, hence the upper limit on Size.
    if (HasFailed || Finished || frame.Data == nullptr || frame.Size == 0 ||
        frame.Size > INT32_MAX) {
        ++Numbers.Skipped;
        return;
    }
    if (Context == nullptr) {
        const bool canStart = IsAudio(Stream) || frame.Key;
        if (!canStart || !Start(frame)) {
            ++Numbers.Skipped;
            if (HasFailed) {
                // A half-made file: nothing of it is usable.
                CloseFile(false);
            }
            return;
        }
    }

    std::int64_t pts = frame.TimeMs - FirstMs;
    // LastPts starts at -1, so a first frame at 0 passes. After 120, a frame at 117 becomes 121;
    // without this the muxer would get times that run backwards.
    if (pts <= LastPts) {
        pts = LastPts + 1;
        ++Numbers.Adjusted;
    }
    // After FlushIdle nothing is held, and WriteHeld simply returns true. If it fails, the new
    // frame is counted here and the held one was counted on the way.
    if (LastPts >= 0) {
        LastDuration = pts - LastPts;
        if (!WriteHeld(LastDuration)) {
            ++Numbers.Skipped;
            return;
        }
    }
    if (frame.Packet != nullptr) {
        // The move leaves the caller's packet blank, so it must not use the frame's bytes through
        // it afterwards.
        av_packet_move_ref(Held, frame.Packet);
    } else {
        if (av_new_packet(Held, static_cast<int>(frame.Size)) < 0) {
            ++Numbers.Skipped;
            Fail("out of memory", ENOMEM);
            return;
        }
        std::memcpy(Held->data, frame.Data, frame.Size);
    }
    Held->pts = pts;
    HeldKey = frame.Key;
    HeldFlags = frame.Flags;
    HeldSize = frame.Size;
    HeldValid = true;
    LastPts = pts;
    // An audio block's own length replaces the interval, for use if no further block comes. When
    // one does, the real interval is used instead.
    if (IsAudio(Stream)) {
        LastDuration = AudioDurationMs(frame.Size);
    }
}

void RecordingFile::FlushIdle() {
    if (Context == nullptr || HasFailed || Finished) {
        return;
    }
    // The next frame is unknown, so the duration is an estimate: the last one used, or 40 ms. Add
    // can go on afterwards, since the muxer and LastPts are untouched.
    if (HeldValid && !WriteHeld(LastDuration > 0 ? LastDuration : 1000 / 25)) {
        return;
    }
    EndCluster();
}

void RecordingFile::Finish() {
    if (Finished) {
        return;
    }
    // Set first, so that frames added later are counted as skipped and the destructor's call finds
    // nothing to do.
    Finished = true;
    if (Context == nullptr) {
        CloseFile(false);
        return;
    }
    if (!HasFailed) {
        // A single frame has no interval to go by: give it one frame of the
        // nominal rate (audio blocks know their own length).
        const int rate = Settings.FrameRate > 0 ? Settings.FrameRate : 25;
        // At 25 frames a second a lone frame lasts 40 ms, at 30 it lasts 33.
        const std::int64_t last = LastDuration > 0 ? LastDuration : 1000 / rate;
        // The held frame must go in before the trailer, which closes the last cluster and writes
        // the index. Counts for that cluster are added only once the trailer was written without
        // an error.
        if (WriteHeld(last)) {
            int rc = av_write_trailer(Context);
            if (rc >= 0) {
                rc = Context->pb->error;
            }
            if (rc < 0) {
                Fail("cannot finish " + FilePath + ": " + AvError(rc), Out.Errno);
            } else {
                ClusterOpen = false;
                AddUp(Numbers, Unwritten);
                Unwritten = RecordingStats{};
            }
        }
    }
    // Numbers.Frames holds only frames from clusters that were written, so a segment that failed
    // later is still kept for its earlier clusters.
    CloseFile(Numbers.Frames > 0);
}

void RecordingFile::CloseFile(bool keep) {
    if (Context != nullptr) {
        if (Context->pb != nullptr) {
            // The buffer is freed through pb because libavformat may have replaced the one
            // AttachSink allocated. avio_context_free does not free it.
            av_freep(&Context->pb->buffer);
            avio_context_free(&Context->pb);
        }
        avformat_free_context(Context);
        Context = nullptr;
    }
    av_packet_free(&Held);
    // No write ever opened the file, so there is nothing to sync or remove.
    if (Out.Fd < 0) {
        return;
    }
    if (keep && HasFailed && WholeUpTo > 0) {
        // A write failed part-way: the file ends with its last whole
        // cluster, as if it had been cut there.
        ::ftruncate(Out.Fd, static_cast<off_t>(WholeUpTo));
    }
    // Runs after the cut so that the shortened file is what gets synced. An earlier failure keeps
    // its own reason.
    if (keep && ::fdatasync(Out.Fd) != 0 && !HasFailed) {
        const int e = errno;
        Fail("cannot sync " + FilePath + ": " + std::strerror(e), e);
    }
    struct stat st {};
    if (keep && ::fstat(Out.Fd, &st) == 0) {
        SizeOnDisk = static_cast<std::uint64_t>(st.st_size);
    }
    ::close(Out.Fd);
    Out.Fd = -1;
    if (!keep) {
        ::unlink(FilePath.c_str());
    }
    SyncFolderOf(FilePath);
}

}  // namespace corvane::host
