// Start-up against hostile files and a failing SDK, through whole
// Load/Open/Close/Unload cycles: Open never waits on a file, a file or core
// text out of bounds is refused with a log line, a degraded start loses no
// configured value, a registry never gives two boards one number, and no
// failure passes as success.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "module/core_xml.h"
#include "module/module_config.h"
#include "restart_fixture.h"
#include "scratch_dir.h"
#include "sdvr_sim.h"
#include "xml/xml_document.h"

namespace corvane_test {
namespace {

namespace fs = std::filesystem;

std::string ErrorText(sdvr_err_t code) { return sdvr_get_error_text(code); }

bool Contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// A configuration delta for device 1 (board 0 of the default scenario) that
// sets a value in every section: the threshold, an alarm input, a microphone,
// a camera's name, picture and privacy mask, a spot monitor's tour, an
// encoder channel.
const char* const Delta =
    R"(<Qvor Delta="1"><Devices ID="2555904"><Device Number="1" Temperature="90">
<Trigger><Input Number="0" Name="Door" NormallyClosed="1"/><Output Number="1" Name="Siren" NormallyLow="1"/></Trigger>
<Audio><Input Number="0" Name="Hall mic"/></Audio>
<Video><Input Number="0" Name="Gate" Hue="40" Saturation="60" Brightness="45" Contrast="55" Sharpness="50">
<Mask Left="16" Top="16" Width="64" Height="32"/></Input>
<Output Number="1" Name="Lobby"><Tour Count="2" Dwell="5000"><Input Number="1"/><Input Number="0"/></Tour></Output></Video>
<Codec><Encoder Number="0"><Channel Number="0" Framerate="12" Quality="6"/></Encoder></Codec>
</Device></Devices></Qvor>)";

class RobustStartTest : public RestartTest {
protected:
    void SetUp() override {
        RestartTest::SetUp();
        ASSERT_EQ(sdvr_sim_load_scenario_text(sdvr_sim_default_scenario()), SDVR_ERR_NONE);
    }
    void TearDown() override {
        sdvr_sim_clear_faults();
        RestartTest::TearDown();
    }

    std::string Saved() const { return ReadWholeFile(dir() / "CorvanePI.xml"); }

    // A cycle that sends Delta through IOCTL code 2 while open.
    void CycleWithDelta() {
        Cycle([] { IoctlDelta(Delta); });
    }

    // Runs a cycle on a thread of its own; when it is still inside Open after
    // a generous time (waiting on the FIFO at fifo), the FIFO is opened from
    // both sides at once (never waits) so that the cycle comes back, and
    // false is returned.
    bool CycleReturnsWithoutAPeer(const fs::path& fifo) {
        auto done = std::async(std::launch::async, [this] { Cycle(); });
        if (done.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return true;
        for (int i = 0;
             i < 3 && done.wait_for(std::chrono::seconds(1)) != std::future_status::ready; ++i) {
            const int peer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
            if (peer >= 0) ::close(peer);
        }
        done.wait();
        return false;
    }
};

// ---- A FIFO where a file should be never holds Open ----

TEST_F(RobustStartTest, FifoInPlaceOfTheConfigurationFileIsNotAFile) {
    const fs::path conf = dir() / "corvane.conf";
    ::setenv(ConfigFileEnvironment, conf.c_str(), 1);
    ASSERT_EQ(::mkfifo(conf.c_str(), 0600), 0);
    EXPECT_TRUE(CycleReturnsWithoutAPeer(conf));
    EXPECT_TRUE(Contains(Logged(75), "configuration file " + conf.string() +
                                         " not read: " + NotRegularFileErrorText));
    // Defaults, as without a file: both boards up and numbered.
    EXPECT_EQ(SavedDevices(), (std::vector<std::string>{"1 CVS-0001-A", "2 CVS-0002-B"}));
}

TEST_F(RobustStartTest, FifoInPlaceOfTheRegistryIsNotAFileAndIsReplaced) {
    const fs::path registry = dir() / "CorvanePI.xml";
    ASSERT_EQ(::mkfifo(registry.c_str(), 0600), 0);
    EXPECT_TRUE(CycleReturnsWithoutAPeer(registry));
    EXPECT_TRUE(Contains(Logged(75), std::string("registry CorvanePI.xml not read: ") +
                                         NotRegularFileErrorText));
    EXPECT_TRUE(fs::is_regular_file(registry));
    EXPECT_EQ(SavedDevices(), (std::vector<std::string>{"1 CVS-0001-A", "2 CVS-0002-B"}));
}

TEST_F(RobustStartTest, FifoInPlaceOfThePendingFileIsPassedOverAndTheSaveFailureLogged) {
    CycleWithDelta();
    const std::string before = Saved();
    const fs::path pending = dir() / "CorvanePI.xml.pending";
    ASSERT_EQ(::mkfifo(pending.c_str(), 0600), 0);
    EXPECT_TRUE(CycleReturnsWithoutAPeer(pending));
    // The registry was read (its names came back) and the failed save said so.
    EXPECT_NE(Descriptions().at(0)->RootElement(), nullptr);
    EXPECT_TRUE(Contains(Logged(75), "registry CorvanePI.xml not saved: create error " +
                                         std::to_string(ENXIO) + " - " + std::strerror(ENXIO)));
    EXPECT_EQ(Saved(), before);
}

// ---- Files and texts out of bounds are refused with a log line ----

TEST_F(RobustStartTest, RegistryWithACrowdedElementIsRefusedAndNothingOfItApplied) {
    std::string text = R"(<Qvor><Devices ID="2555904"><Device Number="9" Serial="CVS-0001-A"/>)";
    text += "<Device";
    for (std::size_t i = 0; i <= MaxAttributesPerElement; ++i)
        text += " a" + std::to_string(i) + "=\"\"";
    text += "/></Devices></Qvor>";
    WriteWholeFile(dir() / "CorvanePI.xml", text);
    Cycle();
    // Kept aside, with the reason (docs/reliability.md).
    const auto errors = Logged(75);
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& line) {
        return line.rfind(std::string("registry CorvanePI.xml unreadable (") +
                              AttributeCountErrorText + "): kept as CorvanePI.xml.unreadable-",
                          0) == 0;
    }));
    // Device 9 was not given to board 0.
    EXPECT_EQ(SavedDevices(), (std::vector<std::string>{"1 CVS-0001-A", "2 CVS-0002-B"}));
}

