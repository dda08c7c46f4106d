// Two live boards through the module and a recording core: the SDK's own
// threads stream, and what the core receives is checked as a recorder
// would use it. The machine may be loaded: the rate tolerances are wide,
// and every wait is bounded.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/host_records.h"
#include "device_event.h"
#include "frame_decoder.h"
#include "module/exports.h"
#include "module_fixture.h"
#include "scratch_cwd.h"
#include "sdvr_sim.h"

namespace corvane_test {
namespace {

// Board 0 (device 1): two CIF cameras with a motion episode on camera 0,
// a lost signal on camera 1 and an alarm. Board 1 (device 2): two cameras.
constexpr const char* kScenario = R"(<SdvrSimulator>
    <Sdk live="1"/>
    <Board serial="LIVE-0001" num_cameras="2" num_microphones="2" num_sensors="2" num_relays="1"
           num_smos="1" video_std="0x4" num_encoders="2">
        <Motion camera="0" at_ms="600" for_ms="1000" value="200"/>
        <VideoLoss camera="1" at_ms="800" for_ms="700"/>
        <Alarm at_ms="1200" map="0x1"/>
    </Board>
    <Board serial="LIVE-0002" num_cameras="2" num_microphones="2" num_sensors="2" num_relays="1"
           num_smos="1" video_std="0x4" num_encoders="2"/>
</SdvrSimulator>)";

constexpr int kWidth = 352;  // CIF PAL
constexpr int kHeight = 288;

std::int64_t TimeMs(const HostEvent& e) {
    return static_cast<std::int64_t>(e.Pes.TimeSeconds) * 1000 + e.Pes.TimeMillis;
}

std::string Delta(const std::string& device) {
    return R"(<Qvor Delta="1"><Devices ID="2555904">)" + device + "</Devices></Qvor>";
}

// One attribute set of a Qvor > Devices > Device > (Video|Trigger) > Input
// element, with the device number and the time in ms.
struct DeviceInput {
    std::string parent;  // "Video" or "Trigger"
    int device = 0;
    std::map<std::string, int> values;
    std::int64_t ms = 0;
};

class LiveModuleTest : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        ASSERT_EQ(sdvr_sim_reset(), SDVR_ERR_NONE);
        ASSERT_EQ(sdvr_sim_load_scenario_text(kScenario), SDVR_ERR_NONE);
        CoreInfo core = Core(4);
        ModuleInfo info;
        ASSERT_EQ(Load(&core, &info), 0);
        ASSERT_EQ(Open(), 0);
    }
    void TearDown() override {
        if (!closed_) Close();
        Unload();
        ModuleTest::TearDown();
        sdvr_sim_reset();
    }

    void CloseModule() {
        closed_ = true;
        EXPECT_EQ(Close(), 0);
    }

    static void SendDelta(const std::string& text) {
        IoctlRequest r = Request(IoctlConfigurationDelta, &text);
        EXPECT_EQ(IOCTL(&r), 0);
    }

    // Waits (bounded) until the address has delivered n frames.
    bool WaitForFrames(std::uint64_t address, std::size_t n, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (FramesOf(address).size() >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    std::vector<RecordedEvent> FramesOf(std::uint64_t address) const {
        std::vector<RecordedEvent> out;
        for (auto& e : recorder.Events())
            if ((e.record.Kind == KindVideoFrame || e.record.Kind == KindAudioFrame) &&
                e.record.Address == address)
                out.push_back(e);
        return out;
    }

    std::vector<DeviceInput> Inputs() const {
        std::vector<DeviceInput> out;
        for (auto& e : recorder.OfKind(KindDeviceEvent)) {
            TiXmlDocument doc;
            doc.Parse(e.text.c_str());
            const TiXmlElement* device = DeviceOfEvent(doc);
            if (device == nullptr) continue;
            for (const TiXmlElement* parent = device->FirstChildElement(); parent != nullptr;
                 parent = parent->NextSiblingElement()) {
                for (const TiXmlElement* in = parent->FirstChildElement("Input"); in != nullptr;
                     in = in->NextSiblingElement("Input")) {
                    DeviceInput d;
                    d.parent = parent->ValueStr();
                    device->QueryIntAttribute("Number", &d.device);
                    for (const TiXmlAttribute* a = in->FirstAttribute(); a; a = a->Next())
                        d.values[a->Name()] = a->IntValue();
                    d.ms = static_cast<std::int64_t>(d.values["Time"]) * 1000 +
                           d.values["Milliseconds"];
                    out.push_back(d);
                }
            }
        }
        return out;
    }

    // Every key frame decodes on a fresh decoder, every dependent frame
    // after it on the same one. Answers the frames checked.
    static std::size_t ExpectDecodable(const std::vector<RecordedEvent>& frames, AVCodecID codec) {
        std::optional<FrameDecoder> decoder;
        std::size_t checked = 0;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const HostEvent& e = frames[i].record;
            if (e.Pes.FrameClass == 1) {
                decoder.emplace(codec);
                EXPECT_TRUE(decoder->Decode(frames[i].text, kWidth, kHeight)) << "key frame " << i;
                ++checked;
            } else if (decoder) {
                EXPECT_TRUE(decoder->Decode(frames[i].text, kWidth, kHeight)) << "frame " << i;
                ++checked;
            }
        }
        return checked;
    }

    // The module keeps its registry in the working directory: each case
    // has a folder of its own.
    ScratchWorkingDir scratch_;
    bool closed_ = false;
};

