// Live boards under a busy core, in every delivery mode of the SDK (a
// thread per board, per channel, a pool): the core's threads send
// configuration deltas, device commands and watchdog kicks while the SDK's
// threads stream, and Close comes at a random moment. Then the same with
// the stream, picture, encoder and overlay calls failing at random. No
// crash, no hang, no buffer held at Close, every reported failure logged,
// and the registry holds what the last delta set. Bounded: each case runs
// for a few seconds; every wait has a limit. The seeds are fixed; set
// CORVANE_STRESS_SEED to try others, CORVANE_STRESS_ROUNDS for more rounds.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/host_records.h"
#include "core_calls.h"
#include "module/exports.h"
#include "module_fixture.h"
#include "module_reset.h"
#include "scratch_cwd.h"
#include "sdvr_sim.h"

namespace corvane_test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBoards = 2;
constexpr int kCameras = 4;

// Two boards of four CIF cameras with a spot monitor each, live, delivered
// as delivery says; the timed events of both kinds of callback.
std::string Scenario(const std::string& delivery) {
    std::string text =
        R"(<SdvrSimulator><Sdk live="1" delivery=")" + delivery + R"(" delivery_threads="3"/>)";
    for (int b = 0; b < kBoards; ++b) {
        text += R"(<Board serial="STRESS-)" + std::to_string(b) +
                R"(" num_cameras="4" num_microphones="4" num_sensors="2" num_relays="1")"
                R"( num_smos="1" video_std="0x4" num_encoders="4">)"
                R"(<Smo width="704" height="576" capabilities="0x0009"/>)"
                R"(<Alarm at_ms="300" map="0x1"/><Alarm at_ms="900" map="0x0"/>)"
                R"(<Motion camera="1" at_ms="200" for_ms="600" value="200"/>)"
                R"(<Temperature at_ms="500" degrees="60" tenths="0" fan1="900" fan2="900"/>)"
                R"(</Board>)";
    }
    return text + "</SdvrSimulator>";
}

std::uint64_t Seed() {
    const char* text = std::getenv("CORVANE_STRESS_SEED");
    return text != nullptr ? std::strtoull(text, nullptr, 10) : 20261226;
}

int Rounds(int fallback) {
    const char* text = std::getenv("CORVANE_STRESS_ROUNDS");
    return text != nullptr ? std::max(1, std::atoi(text)) : fallback;
}

// What round r of the script sets on camera c of every device.
struct CameraSetting {
    std::string name;
    int brightness;
    int framerate;
};
CameraSetting SettingOf(int round, int camera) {
    return {"R" + std::to_string(round) + "C" + std::to_string(camera),
            30 + (round * 7 + camera) % 40, 10 + (round + camera) % 3 * 5};
}

// Round r of the script: every camera of every device renamed, its picture
// and frame rate set; captions over the spot monitor and a tour on it.
std::string ScriptDelta(int round) {
    std::string text = R"(<Qvor Delta="1"><Devices ID="2555904">)";
    for (int d = 1; d <= kBoards; ++d) {
        text += "<Device Number=\"" + std::to_string(d) + "\"><Video>";
        for (int c = 0; c < kCameras; ++c) {
            const CameraSetting s = SettingOf(round, c);
            text += "<Input Number=\"" + std::to_string(c) + "\" Name=\"" + s.name +
                    "\" Brightness=\"" + std::to_string(s.brightness) + "\"><OSD Position=\"" +
                    std::to_string(1 + (round + c) % 9) +
                    "\" FontSize=\"12\" Color=\"YELLOW\" Name=\"1\" Time=\"" +
                    std::to_string(round % 2) + "\"/></Input>";
        }
        text += R"(<Output Number="0"><Tour Count="2" Dwell="1000"><Input Number="0"/>)"
                R"(<Input Number="1"/></Tour></Output></Video><Codec>)";
        text += "<Encoder Number=\"0\">";
        for (int c = 0; c < kCameras; ++c)
            text += "<Channel Number=\"" + std::to_string(c) + "\" Framerate=\"" +
                    std::to_string(SettingOf(round, c).framerate) + "\"/>";
        text += "</Encoder>";
        text += "</Codec></Device>";
    }
    return text + "</Devices></Qvor>";
}

// Record, display and alarm holds for device d.
std::string Commands(int d, int round) {
    const auto now = static_cast<long long>(std::time(nullptr));
    const std::string until = std::to_string(now + 2);
    return R"(<Qvor><Devices ID="2555904"><Device Number=")" + std::to_string(d) +
           R"("><Video><Input Number=")" + std::to_string(round % kCameras) +
           R"(" Action="1" Record="1" Time=")" + until +
           R"(" Milliseconds="0"/><Output Number="0"><Input Number=")" +
           std::to_string((round + 1) % kCameras) + R"(" Action="2" Display="0" Time=")" + until +
           R"(" Milliseconds="0"/></Output></Video><Trigger><Output Number="0" Action="3" Time=")" +
           until + R"(" Milliseconds="0"/></Trigger></Device></Devices></Qvor>)";
}

