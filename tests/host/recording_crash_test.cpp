// What a crash leaves: corvane-host records the live simulated boards (the
// default boards, one microphone on) in segments of 2 s and is killed with
// SIGKILL at several points of its run. Afterwards, read with FFmpeg's own
// tools:
//
// - every segment the index lists is whole: it decodes under ffmpeg
//   -xerror, holds the frames the index gives, and states its duration
//   (written when the segment closed, with its cues). The decoded frames
//   keep their own times, in milliseconds (-fps_mode passthrough,
//   -enc_time_base 1:1000): the module's key frames
//   are timed by arrival and may sit 1 ms after the frame before, which
//   ffmpeg's null output would otherwise squeeze onto the nominal 25 per
//   second and report;
// - the index lists every closed segment: each channel has at most one file
//   the index does not list, the one that was open at the kill, and it
//   decodes too;
// - a channel's segments follow each other without a gap;
// - what was recorded of each channel reaches to about a second before the
//   kill: clusters of at most a second are written as they end. The bound
//   is that second plus slack for the frame the recorder holds back (its
//   duration comes with the next one), the writer's queue and a loaded
//   machine; without bounded clusters the loss is several seconds;
// - the event log holds whole lines.
#include "host_process.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace corvane::host::test {
namespace {

namespace fs = std::filesystem;

constexpr double MaxLossSeconds = 2.0;

std::int64_t NowUnixMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// 2026-12-26T03:39:05.502Z or 2026-12-26T03:39:05.502000Z
std::int64_t ParseUtcMs(const std::string& text) {
    std::tm parts{};
    int millis = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d.%3d", &parts.tm_year, &parts.tm_mon,
                    &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &millis) != 7) {
        return -1;
    }
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    return static_cast<std::int64_t>(timegm(&parts)) * 1000 + millis;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct IndexLine {
    std::string Channel;
    std::int64_t StartMs = 0;
    std::int64_t EndMs = 0;
    long Frames = 0;
    std::uint64_t Bytes = 0;
    std::string File;
};

std::vector<IndexLine> ReadIndex(const fs::path& folder) {
    std::vector<IndexLine> lines;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("index-", 0) != 0) continue;
        std::istringstream in(ReadText(e.path()));
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            IndexLine l;
            std::string start, end;
            fields >> l.Channel >> start >> end >> l.Frames >> l.Bytes >> l.File;
            l.StartMs = ParseUtcMs(start);
            l.EndMs = ParseUtcMs(end);
            lines.push_back(l);
        }
    }
    return lines;
}

// "device1-video0" of "device1-video0-h264-20261226T033902Z.mkv".
std::string ChannelOf(const std::string& file) {
    const auto second = file.find('-', file.find('-') + 1);
    return file.substr(0, second);
}

struct Probed {
    HostRun Run;
    long Frames = -1;
    double Duration = -1;        // the container's; -1 when it states none
    std::int64_t FirstMs = -1;   // creation_time
    double LastEndSeconds = -1;  // last packet's time plus its duration
};

Probed Probe(const fs::path& file, const std::string& tag) {
    Probed p;
    p.Run = RunProgram("ffprobe",
                       {"-v", "error", "-count_frames", "-show_entries",
                        "stream=nb_read_frames:format=duration:format_tags=creation_time", "-of",
                        "default=noprint_wrappers=1", file.string()},
                       tag);
    std::istringstream in(p.Run.Out);
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "nb_read_frames" && value != "N/A") p.Frames = std::stol(value);
        if (key == "duration" && value != "N/A") p.Duration = std::stod(value);
        if (key == "TAG:creation_time") p.FirstMs = ParseUtcMs(value);
    }
    const HostRun packets =
        RunProgram("ffprobe",
                   {"-v", "error", "-show_entries", "packet=pts_time,duration_time", "-of",
                    "csv=p=0", file.string()},
                   tag + "-packets");
    std::istringstream lines(packets.Out);
    for (std::string line; std::getline(lines, line);) {
        double pts = 0;
        double duration = 0;
        if (std::sscanf(line.c_str(), "%lf,%lf", &pts, &duration) == 2) {
            p.LastEndSeconds = pts + duration;
        }
    }
    return p;
}

