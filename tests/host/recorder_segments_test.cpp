// The recorder over time: segments cut at the first key frame at or after
// each boundary, names that never replace an earlier file, the index a run
// appends to, frames a slow writer cannot take (lost up to the next key
// frame, counted, the file still decodes), channels that stall, and the
// retention of closed segments.
#include "core/event_check.h"
#include "core/module_records.h"
#include "recording/recorder.h"
#include "recording/recording_index.h"
#include "recording/retention.h"
#include "test_frames.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace corvane::host::test::segments {
namespace {

namespace fs = std::filesystem;

// 2026-12-22 12:00:00 UTC.
constexpr std::int64_t T0 = 1797940800000;
constexpr std::uint64_t Device1Video0 = ModuleId + 0x100;

class Scratch {
public:
    Scratch() {
        std::string pattern = (fs::current_path() / "segments-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        Path = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(Path, ignored);
    }
    fs::path Path;
};

EventView H264Event(const TestFrame& f, std::int64_t timeMs,
                    std::uint64_t address = Device1Video0) {
    EventView v;
    v.Kind = KindVideo;
    v.Code = CodePesBase + FrameCodeH264;
    v.Address = address;
    v.Data = f.Bytes.data();
    v.Length = static_cast<std::uint32_t>(f.Bytes.size());
    v.TimeSeconds = static_cast<std::uint64_t>(timeMs / 1000);
    v.TimeMillis = static_cast<std::uint16_t>(timeMs % 1000);
    v.FrameClass = f.Key ? 1 : 2;
    return v;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(RecorderSegments, CutAtTheFirstKeyFrameAtOrAfterEachBoundary) {
    const Scratch dir;
    // 4 s at 25 frames per second, a key frame every 10 frames (400 ms);
    // boundaries every second from the first frame.
    const std::vector<TestFrame> frames = EncodeTestFrames(StreamKind::H264, 100, 10);
    RecorderOptions options;
    options.SegmentSeconds = 1;
    options.RunStartMs = T0;
    {
        Recorder recorder(dir.Path.string(), options);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            recorder.OnFrame(H264Event(frames[i], T0 + static_cast<std::int64_t>(i) * 40));
        }
        recorder.Finish();
        const std::vector<RecordingRow> rows = recorder.Rows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].Segments, 4u);
        EXPECT_EQ(rows[0].Stats.Frames, 100u);
        EXPECT_EQ(rows[0].Stats.Skipped, 0u);
        EXPECT_EQ(rows[0].File, "device1-video0-h264-20261222T120003Z.mkv");
    }
    // Key frames at 0, 0.4, 0.8, 1.2 ...: the first at or after 1 s is at
    // 1.2 s; from there the next boundary is 2 s (a key frame), then 3 s
    // (the key frame at 3.2 s).
    const struct {
        const char* File;
        std::int64_t Frames;
        const char* Start;
        const char* End;
    } want[] = {
        {"device1-video0-h264-20261222T120000Z.mkv", 30, "12:00:00.000Z", "12:00:01.200Z"},
        {"device1-video0-h264-20261222T120001Z.mkv", 20, "12:00:01.200Z", "12:00:02.000Z"},
        {"device1-video0-h264-20261222T120002Z.mkv", 30, "12:00:02.000Z", "12:00:03.200Z"},
        {"device1-video0-h264-20261222T120003Z.mkv", 20, "12:00:03.200Z", "12:00:04.000Z"},
    };
    const std::vector<std::string> index = Lines(ReadText(dir.Path / "index-20261222T120000Z.txt"));
    ASSERT_EQ(index.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(want[i].File);
        const MediaFacts m = ReadMedia((dir.Path / want[i].File).string());
        ASSERT_EQ(m.Error, "");
        EXPECT_EQ(m.Packets, want[i].Frames);
        EXPECT_EQ(m.Decoded, want[i].Frames);
        EXPECT_EQ(m.DecodeErrors, 0);
        ASSERT_FALSE(m.KeyIndices.empty());
        EXPECT_EQ(m.KeyIndices[0], 0) << "a segment starts at a key frame";
        // channel start end frames bytes file
        std::istringstream fields(index[i]);
        std::string channel, start, end, file;
        std::int64_t count = 0;
        std::uint64_t bytes = 0;
        fields >> channel >> start >> end >> count >> bytes >> file;
        EXPECT_EQ(channel, "device1-video0");
        EXPECT_EQ(start, std::string("2026-12-22T") + want[i].Start);
        EXPECT_EQ(end, std::string("2026-12-22T") + want[i].End);
        EXPECT_EQ(count, want[i].Frames);
        EXPECT_EQ(bytes, fs::file_size(dir.Path / want[i].File));
        EXPECT_EQ(file, want[i].File);
    }
}

