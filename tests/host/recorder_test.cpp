// The recorder on frames encoded here: each kind is muxed as posted, opens
// and decodes, lasts the time its frame times cover, decodes from any key
// frame on, and a channel that changes kind gets a new file.
#include "recording/recorder.h"
#include "core/event_check.h"
#include "core/key_frame_probe.h"
#include "core/module_records.h"
#include "test_frames.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane::host::test {
namespace {

namespace fs = std::filesystem;

// 2026-12-22 12:00:00 UTC.
constexpr std::int64_t T0 = 1797940800000;

// A fresh folder in the test's scratch folder, removed when the test ends.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (fs::current_path() / "recorder-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        Path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(Path, ignored);
    }
    operator const fs::path&() const { return Path; }
    std::string string() const { return Path.string(); }
    fs::path operator/(const std::string& name) const { return Path / name; }

private:
    fs::path Path;
};

std::uint64_t FrameCodeOf(StreamKind kind) {
    switch (kind) {
    case StreamKind::H264:
        return FrameCodeH264;
    case StreamKind::Mpeg4:
        return FrameCodeMpeg4;
    case StreamKind::Jpeg:
        return FrameCodePicture;
    case StreamKind::MuLaw:
        return FrameCodeAudio;
    }
    return 0;
}

EventView FrameEvent(std::uint64_t address, StreamKind kind, const std::vector<std::uint8_t>& bytes,
                     bool key, std::int64_t timeMs, std::uint8_t flags = 0) {
    EventView v;
    v.Kind = IsAudio(kind) ? KindAudio : KindVideo;
    v.Code = CodePesBase + FrameCodeOf(kind);
    v.Address = address;
    v.Data = bytes.data();
    v.Length = static_cast<std::uint32_t>(bytes.size());
    v.TimeSeconds = static_cast<std::uint64_t>(timeMs / 1000);
    v.TimeMillis = static_cast<std::uint16_t>(timeMs % 1000);
    v.FrameClass = IsAudio(kind) ? 0 : (key ? 1 : 2);
    v.FrameFlags = flags;
    return v;
}

constexpr std::uint64_t Device1Video0 = ModuleId + 0x100;

struct KindCase {
    StreamKind Kind;
    const char* Codec;
    const char* File;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << StreamKindName(c.Kind); }

class RecorderKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(RecorderKinds, FramesMuxedAsPostedDecodeAndLastTheirTime) {
    const KindCase c = GetParam();
    const ScratchFolder dir;
    const std::vector<TestFrame> frames = EncodeTestFrames(c.Kind, 50, 10);
    ASSERT_EQ(frames.size(), 50u);
    {
        Recorder recorder(dir.string());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            // 25 frames per second, every third frame marked for recording.
            recorder.OnFrame(FrameEvent(Device1Video0, c.Kind, frames[i].Bytes, frames[i].Key,
                                        T0 + static_cast<std::int64_t>(i) * 40,
                                        i % 3 == 0 ? 0x40 : 0));
        }
        recorder.Finish();
        const std::vector<RecordingRow> rows = recorder.Rows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].File, c.File);
        EXPECT_EQ(rows[0].Stats.Frames, 50u);
        EXPECT_EQ(rows[0].Stats.KeyFrames, c.Kind == StreamKind::Jpeg ? 50u : 5u);
        EXPECT_EQ(rows[0].Stats.Marked, 17u);
        EXPECT_EQ(rows[0].Stats.Skipped, 0u);
        EXPECT_EQ(rows[0].Stats.DurationMs, 2000);
        EXPECT_EQ(rows[0].Stats.Width, 176);
        EXPECT_EQ(rows[0].Stats.Height, 144);
        EXPECT_EQ(rows[0].Stats.Error, "");
    }
    const std::string path = (dir / c.File).string();
    const MediaFacts m = ReadMedia(path);
    ASSERT_EQ(m.Error, "");
    EXPECT_EQ(m.Codec, c.Codec);
    EXPECT_EQ(m.Width, 176);
    EXPECT_EQ(m.Height, 144);
    EXPECT_EQ(m.Packets, 50);
    EXPECT_EQ(m.Decoded, 50);
    EXPECT_EQ(m.DecodeErrors, 0);
    EXPECT_EQ(m.DurationMs, 2000);
    ASSERT_EQ(m.PtsMs.size(), 50u);
    for (std::size_t i = 0; i < m.PtsMs.size(); ++i) {
        EXPECT_EQ(m.PtsMs[i], static_cast<std::int64_t>(i) * 40) << "packet " << i;
    }
    // A player that starts at any key frame decodes everything from there.
    for (std::int64_t key : m.KeyIndices) {
        std::int64_t errors = 0;
        EXPECT_EQ(DecodeFrom(path, key, errors), 50 - key) << "from packet " << key;
        EXPECT_EQ(errors, 0) << "from packet " << key;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RecorderKinds,
                         ::testing::Values(KindCase{StreamKind::H264, "h264",
                                                    "device1-video0-h264-20261222T120000Z.mkv"},
                                           KindCase{StreamKind::Mpeg4, "mpeg4",
                                                    "device1-video0-mpeg4-20261222T120000Z.mkv"},
                                           KindCase{StreamKind::Jpeg, "mjpeg",
                                                    "device1-video0-jpeg-20261222T120000Z.mkv"}),
                         [](const auto& p) { return std::string(StreamKindName(p.param.Kind)); });

