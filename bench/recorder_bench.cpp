// The reference core's cost per recorded frame, beside the floor of the same
// libavformat work done without the recorder around it, both measured in
// this run as CPU time (the recorder's writer and closer threads included):
//
//   floor     each frame copied into a packet (av_new_packet, memcpy) and
//             written with av_write_frame into libavformat's Matroska muxer
//             with the recorder's options: flush_packets 0,
//             cluster_time_limit 1000, cluster_size_limit 4194304, a
//             cluster ended (av_write_frame with no packet) and avio_flush
//             before each key frame, output through a 64 KiB AVIO buffer to
//             a file descriptor (write(2)), the trailer (cues), fdatasync
//   recorder  Recorder::OnFrame for every frame (the copy into its queue on
//             the posting thread), frames posted in bursts of 8 with a pause
//             of 1 ms after each, then Finish: the writer muxes, the closer
//             writes cues, fdatasync, the index. Counted: the CPU of the
//             recorder's threads, and of the posting thread only inside
//             OnFrame and Finish (not its pauses)
//
// Two streams: 4CIF JPEG pictures (every frame a key frame, so every frame
// ends a cluster: the most writes per frame) and the same pictures as a
// stream of one key frame a second (25 frames to a cluster). A round is one
// floor and one recorder run, in turn which first; the figures are the
// medians of the rounds. x_floor is the recorder's CPU per frame over the
// floor's (median of the rounds' ratios; the goal is at most 1.2),
// *_faults the page faults per frame.
#include "core/av_handles.h"
#include "core/event_check.h"
#include "core/module_records.h"
#include "recording/recorder.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace {

namespace host = corvane::host;

constexpr int Frames = 5000;
constexpr int Rounds = 11;
constexpr int PostedPerPause = 8;

#if LIBAVFORMAT_VERSION_MAJOR >= 61
using WriteBuffer = const std::uint8_t*;
#else
using WriteBuffer = std::uint8_t*;
#endif

double ProcessCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

double ThreadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// One 704 x 576 JPEG picture of a gradient with some detail.
std::vector<std::uint8_t> JpegPicture() {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    host::AvCodecContextPtr c(avcodec_alloc_context3(codec));
    c->width = 704;
    c->height = 576;
    c->time_base = AVRational{1, 25};
    c->pix_fmt = AV_PIX_FMT_YUVJ420P;
    if (avcodec_open2(c.get(), codec, nullptr) < 0) throw std::runtime_error("no mjpeg encoder");
    host::AvFramePtr frame(av_frame_alloc());
    frame->format = c->pix_fmt;
    frame->width = c->width;
    frame->height = c->height;
    av_frame_get_buffer(frame.get(), 0);
    for (int p = 0; p < 3; ++p) {
        const int h = p == 0 ? c->height : c->height / 2;
        const int w = p == 0 ? c->width : c->width / 2;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                frame->data[p][y * frame->linesize[p] + x] =
                    static_cast<std::uint8_t>(40 + y + ((x * 7) ^ (y * 3)) % 23);
            }
        }
    }
    host::AvPacketPtr packet(av_packet_alloc());
    avcodec_send_frame(c.get(), frame.get());
    avcodec_send_frame(c.get(), nullptr);
    if (avcodec_receive_packet(c.get(), packet.get()) < 0) throw std::runtime_error("no picture");
    return std::vector<std::uint8_t>(packet->data, packet->data + packet->size);
}

// In memory when the machine has /dev/shm: what is measured is the CPU of
// the recording, not the disk's writeback (which the recorder's fdatasync
// at a segment's close would pull onto its own thread, and which the
// kernel's flusher threads do for the floor).
std::filesystem::path ScratchFolder() {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    std::string pattern = (base / "recorder-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// The floor's output: libavformat writing through a buffer of the
// recorder's size to a file descriptor, as the recorder writes.
constexpr int IoBufferSize = 64 * 1024;

int WriteFd(void* opaque, WriteBuffer buffer, int size) {
    const int fd = *static_cast<int*>(opaque);
    int done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, buffer + done, static_cast<std::size_t>(size - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return AVERROR(errno);
        }
        done += static_cast<int>(n);
    }
    return size;
}

std::int64_t SeekFd(void* opaque, std::int64_t offset, int whence) {
    const int fd = *static_cast<int*>(opaque);
    if ((whence & AVSEEK_SIZE) != 0) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? st.st_size : AVERROR(errno);
    }
    const off_t at = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
}

// The floor: the muxing the recorder does, without the recorder.
double FloorNsPerFrame(const std::vector<std::uint8_t>& picture, int keyEvery,
                       const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot make " + file.string());
    AVFormatContext* ctx = nullptr;
    avformat_alloc_output_context2(&ctx, nullptr, "matroska", file.c_str());
    AVStream* st = avformat_new_stream(ctx, nullptr);
    st->time_base = AVRational{1, 1000};
    st->avg_frame_rate = AVRational{25, 1};
    st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    st->codecpar->codec_id = AV_CODEC_ID_MJPEG;
    st->codecpar->width = 704;
    st->codecpar->height = 576;
    av_dict_set(&ctx->metadata, "creation_time", "2026-12-26T01:46:05.000000Z", 0);
    auto* buffer = static_cast<unsigned char*>(av_malloc(IoBufferSize));
    ctx->pb = avio_alloc_context(buffer, IoBufferSize, 1, &fd, nullptr, WriteFd, SeekFd);
    ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    ctx->flush_packets = 0;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "cluster_time_limit", "1000", 0);
    av_dict_set(&options, "cluster_size_limit", "4194304", 0);
    if (avformat_write_header(ctx, &options) < 0) throw std::runtime_error("header");
    av_dict_free(&options);
    AVPacket* packet = av_packet_alloc();
    const double t0 = ProcessCpuNs();
    for (int i = 0; i < Frames; ++i) {
        const bool key = i % keyEvery == 0;
        if (key && i > 0) {
            av_write_frame(ctx, nullptr);
            avio_flush(ctx->pb);
        }
        av_new_packet(packet, static_cast<int>(picture.size()));
        std::memcpy(packet->data, picture.data(), picture.size());
        packet->pts = packet->dts = static_cast<std::int64_t>(i) * 40;
        packet->duration = 40;
        packet->flags = key ? AV_PKT_FLAG_KEY : 0;
        av_write_frame(ctx, packet);
        av_packet_unref(packet);
    }
    av_write_trailer(ctx);
    ::fdatasync(fd);
    const double ns = (ProcessCpuNs() - t0) / Frames;
    av_freep(&ctx->pb->buffer);
    avio_context_free(&ctx->pb);
    ::close(fd);
    av_packet_free(&packet);
    avformat_free_context(ctx);
    return ns;
}

