// The loops' cache folder (SDVR_SIM_LOOP_CACHE): a loop written there reads
// back as the same loop, a file that is not a whole loop of its key is
// refused, a process finds the loops another one left, and a damaged file is
// encoded again and replaced.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "live/live_encoder.h"
#include "live/live_loop_cache.h"
#include "sdvr_sdk.h"

namespace corvane_test {
namespace {

namespace fs = std::filesystem;
using sdvr_sim::EncodedLoop;
using sdvr_sim::LoopKey;

// Checks how encoded loops are stored and found again. The LoopFile tests stay in memory: a loop
// is encoded, turned into bytes by LoopFileBytes and parsed again by ReadLoopFile. The LoopFolder
// tests point the cache at a fresh folder, then compare what RequestLoop answers with the file on
// disk. Each folder test requests a key of its own, so no answer can come from a loop that another
// test requested.
LoopKey CacheKey(std::uint32_t format, std::uint32_t quality, const char* camera) {
    LoopKey k;
    k.video_format = format;
    k.width = 96;
    k.height = 64;
    k.rate = 10;
    k.gop = 5;
    k.quality = quality;
    k.text = {"CVS-0001-A", camera, "TEST", 2};
    return k;
}

// The sizes are asserted before b is indexed with a's counts. A failed assertion leaves only this
// helper, not the calling test. The keys of the two loops are not compared.
void ExpectSameLoop(const EncodedLoop& a, const EncodedLoop& b) {
    ASSERT_EQ(a.frames.size(), b.frames.size());
    EXPECT_EQ(a.bytes, b.bytes);
    for (std::size_t i = 0; i < a.frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(a.frames[i].key, b.frames[i].key);
        ASSERT_EQ(a.frames[i].buffers.size(), b.frames[i].buffers.size());
        for (std::size_t j = 0; j < a.frames[i].buffers.size(); ++j) {
            EXPECT_EQ(a.frames[i].buffers[j].frame_type, b.frames[i].buffers[j].frame_type);
            EXPECT_EQ(a.frames[i].buffers[j].bytes, b.frames[i].buffers[j].bytes);
        }
    }
}

// Calls EncodeLoop directly to get a reference that does not come from RequestLoop. A failure is
// recorded but null is still returned, so callers assert the pointer before they use it.
std::shared_ptr<const EncodedLoop> EncodedOf(const LoopKey& key) {
    std::string error;
    auto loop = sdvr_sim::EncodeLoop(key, &error);
    EXPECT_TRUE(loop) << error;
    return loop;
}

TEST(LoopFile, EveryKindReadsBackAsTheSameLoop) {
    for (std::uint32_t format : {SDVR_VIDEO_ENC_H264, SDVR_VIDEO_ENC_MPEG4, SDVR_VIDEO_ENC_JPEG}) {
        SCOPED_TRACE("format " + std::to_string(format));
        const LoopKey key = CacheKey(format, 60, "CAM 1");
        auto loop = EncodedOf(key);
        ASSERT_TRUE(loop);
        auto back = sdvr_sim::ReadLoopFile(sdvr_sim::LoopFileBytes(*loop), key);
        ASSERT_TRUE(back);
        ExpectSameLoop(*loop, *back);
    }
}

TEST(LoopFile, AnythingButAWholeLoopOfItsKeyIsRefused) {
    const LoopKey key = CacheKey(SDVR_VIDEO_ENC_H264, 60, "CAM 1");
    auto loop = EncodedOf(key);
    ASSERT_TRUE(loop);
    const std::string bytes = sdvr_sim::LoopFileBytes(*loop);
    const std::string head = std::string("sdvr-sim-loop 1\n") + sdvr_sim::LoopKeyText(key) + "\n";
    // Searching backwards from position 0 can match only at the very start. The cuts below count
    // from the end of this head, so it has to be exact.
    ASSERT_EQ(bytes.rfind(head, 0), 0u);
    // Keys that differ in one field each: their text differs, so does the name.
    LoopKey other[4] = {key, key, key, key};
    other[0].quality = 61;
    // "CAM 11" begins with the key's own "CAM 1", so a comparison that stopped at the shorter name
    // would take them for equal.
    other[1].text.camera = "CAM 11";
    // CacheKey sets neither variant nor constant_quality, so this case and the next differ from
    // the key only while the defaults are not kMotion and false.
    other[2].variant = sdvr_sim::PictureVariant::kMotion;
    other[3].constant_quality = false;
    for (const LoopKey& k : other) {
        EXPECT_NE(sdvr_sim::LoopKeyText(k), sdvr_sim::LoopKeyText(key));
        EXPECT_NE(sdvr_sim::LoopFileName(k), sdvr_sim::LoopFileName(key));
        EXPECT_FALSE(sdvr_sim::ReadLoopFile(bytes, k)) << sdvr_sim::LoopKeyText(k);
    }
    // Four zero bytes after the head give a frame count of 0. They are built by length because a
    // plain literal would end at its first zero byte.
    std::string noFrames = head + std::string(4, '\0');
    std::string otherMagic = bytes;
    // "sdvr-sim-loop " takes indexes 0 to 13, so index 14 is the layout digit, changed here from 1
    // to 2.
    otherMagic[14] = '2';
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"the head only", head},
        {"cut inside the frame count", bytes.substr(0, head.size() + 2)},
        {"cut inside the first buffer", bytes.substr(0, head.size() + 20)},
        {"cut before the last byte", bytes.substr(0, bytes.size() - 1)},
        {"a byte after the last frame", bytes + "x"},
        {"no frames", noFrames},
        {"another layout", otherMagic},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(sdvr_sim::ReadLoopFile(c.bytes, key)) << c.what;
    }
}

