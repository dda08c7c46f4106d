// The live mode's encoded loops: the buffers they are cut into, that they
// decode, and that the channel's settings change what is encoded; the
// pictures and the audio tone.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>

#include "frame_decoder.h"
#include "live/live_audio.h"
#include "live/live_encoder.h"
#include "live/live_picture.h"
#include "sdvr_sdk.h"

namespace corvane_test {
namespace {

using sdvr_sim::LoopKey;

// The text is the same for every key, so two keys differ only in the settings passed, and a
// difference in encoded size comes from those.
LoopKey Key(std::uint32_t format, std::uint32_t width = 176, std::uint32_t height = 144,
            std::uint32_t rate = 10, std::uint32_t gop = 5, std::uint32_t quality = 60) {
    LoopKey k;
    k.video_format = format;
    k.width = width;
    k.height = height;
    k.rate = rate;
    k.gop = gop;
    k.quality = quality;
    k.text = {"CVS-0001-A", "CAM 2", "TEST", 2};
    return k;
}

// Keeps the buffer order, so a key frame's headers stand in front of its picture as a decoder
// needs them.
std::string Joined(const sdvr_sim::LiveFrame& frame) {
    std::string bytes;
    for (const auto& b : frame.buffers) bytes.append(b.bytes.begin(), b.bytes.end());
    return bytes;
}

// Takes the last buffer only: the whole of a dependent frame, but a key frame stripped of its
// headers. The frame must have at least one buffer.
std::string Picture(const sdvr_sim::LiveFrame& frame) {
    const auto& b = frame.buffers.back().bytes;
    return std::string(b.begin(), b.end());
}

// More than one entry in key_types means the format has separate header buffers, which switches on
// the check that the picture fails without them.
struct KindCase {
    const char* name;
    std::uint32_t format;
    AVCodecID codec;
    std::vector<std::uint8_t> key_types;  // buffer types of a key frame, in order
    std::uint8_t dependent_type;          // 0: every frame is a key frame
};

class LoopKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(LoopKinds, KeyFramesCarryTheirHeadersAndEveryFrameDecodes) {
    const KindCase& c = GetParam();
    std::string error;
    auto loop = sdvr_sim::EncodeLoop(Key(c.format), &error);
    ASSERT_TRUE(loop) << error;
    ASSERT_EQ(loop->frames.size(), sdvr_sim::LoopFrameCount(Key(c.format)));
    // The decoding pass below starts at key frames, so dependent frames ahead of the first one
    // would go unchecked.
    ASSERT_TRUE(loop->frames[0].key);
    std::size_t keys = 0;
    for (std::size_t i = 0; i < loop->frames.size(); ++i) {
        const auto& f = loop->frames[i];
        std::vector<std::uint8_t> types;
        for (const auto& b : f.buffers) {
            types.push_back(b.frame_type);
            EXPECT_FALSE(b.bytes.empty());
        }
        if (f.key) {
            ++keys;
            EXPECT_EQ(types, c.key_types) << "frame " << i;
        } else {
            // Comparing whole vectors also requires a dependent frame to consist of exactly one
            // buffer.
            EXPECT_EQ(types, std::vector<std::uint8_t>{c.dependent_type}) << "frame " << i;
        }
        // Key frames every group of pictures (JPEG: every picture).
        EXPECT_EQ(f.key, c.dependent_type == 0 || i % 5 == 0) << "frame " << i;
    }
    // Two key frames make sure the decoding pass also covers a group that does not begin at frame
    // 0.
    EXPECT_GE(keys, 2u);