double RecorderNsPerFrame(const std::vector<std::uint8_t>& picture, int keyEvery,
                          const std::filesystem::path& dir) {
    host::EventView v;
    v.Kind = host::KindVideo;
    v.Code = host::CodePesBase + host::FrameCodePicture;
    v.Address = host::ModuleId + 0x100;
    v.Data = picture.data();
    v.Length = static_cast<std::uint32_t>(picture.size());
    std::uint64_t ms = 1797940800000;
    host::Recorder recorder(dir.string());
    // The first key frame is decoded once for the file's header: not part
    // of the cost per frame.
    v.FrameClass = 1;
    v.TimeSeconds = ms / 1000;
    recorder.OnFrame(v);
    // The recorder's CPU: all of its own threads', and of this thread only
    // what OnFrame and Finish take (the pauses between frames are the
    // bench's, not the recorder's: a sleep costs its thread a little CPU
    // in the kernel).
    const double process0 = ProcessCpuNs();
    const double thread0 = ThreadCpuNs();
    double posting = 0;
    for (int i = 1; i < Frames;) {
        const double burst0 = ThreadCpuNs();
        for (int n = 0; n < PostedPerPause && i < Frames; ++n, ++i) {
            ms += 40;
            v.TimeSeconds = ms / 1000;
            v.TimeMillis = static_cast<std::uint16_t>(ms % 1000);
            v.FrameClass = i % keyEvery == 0 ? 1 : 2;
            recorder.OnFrame(v);
        }
        posting += ThreadCpuNs() - burst0;
        // Frames come as the boards make them, not all at once: a pause
        // now and then keeps the rate at about 8000 frames a second,
        // below what the writer takes, so that its queue stays short as at
        // a site (frames posted faster than the writer muxes them only
        // fill the queue until frames are dropped).
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double finish0 = ThreadCpuNs();
    recorder.Finish();
    const double thread1 = ThreadCpuNs();
    posting += thread1 - finish0;
    const double others = (ProcessCpuNs() - process0) - (thread1 - thread0);
    if (recorder.Health().QueueDrops > 0) throw std::runtime_error("frames dropped");
    return (others + posting) / (Frames - 1);
}

long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One round is the floor and the recorder on the same frames, one after
// the other (in turn which goes first, so that a drift of the machine's
// load weighs on both alike); the figures are the medians of the rounds.
void RecordFrames(benchmark::State& state, int keyEvery) {
    const std::vector<std::uint8_t> picture = JpegPicture();
    const std::filesystem::path dir = ScratchFolder();
    std::vector<double> floorNs;
    std::vector<double> recordNs;
    std::vector<double> ratios;
    std::vector<double> floorFaults;
    std::vector<double> recordFaults;
    int rounds = 0;
    for (auto _ : state) {
        const std::filesystem::path run = dir / ("run" + std::to_string(rounds));
        std::filesystem::create_directory(run);
        double f = 0;
        double r = 0;
        for (int step = 0; step < 2; ++step) {
            const long faults = MinorFaults();
            if ((step == 0) == (rounds % 2 == 0)) {
                f = FloorNsPerFrame(picture, keyEvery, dir / "floor.mkv");
                floorFaults.push_back(static_cast<double>(MinorFaults() - faults) / Frames);
            } else {
                r = RecorderNsPerFrame(picture, keyEvery, run);
                recordFaults.push_back(static_cast<double>(MinorFaults() - faults) / Frames);
            }
        }
        std::filesystem::remove(dir / "floor.mkv");
        std::filesystem::remove_all(run);
        floorNs.push_back(f);
        recordNs.push_back(r);
        ratios.push_back(r / f);
        ++rounds;
    }
    std::filesystem::remove_all(dir);
    state.counters["bytes_per_frame"] = static_cast<double>(picture.size());
    state.counters["floor_us"] = Median(floorNs) / 1e3;
    state.counters["recorder_us"] = Median(recordNs) / 1e3;
    state.counters["x_floor"] = Median(ratios);
    state.counters["x_floor_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["x_floor_max"] = *std::max_element(ratios.begin(), ratios.end());
    state.counters["floor_faults"] = Median(floorFaults);
    state.counters["recorder_faults"] = Median(recordFaults);
}

void BM_RecordFrame_EveryFrameKey(benchmark::State& state) { RecordFrames(state, 1); }
void BM_RecordFrame_KeyEverySecond(benchmark::State& state) { RecordFrames(state, 25); }

BENCHMARK(BM_RecordFrame_EveryFrameKey)->Iterations(Rounds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordFrame_KeyEverySecond)->Iterations(Rounds)->Unit(benchmark::kMillisecond);

}  // namespace