// The folder as two processes meet in it: what one writes the other reads.
class LoopFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::current_path() / "loop-cache-XXXXXX").string();
        // mkdtemp writes the folder's real name over the X's in place, so pattern must be writable
        // and holds the final path afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        Dir = fs::path(pattern) / "loops";  // made by the cache
        setenv("SDVR_SIM_LOOP_CACHE", Dir.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("SDVR_SIM_LOOP_CACHE");
        std::error_code ignored;
        // Removing the parent takes the mkdtemp folder along with the loops in it. A failed test
        // keeps its files, and the error code stops a failed removal from throwing.
        if (!HasFailure()) fs::remove_all(Dir.parent_path(), ignored);
    }
    // The result is read more than once, so RequestLoop has to hand out a future that allows
    // repeated reads, as std::shared_future does.
    static std::shared_ptr<const EncodedLoop> Request(const LoopKey& key) {
        auto future = sdvr_sim::RequestLoop(key);
        // Bounded: an encoding of this size takes well under a second.
        EXPECT_EQ(future.wait_for(std::chrono::seconds(120)), std::future_status::ready);
        EXPECT_TRUE(future.get().loop) << future.get().error;
        return future.get().loop;
    }
    // A missing file gives an empty string, which ReadLoopFile refuses, so callers see it as a
    // null loop.
    std::string Read(const LoopKey& key) const {
        std::ifstream in(Dir / sdvr_sim::LoopFileName(key), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Runs before any request, so it makes the folder itself. The temporary stream closes at the
    // end of its statement, so the bytes are written out before a request looks for them.
    void Write(const LoopKey& key, const std::string& bytes) const {
        fs::create_directories(Dir);
        std::ofstream(Dir / sdvr_sim::LoopFileName(key), std::ios::binary) << bytes;
    }
    fs::path Dir;
};

TEST_F(LoopFolder, AnEncodedLoopIsLeftThereWholeUnderItsName) {
    const LoopKey key = CacheKey(SDVR_VIDEO_ENC_H264, 40, "CAM 3");
    auto loop = Request(key);
    ASSERT_TRUE(loop);
    // The file is read as soon as the future is ready, so it must be complete under its final name
    // by then.
    auto stored = sdvr_sim::ReadLoopFile(Read(key), key);
    ASSERT_TRUE(stored) << "no loop file " << sdvr_sim::LoopFileName(key) << " in " << Dir;
    ExpectSameLoop(*loop, *stored);
    // Only the loop itself: no part file is left behind.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(Dir)) {
        EXPECT_EQ(entry.path().filename().string(), sdvr_sim::LoopFileName(key));
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST_F(LoopFolder, ALoopAnotherProcessLeftIsReadInsteadOfEncoded) {
    // The file of one key holding the loop of another (their pictures
    // differ): what the request answers is that file, so it was not encoded.
    const LoopKey key = CacheKey(SDVR_VIDEO_ENC_MPEG4, 50, "CAM 4");
    auto left = EncodedOf(CacheKey(SDVR_VIDEO_ENC_MPEG4, 50, "CAM 5"));
    ASSERT_TRUE(left);
    EncodedLoop stored = *left;
    // The head is written from the loop's key. Left at "CAM 5", the file would be refused for this
    // key and the request would encode instead.
    stored.key = key;
    Write(key, sdvr_sim::LoopFileBytes(stored));
    auto loop = Request(key);
    ASSERT_TRUE(loop);
    ExpectSameLoop(*loop, stored);
    auto own = EncodedOf(key);
    ASSERT_TRUE(own);
    // Guards the test itself: if both cameras encoded to the same bytes, the comparison above
    // would pass for a fresh encoding too.
    EXPECT_NE(own->frames.front().buffers.back().bytes, loop->frames.front().buffers.back().bytes);
}

TEST_F(LoopFolder, ADamagedFileIsEncodedAgainAndReplaced) {
    const LoopKey key = CacheKey(SDVR_VIDEO_ENC_JPEG, 70, "CAM 6");
    auto whole = EncodedOf(key);
    ASSERT_TRUE(whole);
    const std::string bytes = sdvr_sim::LoopFileBytes(*whole);
    Write(key, bytes.substr(0, bytes.size() / 2));
    auto loop = Request(key);
    ASSERT_TRUE(loop);
    // Holds only if encoding one key twice gives identical bytes, since whole and loop come from
    // separate encodings.
    ExpectSameLoop(*loop, *whole);
    auto stored = sdvr_sim::ReadLoopFile(Read(key), key);
    ASSERT_TRUE(stored) << "the damaged file was not replaced";
    ExpectSameLoop(*stored, *whole);
}

}  // namespace
}  // namespace corvane_test