TEST(Recorder, DependentFramesBeforeTheFirstKeyFrameAreSkipped) {
    const ScratchFolder dir;
    const std::vector<TestFrame> frames = EncodeTestFrames(StreamKind::H264, 30, 10);
    Recorder recorder(dir.string());
    // The core joins a stream in the middle of a group: frames 4 to 29.
    for (std::size_t i = 4; i < frames.size(); ++i) {
        recorder.OnFrame(FrameEvent(Device1Video0, StreamKind::H264, frames[i].Bytes, frames[i].Key,
                                    T0 + static_cast<std::int64_t>(i) * 40));
    }
    recorder.Finish();
    const std::vector<RecordingRow> rows = recorder.Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Stats.Skipped, 6u);
    EXPECT_EQ(rows[0].Stats.Frames, 20u);
    const MediaFacts m = ReadMedia((dir / rows[0].File).string());
    EXPECT_EQ(m.Packets, 20);
    EXPECT_EQ(m.Decoded, 20);
    EXPECT_EQ(m.DecodeErrors, 0);
    EXPECT_EQ(m.DurationMs, 800);
}

TEST(Recorder, KeyFrameWithoutHeadersDoesNotStartTheFile) {
    const ScratchFolder dir;
    std::vector<TestFrame> frames = EncodeTestFrames(StreamKind::H264, 20, 10);
    // The first key frame lost its headers (no SPS/PPS buffer came before
    // it): nothing can decode it, so the file starts at the next one.
    const std::vector<std::uint8_t> headers =
        SplitExtradata(StreamKind::H264, frames[0].Bytes.data(), frames[0].Bytes.size());
    ASSERT_FALSE(headers.empty());
    frames[0].Bytes.erase(frames[0].Bytes.begin(),
                          frames[0].Bytes.begin() + static_cast<std::ptrdiff_t>(headers.size()));
    Recorder recorder(dir.string());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        recorder.OnFrame(FrameEvent(Device1Video0, StreamKind::H264, frames[i].Bytes, frames[i].Key,
                                    T0 + static_cast<std::int64_t>(i) * 40));
    }
    recorder.Finish();
    const std::vector<RecordingRow> rows = recorder.Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Stats.Skipped, 10u);
    EXPECT_EQ(rows[0].Stats.Frames, 10u);
    EXPECT_EQ(ReadMedia((dir / rows[0].File).string()).DecodeErrors, 0);
}

TEST(Recorder, TimesThatDoNotMoveForwardAreAdjustedAndGapsKept) {
    const ScratchFolder dir;
    const std::vector<TestFrame> frames = EncodeTestFrames(StreamKind::Mpeg4, 20, 10);
    // Frame 10 (a key frame timed by arrival) comes 5 ms before the frame
    // the board's clock put before it; frames 15 to 19 follow a gap of one
    // second (the encoder was off).
    std::vector<std::int64_t> times;
    for (int i = 0; i < 20; ++i) {
        times.push_back(T0 + i * 40 + (i >= 15 ? 1000 : 0));
    }
    times[10] = times[9] - 5;
    Recorder recorder(dir.string());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        recorder.OnFrame(
            FrameEvent(Device1Video0, StreamKind::Mpeg4, frames[i].Bytes, frames[i].Key, times[i]));
    }
    recorder.Finish();
    const RecordingRow row = recorder.Rows().at(0);
    EXPECT_EQ(row.Stats.Adjusted, 1u);
    const MediaFacts m = ReadMedia((dir / row.File).string());
    ASSERT_EQ(m.PtsMs.size(), 20u);
    EXPECT_EQ(m.PtsMs[9], 360);
    EXPECT_EQ(m.PtsMs[10], 361);
    EXPECT_EQ(m.PtsMs[15], 1600);
    EXPECT_EQ(m.DurationMs, 1800);
    EXPECT_EQ(m.DecodeErrors, 0);
}