TEST_F(RobustStartTest, OversizedConfigurationFileIsRefusedUnread) {
    const fs::path conf = dir() / "corvane.conf";
    ::setenv(ConfigFileEnvironment, conf.c_str(), 1);
    const int fd = ::open(conf.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{4} << 30), 0);  // sparse: 4 GiB of nothing
    ::close(fd);
    Cycle();
    EXPECT_TRUE(Contains(Logged(75), "configuration file " + conf.string() +
                                         " not read: " + FileSizeErrorText));
}

TEST_F(RobustStartTest, CoreTextWithACrowdedElementIsRefusedWithALogLine) {
    std::string crowded = "<Input Number=\"0\"";
    for (std::size_t i = 0; i < MaxAttributesPerElement; ++i)
        crowded += " a" + std::to_string(i) + "=\"\"";
    crowded += "/>";
    const std::string delta = R"(<Qvor Delta="1"><Devices ID="2555904"><Device Number="1">)"
                              R"(<Trigger><Input Number="1" Name="Refused"/>)" +
                              crowded + "</Trigger></Device></Devices></Qvor>";
    const std::string command = R"(<Qvor><Devices ID="2555904"><Device Number="1">)" + crowded +
                                "</Device></Devices></Qvor>";
    Cycle([&] {
        IoctlDelta(delta);
        WriteCommands(command);
    });
    const auto errors = Logged(75);
    EXPECT_TRUE(
        Contains(errors, std::string("configuration delta not read: ") + AttributeCountErrorText));
    EXPECT_TRUE(
        Contains(errors, std::string("device commands not read: ") + AttributeCountErrorText));
    // Nothing of the delta was applied, nor published again.
    EXPECT_EQ(Descriptions().size(), 1u);
    EXPECT_EQ(Saved().find("Refused"), std::string::npos);
}

// A delta of size bytes: device 1's camera 0 named name, after it Device
// elements the module skips (numbers beyond 255) up to the size.
std::string PaddedDelta(std::size_t size, const std::string& name) {
    std::string text = R"(<Qvor Delta="1"><Devices ID="2555904"><Device Number="1"><Video>)"
                       R"(<Input Number="0" Name=")" +
                       name + R"("/></Video></Device>)";
    const std::string tail = "</Devices></Qvor>";
    const std::string skipped = R"(<Device Number="300"/>)";
    while (text.size() + skipped.size() + tail.size() <= size) text += skipped;
    text.append(size - text.size() - tail.size(), ' ');
    return text + tail;
}