TEST_F(LiveModuleTest, TwoBoardsStreamDecodableVideoAudioAndTheirEvents) {
    // Audio on camera 0 of the second board.
    SendDelta(Delta(R"(<Device Number="2"><Codec><Encoder Number="0">)"
                    R"(<AudioChannel Number="0" Enabled="1"/></Encoder></Codec></Device>)"));
    ASSERT_TRUE(WaitForFrames(0x270100, 60, std::chrono::seconds(20)));
    ASSERT_TRUE(WaitForFrames(0x270101, 60, std::chrono::seconds(10)));
    // Until the scripted episodes are over (they end 1.6 s after the start,
    // the motion report 0.5 s after that).
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    CloseModule();
    EXPECT_EQ(sdvr_sim_held_buffers(), 0u);

    for (std::uint64_t address : {0x270100u, 0x270101u, 0x270200u, 0x270201u}) {
        SCOPED_TRACE(address);
        const auto frames = FramesOf(address);
        ASSERT_GE(frames.size(), 30u);
        // 25 frames per second by the frames' own times, within a quarter.
        const double seconds =
            (TimeMs(frames.back().record) - TimeMs(frames.front().record)) / 1000.0;
        ASSERT_GT(seconds, 0.5);
        EXPECT_NEAR((frames.size() - 1) / seconds, 25.0, 25.0 / 4);
        // Times increase within each group of pictures, and from key frame
        // to key frame.
        std::int64_t key = -1, previous = -1;
        for (const auto& f : frames) {
            EXPECT_EQ(f.record.Pes.FrameClass == 1 || f.record.Pes.FrameClass == 2, true);
            EXPECT_EQ(f.record.Code, CodePesBase + 64);  // H.264
            const std::int64_t t = TimeMs(f.record);
            if (f.record.Pes.FrameClass == 1) {
                EXPECT_GT(t, key);
                key = t;
            } else {
                EXPECT_GT(t, previous);
            }
            previous = t;
        }
        EXPECT_GE(ExpectDecodable(frames, AV_CODEC_ID_H264), frames.size() - 30);
    }

    // Audio: 8000 samples per second, one byte each once halved.
    const auto audio = FramesOf(0x270210);
    ASSERT_GE(audio.size(), 5u);
    std::size_t samples = 0;
    for (std::size_t i = 0; i + 1 < audio.size(); ++i) samples += audio[i].record.Length;
    EXPECT_EQ(audio.front().record.Length, 800u);
    const double span = (TimeMs(audio.back().record) - TimeMs(audio.front().record)) / 1000.0;
    ASSERT_GT(span, 0.3);
    EXPECT_NEAR(samples / span, 8000.0, 8000.0 / 4);

    // The scripted events, timed from the board's first frame.
    const std::int64_t start = std::min(TimeMs(FramesOf(0x270100).front().record),
                                        TimeMs(FramesOf(0x270101).front().record));
    const auto inputs = Inputs();
    auto find = [&](const std::string& parent, int number, const std::string& name, int value,
                    std::int64_t after) -> std::optional<std::int64_t> {
        for (const auto& d : inputs)
            if (d.device == 1 && d.parent == parent && d.values.count(name) != 0 &&
                d.values.at(name) == value && d.values.at("Number") == number &&
                d.ms - start >= after)
                return d.ms - start;
        return std::nullopt;
    };
    // A loaded machine may be late, never early.
    const auto lost = find("Video", 1, "Loss", 1, 0);
    ASSERT_TRUE(lost);
    EXPECT_GE(*lost, 800 - 100);
    EXPECT_LE(*lost, 800 + 600);
    const auto back = find("Video", 1, "Loss", 0, *lost);
    ASSERT_TRUE(back);
    EXPECT_GE(*back, 1500 - 100);
    // Motion reported once frames above the threshold lasted BeginThreshold.
    const auto motion = find("Video", 0, "Motion", 1, 0);
    ASSERT_TRUE(motion);
    EXPECT_GE(*motion, 600 - 100);
    EXPECT_LE(*motion, 600 + 250 + 600);
    EXPECT_TRUE(find("Video", 0, "Motion", 0, *motion));
    const auto alarm = find("Trigger", 0, "Alarm", 1, 0);
    ASSERT_TRUE(alarm);
    EXPECT_GE(*alarm, 1200 - 100);
    EXPECT_LE(*alarm, 1200 + 600);
}