TEST(Recorder, KindChangeStartsANewFile) {
    const ScratchFolder dir;
    const std::vector<TestFrame> h264 = EncodeTestFrames(StreamKind::H264, 20, 10);
    const std::vector<TestFrame> jpeg = EncodeTestFrames(StreamKind::Jpeg, 10, 1);
    // Device 2, channel 5: H.264 for 0.8 s, JPEG for 0.4 s, H.264 again.
    const std::uint64_t address = ModuleId + 0x200 + 5;
    Recorder recorder(dir.string());
    std::int64_t t = T0;
    for (const TestFrame& f : h264) {
        recorder.OnFrame(FrameEvent(address, StreamKind::H264, f.Bytes, f.Key, t += 40));
    }
    for (const TestFrame& f : jpeg) {
        recorder.OnFrame(FrameEvent(address, StreamKind::Jpeg, f.Bytes, true, t += 40));
    }
    for (const TestFrame& f : h264) {
        recorder.OnFrame(FrameEvent(address, StreamKind::H264, f.Bytes, f.Key, t += 40));
    }
    recorder.Finish();
    const std::vector<RecordingRow> rows = recorder.Rows();
    ASSERT_EQ(rows.size(), 3u);
    const char* names[] = {"device2-video5-h264-20261222T120000Z.mkv",
                           "device2-video5-jpeg-20261222T120000Z.mkv",
                           "device2-video5-h264-20261222T120001Z.mkv"};
    const char* codecs[] = {"h264", "mjpeg", "h264"};
    const std::int64_t counts[] = {20, 10, 20};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i].File, names[i]);
        const MediaFacts m = ReadMedia((dir / names[i]).string());
        EXPECT_EQ(m.Codec, codecs[i]) << names[i];
        EXPECT_EQ(m.Packets, counts[i]) << names[i];
        EXPECT_EQ(m.Decoded, counts[i]) << names[i];
        EXPECT_EQ(m.DecodeErrors, 0) << names[i];
    }
}

TEST(Recorder, AudioBlocksGoToTheirOwnFileAtEightKilohertz) {
    const ScratchFolder dir;
    // Device 1, audio of channel 3 (bit 4 set): 20 blocks of 1072 samples
    // (134 ms each), one every 134 ms.
    const std::uint64_t address = ModuleId + 0x100 + 0x10 + 3;
    std::vector<std::uint8_t> block(1072);
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<std::uint8_t>(0x80 + (i % 16));
    }
    Recorder recorder(dir.string());
    for (int i = 0; i < 20; ++i) {
        recorder.OnFrame(FrameEvent(address, StreamKind::MuLaw, block, false, T0 + i * 134));
    }
    recorder.Finish();
    const RecordingRow row = recorder.Rows().at(0);
    EXPECT_EQ(row.File, "device1-audio3-mulaw-20261222T120000Z.mka");
    EXPECT_EQ(row.Stats.Frames, 20u);
    EXPECT_EQ(row.Stats.DurationMs, 20 * 134);
    const MediaFacts m = ReadMedia((dir / row.File).string());
    EXPECT_EQ(m.Codec, "pcm_mulaw");
    EXPECT_EQ(m.SampleRate, 8000);
    EXPECT_EQ(m.Decoded, 20 * 1072);
    EXPECT_EQ(m.DecodeErrors, 0);
    EXPECT_EQ(m.DurationMs, 20 * 134);
}

TEST(Recorder, FramesOfUnknownCodesAndEmptyPayloadsAreNotRecorded) {
    const ScratchFolder dir;
    Recorder recorder(dir.string());
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    EventView odd = FrameEvent(Device1Video0, StreamKind::H264, bytes, true, T0);
    odd.Code = CodePesBase + 16;
    recorder.OnFrame(odd);
    EventView empty = FrameEvent(Device1Video0, StreamKind::H264, {}, true, T0);
    recorder.OnFrame(empty);
    recorder.Finish();
    EXPECT_EQ(recorder.NotRecorded(), 2u);
    EXPECT_TRUE(recorder.Rows().empty());
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST(RecorderNames, EveryAddressGivesOnePlainNameInsideTheFolder) {
    // Every device number and channel code the module can put in an
    // Address, with every kind: one plain file name, never a path.
    for (std::uint64_t low = 0; low <= 0xFFFF; ++low) {
        for (StreamKind kind : {StreamKind::H264, StreamKind::MuLaw}) {
            const auto name = SegmentFileName(ModuleId + low, kind, T0, 1 + (low % 3));
            ASSERT_TRUE(name.has_value()) << low;
            ASSERT_EQ(fs::path(*name).filename().string(), *name);
            ASSERT_EQ(name->find('/'), std::string::npos);
            ASSERT_NE((*name)[0], '.');
        }
    }
    EXPECT_EQ(SegmentFileName(ModuleId + 0x0213, StreamKind::MuLaw, T0, 1),
              "device2-audio3-mulaw-20261222T120000Z.mka");
    // Channel 37: bits 0-3 = 5, bits 5-6 = 2.
    EXPECT_EQ(SegmentFileName(ModuleId + 0x0145, StreamKind::Mpeg4, T0 + 61'500, 3),
              "device1-video37-mpeg4-20261222T120101Z-3.mkv");
}

}  // namespace
}  // namespace corvane::host::test