TEST_F(RobustStartTest, CoreTextAboveTheSizeBoundIsRefusedUnreadWithItsSize) {
    const std::string delta = PaddedDelta(10'000'000, "Refused");
    ASSERT_GT(delta.size(), MaxCoreTextSize);
    const std::string command =
        R"(<Qvor><Devices ID="2555904"><Device Number="1"><Record ID="1"/></Device></Devices>)" +
        std::string(MaxCoreTextSize, ' ') + "</Qvor>";
    Cycle([&] {
        IoctlDelta(delta);
        WriteCommands(command);
    });
    const auto errors = Logged(75);
    EXPECT_TRUE(
        Contains(errors, "configuration delta not read: 10000000 bytes, above the bound of " +
                             std::to_string(MaxCoreTextSize) + " bytes"));
    EXPECT_TRUE(Contains(errors, "device commands not read: " + std::to_string(command.size()) +
                                     " bytes, above the bound of " +
                                     std::to_string(MaxCoreTextSize) + " bytes"));
    EXPECT_EQ(Descriptions().size(), 1u);
    EXPECT_EQ(Saved().find("Refused"), std::string::npos);
}

TEST_F(RobustStartTest, CoreTextsUpToTheBoundAreApplied) {
    // 1 MB, and the largest allowed; the named camera shows each was read.
    for (const std::size_t size : {std::size_t{1'000'000}, MaxCoreTextSize}) {
        SCOPED_TRACE(size);
        const std::string name = "Gate" + std::to_string(size);
        Cycle([&] { IoctlDelta(PaddedDelta(size, name)); });
        EXPECT_NE(Saved().find("Name=\"" + name + "\""), std::string::npos);
        EXPECT_TRUE(Logged(75).empty());
    }
}

// Markup packed denser than any document of the protocol would make the
// parser spend some fifty times the text's size: refused by its node count.
TEST_F(RobustStartTest, CoreTextPackedWithNodesIsRefusedWithALogLine) {
    std::string delta = R"(<Qvor Delta="1"><Devices ID="2555904"><Device Number="1"><Video>)"
                        R"(<Input Number="0" Name="Refused"/></Video></Device>)";
    while (delta.size() < 1'000'000) delta += "<a/>";
    delta += "</Devices></Qvor>";
    Cycle([&] { IoctlDelta(delta); });
    EXPECT_TRUE(
        Contains(Logged(75), std::string("configuration delta not read: ") + NodeCountErrorText));
    EXPECT_EQ(Descriptions().size(), 1u);
    EXPECT_EQ(Saved().find("Refused"), std::string::npos);
}

// ---- One SDK failure at Open loses no configured value ----

struct DegradedCase {
    const char* Name;
    const char* Call;
    std::int32_t Board;
};

class DegradedStart : public RobustStartTest, public testing::WithParamInterface<DegradedCase> {};

// A healthy start after the delta saves B. A start on which the call fails
// once saves the same B: what the degraded board could not read back or
// apply stands as it was stored. The next healthy start applies it again and
// saves B once more.
TEST_P(DegradedStart, SavesWhatTheBoardHadAndTheNextHealthyStartAppliesItAgain) {
    const DegradedCase& c = GetParam();
    CycleWithDelta();
    Cycle();
    const std::string healthy = Saved();
    ASSERT_NE(healthy.find("Gate"), std::string::npos);

    const std::uint32_t callsBefore = sdvr_sim_call_count(c.Call);
    ASSERT_EQ(sdvr_sim_fail_call(c.Call, c.Board, SDVR_ERR_TIMEOUT, 1), SDVR_ERR_NONE);
    Cycle();
    EXPECT_GT(sdvr_sim_call_count(c.Call), callsBefore) << "the failing call was never made";
    sdvr_sim_clear_faults();
    EXPECT_EQ(Saved(), healthy);

    Cycle();
    EXPECT_EQ(Saved(), healthy);
    // The core sees the values again.
    const auto docs = Descriptions();
    ASSERT_EQ(docs.size(), 1u);
    std::string described;
    described << *docs[0];
    EXPECT_NE(described.find("Name=\"Gate\""), std::string::npos);
    EXPECT_NE(described.find("Name=\"Lobby\""), std::string::npos);
    EXPECT_NE(described.find("Name=\"Door\""), std::string::npos);
}

const DegradedCase DegradedCases[] = {
    {"BoardConfiguration", "sdvr_get_board_config", 0},
    {"Connect", "sdvr_board_connect_ex", 0},
    {"SpotMonitorAttributes", "sdvr_get_smo_attributes", 0},
    {"ResolutionWidth", "sutil_vres_width", SDVR_SIM_ANY_BOARD},
    {"FrameRate", "sutil_vstd_frame_rate", SDVR_SIM_ANY_BOARD},
    {"PictureSettings", "sdvr_set_video_in_params", 0},
    {"EncoderSettings", "sdvr_set_video_encoder_channel_params", 0},
};

INSTANTIATE_TEST_SUITE_P(Faults, DegradedStart, testing::ValuesIn(DegradedCases),
                         [](const testing::TestParamInfo<DegradedCase>& param) {
                             return std::string(param.param.Name);
                         });