class LiveStress : public ModuleTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        ASSERT_EQ(sdvr_sim_reset(), SDVR_ERR_NONE);
        ASSERT_EQ(sdvr_sim_load_scenario_text(Scenario(GetParam()).c_str()), SDVR_ERR_NONE);
    }
    void TearDown() override {
        sdvr_sim_reset();
        ModuleTest::TearDown();
    }

    // One Load ... Unload with the core's threads busy from Open until
    // closeAfter has passed (deltas of the script, commands, kicks, the
    // heartbeat loop); Close then comes while they still run, and they stop
    // after it. Returns the last round of the script that was sent before
    // Close (-1: none).
    int BusyCycle(std::chrono::milliseconds closeAfter, bool finalRound) {
        recorder.Clear();
        CoreInfo core = Core(4);
        ModuleInfo info;
        EXPECT_EQ(Load(&core, &info), 0);
        EXPECT_EQ(Open(), 0);
        std::atomic<bool> stop{false};
        std::atomic<int> lastRound{-1};
        std::atomic<bool> closed{false};
        std::vector<std::thread> threads;
        threads.emplace_back([&] {
            IoctlRequest request{};
            request.RequestCode = 1;
            EXPECT_EQ(IOCTL(&request), 0);  // until Close
        });
        threads.emplace_back([&] {
            for (int round = 0; !stop.load(); ++round) {
                IoctlDelta(ScriptDelta(round));
                if (!closed.load()) lastRound = round;
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
            }
        });
        threads.emplace_back([&] {
            for (int round = 0; !stop.load(); ++round) {
                for (int d = 1; d <= kBoards; ++d) WriteCommands(Commands(d, round));
                std::this_thread::sleep_for(std::chrono::milliseconds(45));
            }
        });
        threads.emplace_back([&] {
            while (!stop.load()) {
                WriteKick();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        std::this_thread::sleep_for(closeAfter);
        if (finalRound) {
            // The script's last word: its round stands in the registry.
            stop = true;
            for (std::size_t i = 1; i < threads.size(); ++i) threads[i].join();
            IoctlDelta(ScriptDelta(1000));
            lastRound = 1000;
            WriteKick();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        EXPECT_EQ(Close(), 0);
        closed = true;
        // What the core's threads still send after Close is ignored.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop = true;
        for (auto& t : threads)
            if (t.joinable()) t.join();
        EXPECT_EQ(sdvr_sim_held_buffers(), 0u) << "buffers held at Close";
        EXPECT_EQ(Unload(), 0);
        ResetModuleState();
        recorder.Install();
        return lastRound.load();
    }

    // The frames the last cycle delivered, per device.
    std::map<int, int> FramesPerDevice() const {
        std::map<int, int> frames;
        for (const RecordedEvent& e : recorder.OfKind(KindVideoFrame))
            ++frames[static_cast<int>((e.record.Address >> 8) & 0xFF)];
        return frames;
    }

    ScratchWorkingDir scratch_;
};

TEST_P(LiveStress, CloseAtRandomMomentsWhileTheCoreConfiguresAndCommands) {
    std::mt19937_64 random(Seed() + std::hash<std::string>{}(GetParam()));
    const int rounds = Rounds(3);
    std::map<int, int> frames;
    for (int round = 0; round < rounds; ++round) {
        const auto closeAfter =
            std::chrono::milliseconds(std::uniform_int_distribution<int>(150, 1500)(random));
        SCOPED_TRACE("round " + std::to_string(round) + ", Close after " +
                     std::to_string(closeAfter.count()) + " ms");
        BusyCycle(closeAfter, false);
        for (const auto& [device, count] : FramesPerDevice()) frames[device] += count;
    }
    // Frames flowed from both boards while the core was busy.
    EXPECT_GT(frames[1], 0);
    EXPECT_GT(frames[2], 0);
}

// The calls that fail at random, each with a code of its own (so that its
// log lines can be told apart) and whether the module reports the failure
// (the per-buffer reads are skipped in silence by design; a refused release
// is reported once per episode).
struct RandomFault {
    const char* call;
    sdvr_err_t code;
    enum { kEach, kEpisode, kSilent } report;
};
const RandomFault kRandomFaults[] = {
    {"sdvr_get_stream_buffer", SDVR_ERR_FAILURE, RandomFault::kSilent},
    {"sdvr_av_buf_payload", SDVR_ERR_FAILURE, RandomFault::kSilent},
    {"sdvr_get_buffer_timestamp", SDVR_ERR_FAILURE, RandomFault::kSilent},
    {"sdvr_release_av_buffer", SDVR_ERR_TIMEOUT, RandomFault::kEpisode},
    {"sdvr_set_video_in_params", SDVR_ERR_BUSY, RandomFault::kEach},
    {"sdvr_set_video_encoder_channel_params", SDVR_ERR_UNSUPPORTED, RandomFault::kEach},
    {"sdvr_get_video_overlay_buffer", SDVR_ERR_NO_MEMORY, RandomFault::kEach},
    {"sdvr_send_video_overlay", SDVR_ERR_FIRMWARE, RandomFault::kEach},
    {"sdvr_smo_show_overlay", SDVR_ERR_INVALID_SMO_PORT, RandomFault::kEach},
};

TEST_P(LiveStress, RandomFailuresWhileAScriptReconfiguresEveryChannel) {
    std::uint64_t seed = Seed();
    for (const RandomFault& f : kRandomFaults) {
        sdvr_sim_fault_t fault{f.call, SDVR_SIM_ANY_BOARD, f.code, 1, 0};
        ASSERT_EQ(sdvr_sim_add_random_fault(&fault, 0.03, ++seed), SDVR_ERR_NONE) << f.call;
    }
    const int last = BusyCycle(std::chrono::milliseconds(2500), true);
    ASSERT_EQ(last, 1000);

    // Every failure the module reports was logged (at level 75, or 50 for
    // a caption's overlay buffer) with the SDK's text: a line for each, or
    // one per episode of refused releases.
    std::map<std::string, int> lines;
    for (const LoggedMessage& m : recorder.Logs())
        if (m.level == 75 || m.level == 50)
            for (const RandomFault& f : kRandomFaults)
                if (m.text.find(sdvr_get_error_text(f.code)) != std::string::npos) ++lines[f.call];
    std::uint64_t failures = 0;
    for (const RandomFault& f : kRandomFaults) {
        const std::uint64_t fired = sdvr_sim_fault_fired(f.call);
        failures += fired;
        SCOPED_TRACE(std::string(f.call) + " failed " + std::to_string(fired) + " times");
        std::printf("%s: failed %llu times, %d lines with its text\n", f.call,
                    static_cast<unsigned long long>(fired), lines[f.call]);
        if (f.report == RandomFault::kEach) {
            EXPECT_GE(static_cast<std::uint64_t>(lines[f.call]), fired);
        }
        if (f.report == RandomFault::kEpisode && fired > 0) {
            EXPECT_GE(lines[f.call], 1);
        }
    }
    EXPECT_GT(failures, 0u) << "nothing failed: the stress tested nothing";

    // The registry holds what the script's last delta set, whatever the
    // boards refused on the way.
    TiXmlDocument registry;
    ASSERT_TRUE(registry.LoadFile("CorvanePI.xml"));
    int checked = 0;
    int framerates = 0;
    for (const TiXmlElement* device = TiXmlHandle(registry.RootElement())
                                          .FirstChild("Devices")
                                          .FirstChild("Device")
                                          .ToElement();
         device != nullptr; device = device->NextSiblingElement("Device")) {
        for (const TiXmlElement* input = TiXmlHandle(const_cast<TiXmlElement*>(device))
                                             .FirstChild("Video")
                                             .FirstChild("Input")
                                             .ToElement();
             input != nullptr; input = input->NextSiblingElement("Input")) {
            int c = -1;
            ASSERT_EQ(input->QueryIntAttribute("Number", &c), TIXML_SUCCESS);
            const CameraSetting want = SettingOf(1000, c);
            EXPECT_STREQ(input->Attribute("Name"), want.name.c_str());
            int brightness = -1;
            EXPECT_EQ(input->QueryIntAttribute("Brightness", &brightness), TIXML_SUCCESS);
            EXPECT_EQ(brightness, want.brightness) << want.name;
            ++checked;
        }
        for (const TiXmlElement* channel = TiXmlHandle(const_cast<TiXmlElement*>(device))
                                               .FirstChild("Codec")
                                               .FirstChild("Encoder")
                                               .FirstChild("Channel")
                                               .ToElement();
             channel != nullptr; channel = channel->NextSiblingElement("Channel")) {
            int c = -1;
            int framerate = -1;
            ASSERT_EQ(channel->QueryIntAttribute("Number", &c), TIXML_SUCCESS);
            EXPECT_EQ(channel->QueryIntAttribute("Framerate", &framerate), TIXML_SUCCESS);
            EXPECT_EQ(framerate, SettingOf(1000, c).framerate) << "channel " << c;
            ++framerates;
        }
    }
    EXPECT_EQ(checked, kBoards * kCameras);
    EXPECT_EQ(framerates, kBoards * kCameras);
}

INSTANTIATE_TEST_SUITE_P(Delivery, LiveStress, ::testing::Values("board", "channel", "pool"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             return std::string(param.param);
                         });

}  // namespace
}  // namespace corvane_test
