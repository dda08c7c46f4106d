// The reference core's cost per recorded frame, beside the floor of the same
// libavformat work done without the recorder around it, both measured in
// this run as CPU time of the whole process (the recorder's writer and
// closer threads included):
//
//   floor     each frame copied into a packet and written with
//             av_write_frame into a Matroska muxer with the recorder's
//             options (clusters of at most a second, a cluster ended and
//             flushed before each key frame), to a file
//   recorder  Recorder::OnFrame for every frame (the copy into the bounded
//             queue on the caller's thread), with a pause of 1 ms after
//             every 16 frames as frames come in a run, then Finish: the
//             writer muxes, the closer writes cues, fdatasync, the index
//
// Two streams: 4CIF JPEG pictures (every frame a key frame, so every frame
// ends a cluster: the most writes per frame) and the same pictures as a
// stream of one key frame a second (25 frames to a cluster). x_floor is the
// recorder's CPU per frame over the floor's; the goal is at most 1.2.
#include "core/av_handles.h"
#include "core/event_check.h"
#include "core/module_records.h"
#include "recording/recorder.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/dict.h>
}

namespace {

namespace host = corvane::host;

constexpr int Frames = 5000;

double ProcessCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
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

// The floor: the muxing the recorder does, without the recorder.
double FloorNsPerFrame(const std::vector<std::uint8_t>& picture, int keyEvery,
                       const std::filesystem::path& file) {
    AVFormatContext* ctx = nullptr;
    avformat_alloc_output_context2(&ctx, nullptr, "matroska", file.c_str());
    AVStream* st = avformat_new_stream(ctx, nullptr);
    st->time_base = AVRational{1, 1000};
    st->avg_frame_rate = AVRational{25, 1};
    st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    st->codecpar->codec_id = AV_CODEC_ID_MJPEG;
    st->codecpar->width = 704;
    st->codecpar->height = 576;
    if (avio_open(&ctx->pb, file.c_str(), AVIO_FLAG_WRITE) < 0) throw std::runtime_error("avio");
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
    avio_closep(&ctx->pb);
    const double ns = (ProcessCpuNs() - t0) / Frames;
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
    const double t0 = ProcessCpuNs();
    for (int i = 1; i < Frames; ++i) {
        ms += 40;
        v.TimeSeconds = ms / 1000;
        v.TimeMillis = static_cast<std::uint16_t>(ms % 1000);
        v.FrameClass = i % keyEvery == 0 ? 1 : 2;
        recorder.OnFrame(v);
        // Frames come as the boards make them, not all at once: a pause
        // now and then lets the writer take what waits, as it does in a
        // run (the pause costs no CPU time).
        if (i % 16 == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    recorder.Finish();
    const double ns = (ProcessCpuNs() - t0) / (Frames - 1);
    if (recorder.Health().QueueDrops > 0) throw std::runtime_error("frames dropped");
    return ns;
}

void RecordFrames(benchmark::State& state, int keyEvery) {
    const std::vector<std::uint8_t> picture = JpegPicture();
    const std::filesystem::path dir = ScratchFolder();
    double floorNs = 0;
    double recordNs = 0;
    int rounds = 0;
    for (auto _ : state) {
        floorNs += FloorNsPerFrame(picture, keyEvery, dir / "floor.mkv");
        std::filesystem::remove(dir / "floor.mkv");
        const std::filesystem::path run = dir / ("run" + std::to_string(rounds));
        std::filesystem::create_directory(run);
        recordNs += RecorderNsPerFrame(picture, keyEvery, run);
        std::filesystem::remove_all(run);
        ++rounds;
    }
    std::filesystem::remove_all(dir);
    state.counters["bytes_per_frame"] = static_cast<double>(picture.size());
    state.counters["floor_us"] = floorNs / rounds / 1e3;
    state.counters["recorder_us"] = recordNs / rounds / 1e3;
    state.counters["x_floor"] = recordNs / floorNs;
}

void BM_RecordFrame_EveryFrameKey(benchmark::State& state) { RecordFrames(state, 1); }
void BM_RecordFrame_KeyEverySecond(benchmark::State& state) { RecordFrames(state, 25); }

BENCHMARK(BM_RecordFrame_EveryFrameKey)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordFrame_KeyEverySecond)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