// A delta that a healthy board refuses in part is saved as it was sent:
// the registry keeps the frame rate the core set, not the one the board
// still reads back after refusing it.
TEST_F(RobustStartTest, DeltaTheBoardRefusesIsSavedAsSent) {
    Cycle([] {
        ASSERT_EQ(sdvr_sim_fail_call("sdvr_set_video_encoder_channel_params", 0,
                                     SDVR_ERR_UNSUPPORTED, 0),
                  SDVR_ERR_NONE);
        IoctlDelta(Delta);
        sdvr_sim_clear_faults();
    });
    const auto errors = Logged(75);
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& line) {
        return line.find(ErrorText(SDVR_ERR_UNSUPPORTED)) != std::string::npos;
    }));
    TiXmlDocument file;
    ASSERT_TRUE(file.LoadFile((dir() / "CorvanePI.xml").string()));
    const TiXmlElement* channel = TiXmlHandle(file.RootElement())
                                      .FirstChild("Devices")
                                      .FirstChild("Device")
                                      .FirstChild("Codec")
                                      .FirstChild("Encoder")
                                      .FirstChild("Channel")
                                      .ToElement();
    ASSERT_NE(channel, nullptr);
    int framerate = 0;
    EXPECT_EQ(channel->QueryIntAttribute("Framerate", &framerate), TIXML_SUCCESS);
    EXPECT_EQ(framerate, 12);
}

// A delta the degraded board could not take is saved too.
TEST_F(RobustStartTest, DeltaToADegradedBoardIsSavedForTheNextStart) {
    Cycle();
    ASSERT_EQ(sdvr_sim_fail_call("sdvr_get_board_config", 0, SDVR_ERR_TIMEOUT, 1), SDVR_ERR_NONE);
    CycleWithDelta();
    sdvr_sim_clear_faults();
    const std::string degraded = Saved();
    EXPECT_NE(degraded.find("Name=\"Gate\""), std::string::npos);
    EXPECT_NE(degraded.find("Name=\"Lobby\""), std::string::npos);
    Cycle();
    std::string described;
    described << *Descriptions().at(0);
    EXPECT_NE(described.find("Name=\"Gate\""), std::string::npos);
    EXPECT_NE(described.find("Name=\"Lobby\""), std::string::npos);
}

// ---- One number, one device ----

TEST_F(RobustStartTest, SecondClaimOfADeviceNumberIsSkippedAndItsBoardNumberedAnew) {
    WriteWholeFile(dir() / "CorvanePI.xml", R"(<Qvor><Devices ID="2555904">
        <Device Number="1" Serial="CVS-0001-A"><Trigger><Input Number="0" Name="First"/></Trigger></Device>
        <Device Number="1" Serial="CVS-0002-B"><Trigger><Input Number="0" Name="Second"/></Trigger></Device>
        </Devices></Qvor>)");
    Cycle();
    EXPECT_EQ(DescribedDevices(), (std::vector<std::string>{"1 CVS-0001-A", "2 CVS-0002-B"}));
    EXPECT_EQ(SavedDevices(), (std::vector<std::string>{"1 CVS-0001-A", "2 CVS-0002-B"}));
    EXPECT_TRUE(
        Contains(Logged(50), "update device 1 serial CVS-0002-B skipped: number already taken"));
    const std::string saved = Saved();
    EXPECT_NE(saved.find("Name=\"First\""), std::string::npos);
    EXPECT_EQ(saved.find("Name=\"Second\""), std::string::npos);
}

// ---- A refused callback registration is no success ----

class RefusedCallback : public RobustStartTest, public testing::WithParamInterface<const char*> {};

TEST_P(RefusedCallback, IsLoggedWithTheSdkText) {
    const std::string call = GetParam();
    ASSERT_EQ(sdvr_sim_fail_call(call.c_str(), SDVR_SIM_ANY_BOARD, SDVR_ERR_TIMEOUT, 1),
              SDVR_ERR_NONE);
    Cycle();
    // "sdvr_set_stream_callback" -> "set stream callback error ..."
    std::string words = call.substr(std::strlen("sdvr_"));
    std::replace(words.begin(), words.end(), '_', ' ');
    EXPECT_TRUE(Contains(Logged(75), words + " error " + ErrorText(SDVR_ERR_TIMEOUT)));
}

INSTANTIATE_TEST_SUITE_P(Calls, RefusedCallback,
                         testing::Values("sdvr_set_signals_callback", "sdvr_set_stream_callback",
                                         "sdvr_set_sensor_callback"));

}  // namespace
}  // namespace corvane_test
