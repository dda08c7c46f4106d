// A live board whose SDK refuses to take stream buffers back for a stretch:
// the module keeps every refused buffer and offers it again until the SDK
// takes it, so that every camera streams again once the refusals end,
// nothing is held at Close, and each camera's episode is logged once. The
// machine may be loaded: every wait is bounded, no rate is asserted.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/host_records.h"
#include "core_calls.h"
#include "module/exports.h"
#include "module_fixture.h"
#include "scratch_cwd.h"
#include "sdvr_sim.h"

namespace corvane_test {
namespace {

// Device 1: one board of eight CIF cameras, live.
constexpr const char* kScenario = R"(<SdvrSimulator>
    <Sdk live="1"/>
    <Board serial="LIVE-REL-1" num_cameras="8" num_microphones="8" num_sensors="1" num_relays="1"
           num_smos="1" video_std="0x4" num_encoders="8"/>
</SdvrSimulator>)";

constexpr std::uint32_t kCameras = 8;
// The stretch: from the 200th release on, 200 in a row are refused (retries
// included), more than the channels' buffers together.
constexpr std::uint32_t kRefusedFrom = 200;
constexpr std::uint32_t kRefusedTimes = 200;

std::uint64_t VideoAddress(std::uint32_t camera) { return 0x270100u + camera; }

class RefusedReleaseTest : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        ASSERT_EQ(sdvr_sim_reset(), SDVR_ERR_NONE);
        ASSERT_EQ(sdvr_sim_load_scenario_text(kScenario), SDVR_ERR_NONE);
        CoreInfo core = Core(4);
        ModuleInfo info;
        ASSERT_EQ(Load(&core, &info), 0);
        sdvr_sim_fault_t fault{"sdvr_release_av_buffer", 0, SDVR_ERR_TIMEOUT, kRefusedFrom,
                               kRefusedTimes};
        ASSERT_EQ(sdvr_sim_add_fault(&fault), SDVR_ERR_NONE);
        ASSERT_EQ(Open(), 0);
    }
    void TearDown() override {
        if (!closed_) Close();
        Unload();
        ModuleTest::TearDown();
        sdvr_sim_reset();
    }

    // Frames received per camera of device 1.
    std::map<std::uint32_t, std::size_t> FramesPerCamera() const {
        std::map<std::uint32_t, std::size_t> frames;
        for (std::uint32_t c = 0; c < kCameras; ++c) frames[c] = 0;
        for (const RecordedEvent& e : recorder.Events())
            if (e.record.Kind == KindVideoFrame && e.record.Address >= VideoAddress(0) &&
                e.record.Address < VideoAddress(kCameras))
                ++frames[static_cast<std::uint32_t>(e.record.Address - VideoAddress(0))];
        return frames;
    }

    // Kicks the watchdog (which runs the service pass) every 100 ms until
    // done() holds or limit passed; true when done() held.
    template <class Done>
    bool KickUntil(Done done, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            WriteKick();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return done();
    }

    ScratchWorkingDir scratch_;
    bool closed_ = false;
};

TEST_F(RefusedReleaseTest, EveryCameraStreamsAgainAndNothingIsHeldAtClose) {
    // The stretch passes: every refusal it holds was made.
    ASSERT_TRUE(KickUntil(
        [] {
            return sdvr_sim_call_count("sdvr_release_av_buffer") >= kRefusedFrom + kRefusedTimes;
        },
        std::chrono::seconds(30)))
        << "releases made: " << sdvr_sim_call_count("sdvr_release_av_buffer");
    const auto after = FramesPerCamera();
    // Then every camera delivers again: a second's worth of frames each.
    ASSERT_TRUE(KickUntil(
        [&] {
            const auto now = FramesPerCamera();
            for (std::uint32_t c = 0; c < kCameras; ++c)
                if (now.at(c) < after.at(c) + 25) return false;
            return true;
        },
        std::chrono::seconds(30)));

    closed_ = true;
    EXPECT_EQ(Close(), 0);
    EXPECT_EQ(sdvr_sim_held_buffers(), 0u);

    // One line per camera whose buffers were refused: each camera had one
    // episode (the refusals ran on until its kept buffers were offered
    // again), and the line carries the SDK's text.
    const std::string sdkText = sdvr_get_error_text(SDVR_ERR_TIMEOUT);
    std::map<std::uint32_t, int> lines;
    for (const LoggedMessage& m : recorder.Logs()) {
        if (m.level != 75) continue;
        unsigned board = 0;
        unsigned channel = 0;
        char error[128] = {};
        if (std::sscanf(m.text.c_str(), "board %u release buffer channel %u error %127[^\n]",
                        &board, &channel, error) == 3) {
            EXPECT_EQ(board, 0u);
            EXPECT_EQ(std::string(error), sdkText);
            ++lines[channel];
        }
    }
    EXPECT_FALSE(lines.empty());
    for (const auto& [channel, count] : lines) EXPECT_EQ(count, 1) << "channel " << channel;
}

}  // namespace
}  // namespace corvane_test