TEST(RecorderSegments, AnEarlierRunsFilesAreNeverReplacedAndItsIndexIsAppendedTo) {
    const Scratch dir;
    const fs::path earlier = dir.Path / "device1-video0-h264-20261222T120000Z.mkv";
    std::ofstream(earlier) << "an earlier run's recording";
    std::ofstream(dir.Path / "index-20261222T120000Z.txt") << "an earlier line\n";
    const std::vector<TestFrame> frames = EncodeTestFrames(StreamKind::H264, 20, 10);
    RecorderOptions options;
    options.RunStartMs = T0;
    std::vector<RecordingRow> rows;
    {
        Recorder recorder(dir.Path.string(), options);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            recorder.OnFrame(H264Event(frames[i], T0 + static_cast<std::int64_t>(i) * 40));
        }
        recorder.Finish();
        rows = recorder.Rows();
    }
    EXPECT_EQ(ReadText(earlier), "an earlier run's recording");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].File, "device1-video0-h264-20261222T120000Z-2.mkv");
    EXPECT_EQ(ReadMedia((dir.Path / rows[0].File).string()).Decoded, 20);
    const std::vector<std::string> index = Lines(ReadText(dir.Path / "index-20261222T120000Z.txt"));
    ASSERT_EQ(index.size(), 2u);
    EXPECT_EQ(index[0], "an earlier line");
    EXPECT_NE(index[1].find(" 20 "), std::string::npos) << index[1];
}

TEST(RecorderSegments, ANameTakenBeforeTheFileIsMadeGetsTheNextNumber) {
    const Scratch dir;
    const std::vector<TestFrame> frames = EncodeTestFrames(StreamKind::H264, 20, 10);
    const fs::path other = dir.Path / "device1-video0-h264-20261222T120000Z.mkv";
    std::vector<RecordingRow> rows;
    {
        Recorder recorder(dir.Path.string());
        recorder.OnFrame(H264Event(frames[0], T0));
        // The segment has its name now, but its file is made only with its
        // first cluster: another writer takes the name meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ofstream(other) << "another writer's file";
        for (std::size_t i = 1; i < frames.size(); ++i) {
            recorder.OnFrame(H264Event(frames[i], T0 + static_cast<std::int64_t>(i) * 40));
        }
        recorder.Finish();
        rows = recorder.Rows();
    }
    EXPECT_EQ(ReadText(other), "another writer's file");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].File, "device1-video0-h264-20261222T120000Z-2.mkv");
    EXPECT_EQ(rows[0].Stats.Frames, 20u);
    EXPECT_EQ(rows[0].Stats.Error, "");
    EXPECT_EQ(ReadMedia((dir.Path / rows[0].File).string()).Decoded, 20);
}