// A channel re-created while it streams (its standard changed to JPEG by a
// configuration delta), then Close while frames flow: the new channel's
// pictures decode, and no buffer stays held.
TEST_F(LiveModuleTest, ChannelRecreatedAndCloseWhileFramesFlow) {
    ASSERT_TRUE(WaitForFrames(0x270100, 10, std::chrono::seconds(20)));
    SendDelta(Delta(R"(<Device Number="1"><Codec><Encoder Number="0">)"
                    R"(<Channel Number="0" Standard="0"/></Encoder></Codec></Device>)"));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<RecordedEvent> jpeg;
    while (std::chrono::steady_clock::now() < end) {
        jpeg.clear();
        for (const auto& f : FramesOf(0x270100))
            if (f.record.Code == CodePesBase + 8) jpeg.push_back(f);
        if (jpeg.size() >= 10) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GE(jpeg.size(), 10u);
    for (std::size_t i = 0; i < jpeg.size(); ++i) {
        FrameDecoder decoder(AV_CODEC_ID_MJPEG);
        EXPECT_EQ(jpeg[i].record.Pes.FrameClass, 1);
        EXPECT_TRUE(decoder.Decode(jpeg[i].text, kWidth, kHeight)) << "picture " << i;
    }
    const std::size_t before = recorder.Count();
    CloseModule();
    EXPECT_EQ(sdvr_sim_held_buffers(), 0u);
    // Frames flowed up to the Close.
    EXPECT_GT(before, 0u);
    Unload();
    for (const auto& text : recorder.LogTexts())
        EXPECT_EQ(text.find("sdk close error"), std::string::npos) << text;
    CoreInfo core = Core(4);
    ModuleInfo info;
    ASSERT_EQ(Load(&core, &info), 0);  // for TearDown's Unload
}

}  // namespace
}  // namespace corvane_test