    // Each key frame, its headers joined, decodes on a fresh decoder, and
    // the dependent frames after it decode on the same one.
    for (std::size_t i = 0; i < loop->frames.size(); ++i) {
        if (!loop->frames[i].key) continue;
        // A new decoder for each key frame keeps earlier groups from helping it. With a group of
        // 5, one decoder takes frames 0 to 4 and the next starts at 5.
        FrameDecoder decoder(c.codec);
        ASSERT_TRUE(decoder.Ready());
        EXPECT_TRUE(decoder.Decode(Joined(loop->frames[i]), 176, 144)) << "key frame " << i;
        for (std::size_t j = i + 1; j < loop->frames.size() && !loop->frames[j].key; ++j)
            EXPECT_TRUE(decoder.Decode(Picture(loop->frames[j]), 176, 144)) << "frame " << j;
    }
    // The picture alone, without its headers, does not decode.
    if (c.key_types.size() > 1) {
        FrameDecoder decoder(c.codec);
        EXPECT_FALSE(decoder.Decode(Picture(loop->frames[0]), 176, 144));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LoopKinds,
    ::testing::Values(
        KindCase{"H264",
                 SDVR_VIDEO_ENC_H264,
                 AV_CODEC_ID_H264,
                 {SDVR_FRAME_H264_SPS, SDVR_FRAME_H264_PPS, SDVR_FRAME_H264_IDR},
                 SDVR_FRAME_H264_P},
        KindCase{"MPEG4",
                 SDVR_VIDEO_ENC_MPEG4,
                 AV_CODEC_ID_MPEG4,
                 {SDVR_FRAME_MPEG4_VOL, SDVR_FRAME_MPEG4_I},
                 SDVR_FRAME_MPEG4_P},
        KindCase{"JPEG", SDVR_VIDEO_ENC_JPEG, AV_CODEC_ID_MJPEG, {SDVR_FRAME_JPEG}, 0}),
    [](const auto& kind) { return std::string(kind.param.name); });

// Size of the first frame with its headers. A failed encoding is recorded as a test failure and
// gives 0, so the caller can go on comparing.
std::size_t KeyBytes(const LoopKey& key) {
    std::string error;
    auto loop = sdvr_sim::EncodeLoop(key, &error);
    EXPECT_TRUE(loop) << error;
    return loop ? Joined(loop->frames[0]).size() : 0;
}

TEST(LiveLoop, QualityRateGroupAndSizeChangeWhatIsEncoded) {
    for (std::uint32_t format : {SDVR_VIDEO_ENC_H264, SDVR_VIDEO_ENC_MPEG4, SDVR_VIDEO_ENC_JPEG}) {
        EXPECT_GT(KeyBytes(Key(format, 176, 144, 10, 5, 95)),
                  KeyBytes(Key(format, 176, 144, 10, 5, 5)))
            << "format " << format;
        EXPECT_GT(KeyBytes(Key(format, 352, 288)), KeyBytes(Key(format, 176, 144))) << format;
    }
    // The loop follows the rate and the group of pictures.
    std::string error;
    // Fifteen frames in groups of 3 put the key frames at 0, 3, 6, 9 and 12.
    auto loop = sdvr_sim::EncodeLoop(Key(SDVR_VIDEO_ENC_H264, 176, 144, 15, 3), &error);
    ASSERT_TRUE(loop) << error;
    EXPECT_EQ(loop->frames.size(), 15u);
    for (std::size_t i = 0; i < loop->frames.size(); ++i)
        EXPECT_EQ(loop->frames[i].key, i % 3 == 0);
    // Each expected count is the larger of rate and group: 25 and 30 give 30, 25 and 1 give 25, 25
    // and 400 give 400.
    EXPECT_EQ(sdvr_sim::LoopFrameCount(Key(SDVR_VIDEO_ENC_H264, 176, 144, 25, 30)), 30u);
    EXPECT_EQ(sdvr_sim::LoopFrameCount(Key(SDVR_VIDEO_ENC_JPEG, 176, 144, 25, 1)), 25u);
    EXPECT_EQ(sdvr_sim::LoopFrameCount(Key(SDVR_VIDEO_ENC_H264, 176, 144, 25, 400)), 400u);
}

TEST(LiveLoop, ABadSizeIsAnErrorNotACrash) {
    std::string error;
    EXPECT_FALSE(sdvr_sim::EncodeLoop(Key(SDVR_VIDEO_ENC_H264, 0, 0), &error));
    EXPECT_FALSE(error.empty());
    // The string still holds the message of the first failure, so this one is recognised by its
    // text and not merely by being non-empty.
    EXPECT_FALSE(sdvr_sim::EncodeLoop(Key(99), &error));
    EXPECT_NE(error.find("no encoder"), std::string::npos) << error;
}

TEST(LivePicture, StreamsDifferAndTimeMoves) {
    sdvr_sim::YuvPicture a, b, later, motion;
    for (auto* p : {&a, &b, &later, &motion}) {
        p->width = 176;
        p->height = 144;
    }
    sdvr_sim::PictureText one{"CVS-0001-A", "CAM 0", "H264 25 FPS", 0};
    sdvr_sim::PictureText two{"CVS-0001-A", "CAM 1", "H264 25 FPS", 1};
    // Picture a is the reference. The other three change the text, the time step or the variant,
    // so each comparison below tests one kind of change.
    sdvr_sim::DrawTestPicture(&a, one, sdvr_sim::PictureVariant::kNormal, 0, 25, 25);
    sdvr_sim::DrawTestPicture(&b, two, sdvr_sim::PictureVariant::kNormal, 0, 25, 25);
    sdvr_sim::DrawTestPicture(&later, one, sdvr_sim::PictureVariant::kNormal, 10, 25, 25);
    sdvr_sim::DrawTestPicture(&motion, one, sdvr_sim::PictureVariant::kMotion, 0, 25, 25);
    EXPECT_NE(a.bytes, b.bytes);
    EXPECT_NE(a.bytes, later.bytes);
    EXPECT_NE(a.bytes, motion.bytes);
    // The text is drawn in large letters: the label's first glyph fills
    // whole squares of its scale.
    sdvr_sim::YuvPicture blank;
    blank.width = 64;
    blank.height = 32;
    // A 4:2:0 picture takes one and a half bytes per pixel: 2048 for brightness and 512 for each
    // of the two colour planes.
    blank.bytes.assign(64 * 32 * 3 / 2, 0);
    sdvr_sim::DrawBlockText(&blank, "1", 0, 0, 3, 200);
    // At scale 3, glyph column 2 begins at pixel 6 of the top row; pixel 0 lies left of the stroke
    // and stays untouched.
    EXPECT_EQ(blank.y()[2 * 3 + 0 * 64], 200);  // the top of the 1 (column 2)
    EXPECT_EQ(blank.y()[0], 0);
    // Five characters, each six columns wide including the gap, at scale 4 make 120 pixels.
    EXPECT_EQ(sdvr_sim::BlockTextWidth("CAM 3", 4), 5 * 6 * 4);
    // Nothing is drawn outside the plane.
    sdvr_sim::DrawBlockText(&blank, "88888888888", 40, 20, 5, 200);
}

TEST(LiveAudio, ToneIsMuLawWithPaddingAndRepeatsOncePerSecond) {
    for (int v : {0, 1, -1, 100, -100, 1000, 8000, -8000, 32000, -32768}) {
        const int back = sdvr_sim::MuLawDecode(sdvr_sim::MuLawEncode(static_cast<std::int16_t>(v)));
        // Mu-law steps grow with the amplitude, so the allowed error does too: 8 for a value of
        // 100, 500 for 8000 and 2048 for -32768.
        EXPECT_LE(std::abs(back - v), std::max(8, std::abs(v) / 16)) << v;
    }
    EXPECT_EQ(sdvr_sim::MuLawEncode(0), 0xFF);
    const auto tone = sdvr_sim::ToneLoop(3);
    // One second at 8000 samples, each a mu-law byte followed by a zero byte.
    ASSERT_EQ(tone.size(), 16000u);
    for (std::size_t i = 1; i < tone.size(); i += 2) ASSERT_EQ(tone[i], 0) << i;
    // The camera's frequency: count the rising zero crossings of one second.
    int crossings = 0;
    // Steps over the padding bytes and starts at the second sample, so that a previous one exists.
    for (std::size_t i = 2; i < tone.size(); i += 2) {
        const int prev = sdvr_sim::MuLawDecode(tone[i - 2]);
        const int cur = sdvr_sim::MuLawDecode(tone[i]);
        if (prev < 0 && cur >= 0) ++crossings;
    }
    // The step from the last sample back to the first is not counted, so a tone can show one
    // crossing fewer than its frequency; the tolerance of 2 allows for that.
    EXPECT_NEAR(crossings, static_cast<int>(sdvr_sim::ToneHertz(3)), 2);
    EXPECT_NE(sdvr_sim::ToneHertz(0), sdvr_sim::ToneHertz(1));
}

}  // namespace
}  // namespace corvane_test