TEST(RecorderSegments, FramesTheWriterCannotTakeAreDroppedUpToTheNextKeyFrame) {
    const Scratch dir;
    const std::vector<TestFrame> frames = EncodeTestFrames(StreamKind::H264, 300, 10);
    RecorderOptions options;
    // Room for a few frames only: the posting loop below outruns the writer.
    options.QueueBytes = 3 * frames[0].Bytes.size();
    std::vector<RecordingRow> rows;
    RecordingHealth health;
    {
        Recorder recorder(dir.Path.string(), options);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            recorder.OnFrame(H264Event(frames[i], T0 + static_cast<std::int64_t>(i) * 40));
        }
        recorder.Finish();
        rows = recorder.Rows();
        health = recorder.Health();
    }
    ASSERT_EQ(rows.size(), 1u);
    // Every frame is either in the file or counted as not written; what is
    // in the file decodes (no dependent frame lost its reference).
    EXPECT_EQ(rows[0].Stats.Frames + rows[0].Stats.Skipped, 300u);
    EXPECT_EQ(rows[0].Stats.Skipped, health.QueueDrops);
    const MediaFacts m = ReadMedia((dir.Path / rows[0].File).string());
    EXPECT_EQ(m.Packets, static_cast<std::int64_t>(rows[0].Stats.Frames));
    EXPECT_EQ(m.Decoded, m.Packets);
    EXPECT_EQ(m.DecodeErrors, 0);
}