class RecordingCrash : public ::testing::TestWithParam<double> {
protected:
    void SetUp() override {
        std::string pattern = (fs::current_path() / "recording-crash-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        Dir = pattern;
    }
    void TearDown() override {
        if (!Dir.empty() && !HasFailure()) {
            std::error_code ignored;
            fs::remove_all(Dir, ignored);
        }
    }
    fs::path Dir;
};

TEST_P(RecordingCrash, ClosedSegmentsAreWholeAndAboutASecondIsLost) {
    const double killAfter = GetParam();
    const fs::path out = Dir / "out";
    std::int64_t killMs = 0;
    {
        HostProcess host({"--verbose", "--seconds", "60", "--segment-seconds", "2", "--kick-ms",
                          "250", "--no-snapshots", "--delta",
                          std::string(CORVANE_SAMPLES_DIR) + "/audio-on-delta.xml", "--out",
                          out.string()},
                         {}, (Dir / "host").string(), Dir.string());
        ASSERT_TRUE(host.WaitForOutput("corvane-host: Open done", 30'000));
        std::this_thread::sleep_for(std::chrono::duration<double>(killAfter));
        killMs = NowUnixMs();
        host.Signal(SIGKILL);
        const HostRun run = host.Finish();
        ASSERT_EQ(run.ExitCode, -1) << "killed, not ended";
    }

    const std::vector<IndexLine> index = ReadIndex(out);
    ASSERT_FALSE(index.empty()) << "segments of 2 s closed before the kill";
    std::map<std::string, std::vector<IndexLine>> closed;  // by channel, in start order
    std::map<std::string, bool> listed;
    for (const IndexLine& l : index) {
        closed[l.Channel].push_back(l);
        listed[l.File] = true;
    }
    for (const IndexLine& l : index) {
        SCOPED_TRACE(l.File);
        ASSERT_TRUE(fs::exists(out / l.File));
        EXPECT_EQ(fs::file_size(out / l.File), l.Bytes);
        const Probed p = Probe(out / l.File, (Dir / "probe").string());
        EXPECT_EQ(p.Run.Err, "");
        EXPECT_EQ(p.Frames, l.Frames);
        EXPECT_NEAR(p.Duration, static_cast<double>(l.EndMs - l.StartMs) / 1000.0, 0.002)
            << "a closed segment states its duration";
        const HostRun ff =
            RunProgram("ffmpeg",
                       {"-v", "error", "-xerror", "-i", (out / l.File).string(), "-fps_mode",
                        "passthrough", "-enc_time_base", "1:1000", "-f", "null", "-"},
                       (Dir / "decode").string());
        EXPECT_EQ(ff.ExitCode, 0) << ff.Err;
        EXPECT_EQ(ff.Err, "");
    }

    // The open segments: at most one per channel, each decodes.
    std::map<std::string, std::int64_t> lastMs;  // per channel, end of the last frame on disk
    for (const auto& [channel, segments] : closed) {
        for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
            EXPECT_NEAR(static_cast<double>(segments[i + 1].StartMs - segments[i].EndMs), 0.0,
                        200.0)
                << channel << ": segments follow each other";
        }
        lastMs[channel] = segments.back().EndMs;
    }
    std::map<std::string, int> open;
    for (const auto& e : fs::directory_iterator(out)) {
        const std::string name = e.path().filename().string();
        const std::string ext = e.path().extension().string();
        if ((ext != ".mkv" && ext != ".mka") || listed.count(name)) continue;
        SCOPED_TRACE(name);
        const std::string channel = ChannelOf(name);
        EXPECT_EQ(++open[channel], 1) << "one open segment per channel";
        const Probed p = Probe(e.path(), (Dir / "probe-open").string());
        EXPECT_EQ(p.Run.ExitCode, 0) << p.Run.Err;
        EXPECT_GT(p.Frames, 0) << "a file is made with its first cluster";
        ASSERT_GT(p.FirstMs, 0);
        const HostRun ff = RunProgram("ffmpeg",
                                      {"-v", "error", "-i", e.path().string(), "-fps_mode",
                                       "passthrough", "-f", "null", "-"},
                                      (Dir / "decode-open").string());
        EXPECT_EQ(ff.ExitCode, 0) << ff.Err;
        lastMs[channel] = std::max(lastMs[channel],
                                   p.FirstMs + static_cast<std::int64_t>(p.LastEndSeconds * 1000));
    }
    // 12 cameras and the microphone.
    EXPECT_EQ(lastMs.size(), 13u);
    for (const auto& [channel, ms] : lastMs) {
        const double lost = static_cast<double>(killMs - ms) / 1000.0;
        std::printf("%s: %.2f s lost at the kill\n", channel.c_str(), lost);
        EXPECT_LE(lost, MaxLossSeconds) << channel << " lost " << lost << " s at the kill";
    }

    const std::string log = ReadText(out / "events.log");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), '\n') << "the event log ends with a whole line";
}

INSTANTIATE_TEST_SUITE_P(KillPoints, RecordingCrash, ::testing::Values(3.3, 5.1, 7.9),
                         [](const auto& p) {
                             return "after_" + std::to_string(static_cast<int>(p.param * 10)) +
                                    "_tenths";
                         });

}  // namespace
}  // namespace corvane::host::test
