// The reference core's cost per recorded frame: the recorder copies each
// frame during the core's callback and writes it through libavformat, on
// the module's stream thread. The figure is given as a ratio against a
// floor measured in the same run: copying the frame's bytes once.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/av_handles.h"
#include "core/event_check.h"
#include "core/module_records.h"
#include "recording/recorder.h"

namespace {

namespace host = corvane::host;
using Clock = std::chrono::steady_clock;

// One 352 x 288 JPEG picture (every JPEG picture is a key frame, so each
// is written as it comes).
std::vector<std::uint8_t> JpegPicture() {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    host::AvCodecContextPtr c(avcodec_alloc_context3(codec));
    c->width = 352;
    c->height = 288;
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
        for (int y = 0; y < h; ++y) {
            std::memset(frame->data[p] + y * frame->linesize[p], 40 + y, frame->linesize[p]);
        }
    }
    host::AvPacketPtr packet(av_packet_alloc());
    avcodec_send_frame(c.get(), frame.get());
    avcodec_send_frame(c.get(), nullptr);
    if (avcodec_receive_packet(c.get(), packet.get()) < 0) throw std::runtime_error("no picture");
    return std::vector<std::uint8_t>(packet->data, packet->data + packet->size);
}

void BM_RecordFrame(benchmark::State& state) {
    const std::vector<std::uint8_t> picture = JpegPicture();
    std::string pattern =
        (std::filesystem::temp_directory_path() / "recorder-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    const std::filesystem::path dir = pattern;

    // The floor: one copy of the frame.
    std::vector<std::uint8_t> copy(picture.size());
    constexpr int FloorRounds = 20000;
    const auto f0 = Clock::now();
    for (int i = 0; i < FloorRounds; ++i) {
        std::memcpy(copy.data(), picture.data(), picture.size());
        benchmark::ClobberMemory();
    }
    const double floorNs =
        std::chrono::duration<double, std::nano>(Clock::now() - f0).count() / FloorRounds;

    host::EventView v;
    v.Kind = host::KindVideo;
    v.Code = host::CodePesBase + host::FrameCodePicture;
    v.Address = host::ModuleId + 0x100;
    v.Data = picture.data();
    v.Length = static_cast<std::uint32_t>(picture.size());
    v.FrameClass = 1;
    std::uint64_t ms = 1797940800000;
    double recordNs = 0;
    {
        host::Recorder recorder(dir.string());
        const auto r0 = Clock::now();
        for (auto _ : state) {
            v.TimeSeconds = ms / 1000;
            v.TimeMillis = static_cast<std::uint16_t>(ms % 1000);
            ms += 40;
            recorder.OnFrame(v);
        }
        recordNs = std::chrono::duration<double, std::nano>(Clock::now() - r0).count() /
                   static_cast<double>(state.iterations());
    }
    std::filesystem::remove_all(dir);
    state.counters["bytes_per_frame"] = static_cast<double>(picture.size());
    state.counters["floor_ns"] = floorNs;
    state.counters["x_floor"] = recordNs / floorNs;
    state.SetItemsProcessed(state.iterations());
}
// A fixed count keeps the file small (about 20000 pictures of some KB).
BENCHMARK(BM_RecordFrame)->Iterations(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