TEST(RecorderSegments, AChannelWhoseFramesStopIsReportedAndSoIsItsReturn) {
    const Scratch dir;
    const std::vector<TestFrame> frames = EncodeTestFrames(StreamKind::H264, 20, 10);
    std::mutex mutex;
    std::vector<std::string> reports;
    RecorderOptions options;
    options.StallMs = 300;
    options.Report = [&](const std::string& line) {
        std::lock_guard lock(mutex);
        reports.push_back(line);
    };
    auto has = [&](const std::string& part) {
        std::lock_guard lock(mutex);
        for (const std::string& r : reports) {
            if (r.find(part) != std::string::npos) return true;
        }
        return false;
    };
    Recorder recorder(dir.Path.string(), options);
    for (std::size_t i = 0; i < 10; ++i) {
        recorder.OnFrame(H264Event(frames[i], T0 + static_cast<std::int64_t>(i) * 40));
    }
    // The writer looks at its channels a few times a second.
    for (int i = 0; i < 100 && !has("no frames for"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(has("recording: device 1 video 0: no frames for 0.3 s"));
    EXPECT_EQ(recorder.Health().Stalled, 1u);
    EXPECT_NE(recorder.Health().Problems.at(0).find("device 1 video 0 stalled"), std::string::npos);
    // A stalled channel has what it received in its file.
    const MediaFacts open =
        ReadMedia((dir.Path / "device1-video0-h264-20261222T120000Z.mkv").string());
    EXPECT_EQ(open.Packets, 10);
    recorder.OnFrame(H264Event(frames[10], T0 + 5000));
    for (int i = 0; i < 100 && !has("frames again"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(has("recording: device 1 video 0: frames again after"));
    recorder.Finish();
    EXPECT_EQ(recorder.Health().Stalled, 0u);
}

// The free space seam: a file system of `total` bytes that holds the
// segments still on the disk.
struct FakeDisk {
    std::uint64_t Total = 0;
    const fs::path* Folder = nullptr;
    std::optional<std::uint64_t> operator()(const std::string&) const {
        std::uint64_t used = 0;
        for (const auto& e : fs::directory_iterator(*Folder)) used += e.file_size();
        return used >= Total ? 0 : Total - used;
    }
};

struct RetentionCase {
    const char* Name;
    double KeepHours;
    std::uint64_t KeepFreeMb;
    std::uint64_t DiskMb;
    std::vector<int> Kept;  // minutes of the segments kept
};

class Retention : public ::testing::TestWithParam<RetentionCase> {};

TEST_P(Retention, DeletesTheOldestClosedSegmentsFirst) {
    const RetentionCase c = GetParam();
    const Scratch dir;
    // Ten segments of 1 MiB a minute apart, the last ending now; one of an
    // earlier run found in the folder; a file that is not a segment.
    const std::int64_t now = T0 + 10 * 60'000;
    SegmentStore store;
    std::ofstream(dir.Path / "notes.txt") << "not a recording";
    const std::string earlier = "device2-audio1-mulaw-20261222T115900Z.mka";
    std::ofstream(dir.Path / earlier) << std::string(1 << 20, 'e');
    // It ended an hour before the first of them.
    const timespec ended[2] = {{static_cast<time_t>(T0 / 1000 - 3600), 0},
                               {static_cast<time_t>(T0 / 1000 - 3600), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir.Path / earlier).c_str(), ended, 0), 0);
    store.Scan(dir.Path.string());
    ASSERT_EQ(store.Size(), 1u);
    for (int minute = 0; minute < 10; ++minute) {
        const std::int64_t start = T0 + minute * 60'000;
        const std::string name = *SegmentFileName(Device1Video0, StreamKind::H264, start, 1);
        std::ofstream(dir.Path / name) << std::string(1 << 20, 'x');
        store.Add({(dir.Path / name).string(), start, start + 60'000, 1u << 20});
    }
    // Room for the small file besides the segments.
    const FakeDisk disk{(c.DiskMb << 20) + 4096, &dir.Path};
    RetentionLimits limits;
    limits.KeepHours = c.KeepHours;
    limits.KeepFreeMb = c.KeepFreeMb;
    const RetentionPass pass = store.Apply(limits, now, dir.Path.string(), disk);

    std::vector<int> kept;
    for (int minute = 0; minute < 10; ++minute) {
        const std::string name =
            *SegmentFileName(Device1Video0, StreamKind::H264, T0 + minute * 60'000, 1);
        if (fs::exists(dir.Path / name)) kept.push_back(minute);
    }
    EXPECT_EQ(kept, c.Kept);
    EXPECT_FALSE(fs::exists(dir.Path / earlier)) << "the earlier run's segment is the oldest";
    EXPECT_TRUE(fs::exists(dir.Path / "notes.txt"));
    EXPECT_EQ(pass.Deleted, 1 + 10 - c.Kept.size());
    EXPECT_EQ(pass.Failed, 0u);
}

INSTANTIATE_TEST_SUITE_P(Limits, Retention,
                         ::testing::Values(
                             // Segments that ended before now - 0.1 h (6 min, at minute 4):
                             // those of minutes 0 to 2; minute 3's ends at minute 4.
                             RetentionCase{"age", 0.1, 0, 1000, {3, 4, 5, 6, 7, 8, 9}},
                             // 13 MiB disk, 11 MiB used, 4 MiB free wanted: the earlier run's
                             // and minute 0's go.
                             RetentionCase{"free", 0, 4, 13, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
                             // The age takes four (with the earlier run's), 9 MiB free three more.
                             RetentionCase{"both", 0.1, 9, 13, {6, 7, 8, 9}}),
                         [](const auto& p) { return std::string(p.param.Name); });

TEST(RecordingIndexFile, LinesWaitWhileTheyCannotBeWrittenAndGoOutWhole) {
    const Scratch dir;
    RecordingIndex index;
    // A folder that does not exist yet: the first line waits.
    const fs::path path = dir.Path / "later" / "index.txt";
    index.Open(path.string());
    IndexEntry e{"device1-video0", T0, T0 + 2000, 50, 12345, "f.mkv"};
    EXPECT_FALSE(index.Append(e));
    EXPECT_EQ(index.Waiting(), 1u);
    fs::create_directory(dir.Path / "later");
    e.StartMs += 2000;
    e.EndMs += 2000;
    EXPECT_TRUE(index.Append(e));
    EXPECT_EQ(index.Waiting(), 0u);
    EXPECT_EQ(ReadText(path),
              "device1-video0 2026-12-22T12:00:00.000Z 2026-12-22T12:00:02.000Z 50 12345 f.mkv\n"
              "device1-video0 2026-12-22T12:00:02.000Z 2026-12-22T12:00:04.000Z 50 12345 f.mkv\n");
}

}  // namespace
}  // namespace corvane::host::test::segments
