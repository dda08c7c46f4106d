// The periodic service end to end, as a core drives it: Load, Open, device
// commands (Write, kind 4), configuration (IOCTL, code 2) and watchdog kicks
// (Write, kind 32), Close, Unload, on the controlled clock; what the core
// receives and what the simulated board's relays and spot monitor do.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/host_records.h"
#include "core_calls.h"
#include "module/exports.h"
#include "module/module_config.h"
#include "scratch_cwd.h"
#include "service_fixture.h"

namespace corvane_test {
namespace {

class ServiceFlowTest : public ServiceClockTest {
protected:
    void SetUp() override {
        ServiceClockTest::SetUp();
        cwd_ = std::make_unique<ScratchWorkingDir>();
        ::setenv(ConfigFileEnvironment, (cwd_->path() / "no-such.conf").c_str(), 1);
        // Eight cameras, two relays and one grid port (nine panes at most;
        // output 1 starts with the 2 x 2 tour of inputs 0 to 3).
        ASSERT_EQ(sdvr_sim_load_scenario_text(
                      R"(<SdvrSimulator><Board num_cameras="8" num_microphones="0"
                             num_sensors="0" num_relays="2" num_smos="1"/></SdvrSimulator>)"),
                  SDVR_ERR_NONE);
        ASSERT_TRUE(LoadAsCore());
        ASSERT_EQ(Open(), 0);
        open_ = true;
        recorder.Clear();
        sdvr_sim_journal_clear();
    }
    void TearDown() override {
        if (open_) {
            EXPECT_EQ(Close(), 0);
            EXPECT_EQ(Unload(), 0);
        }
        ::unsetenv(ConfigFileEnvironment);
        cwd_.reset();
        ServiceClockTest::TearDown();
    }

    // Device 1 is the only board.
    static void Command(const std::string& inner) {
        WriteCommands("<?xml ?><Qvor><Devices ID=\"2555904\"><Device Number=\"1\">" + inner +
                      "</Device></Devices></Qvor>");
    }

    static void Kick() { WriteKick(); }

    static void Configure(const std::string& inner) {
        IoctlDelta("<Qvor Delta=\"1\"><Devices ID=\"2555904\"><Device Number=\"1\">" + inner +
                   "</Device></Devices></Qvor>");
    }

    // Output 0 tours inputs 0 to 5, four at a time, five seconds a page.
    static void ConfigureSixInputTour() {
        Configure(
            "<Video><Output Number=\"0\"><Tour Count=\"4\" Dwell=\"5000\">"
            "<Input Number=\"0\"/><Input Number=\"1\"/><Input Number=\"2\"/>"
            "<Input Number=\"3\"/><Input Number=\"4\"/><Input Number=\"5\"/>"
            "</Tour></Output></Video>");
    }

    static std::string Monitor() { return Showing(1, 8); }

    // The pane calls journalled since the last clear, as "channel:call" with
    // call "grid" or "pause=N", in order.
    static std::vector<std::string> PaneCalls() {
        std::vector<std::string> calls;
        for (const std::string& line : Calls()) {
            const bool grid = line.rfind("sdvr_set_smo_grid_ex(", 0) == 0;
            const bool pause = line.rfind("sdvr_pause_smo_grid(", 0) == 0;
            if (!grid && !pause) continue;
            const std::size_t at = line.find("handle=0x") + 9;
            const unsigned long handle = std::strtoul(line.c_str() + at, nullptr, 16);
            std::string call = std::to_string(handle & 0xFFu) + ":";
            call += grid ? "grid" : "pause=" + line.substr(line.find("pause=") + 6, 1);
            calls.push_back(call);
        }
        return calls;
    }

    static const std::string k2x2;

private:
    std::unique_ptr<ScratchWorkingDir> cwd_;
    bool open_ = false;
};

const std::string ServiceFlowTest::k2x2 =
    "0@0,0+352x288 1@352,0+352x288 2@0,288+352x288 3@352,288+352x288";

TEST_F(ServiceFlowTest, RelayHoldDrivesTheRelayUntilItsEndAndReportsBoth) {
    Command("<Trigger><Output Number=\"0\" Time=\"" + std::to_string(kSeconds + 3) +
            "\" Milliseconds=\"0\" Action=\"5\" Alarm=\"0\"/></Trigger>");
    // The command itself switches nothing.
    EXPECT_EQ(Field(0, "relay.0"), "0");
    EXPECT_TRUE(RelayReports().empty());

    Kick();
    EXPECT_EQ(Field(0, "relay.0"), "1");
    EXPECT_EQ(RelayReports(kSeconds, 250), (std::vector<std::string>{"0=1"}));
    EXPECT_EQ(recorder.OfKind(KindDeviceEvent).back().text,
              "<?xml ?><Qvor><Devices ID=\"2555904\"><Device Number=\"1\"><Trigger><Output "
              "Number=\"0\" Alarm=\"1\" Time=\"" +
                  std::to_string(kSeconds) +
                  "\" Milliseconds=\"250\" /></Trigger></Device></Devices></Qvor>");
    Advance(1000);
    Kick();
    EXPECT_EQ(RelayReports().size(), 1u);  // nothing changed: nothing sent

    Advance(1750);  // the end of the hold, to the millisecond
    recorder.Clear();
    Kick();
    EXPECT_EQ(Field(0, "relay.0"), "0");
    EXPECT_EQ(RelayReports(kSeconds + 3, 0), (std::vector<std::string>{"0=0"}));
    EXPECT_EQ(Field(0, "relay.1"), "0");
}

TEST_F(ServiceFlowTest, DisplayHoldShowsItsInputFullScreenAndTheTourComesBack) {
    Kick();
    EXPECT_EQ(Monitor(), k2x2);
    Command("<Video><Output Number=\"0\"><Input Number=\"6\" Time=\"" +
            std::to_string(kSeconds + 10) +
            "\" Milliseconds=\"0\" Action=\"7\" Display=\"0\"/></Output></Video>");
    EXPECT_EQ(Monitor(), k2x2);  // from the next kick on
    Kick();
    EXPECT_EQ(Monitor(), "6@0,0+704x576");
    // Every other input is there, hidden and paused.
    EXPECT_EQ(Field(0, "smo.1.panes"), "0,1,2,3,4,5,6,7");
    EXPECT_EQ(Field(0, "smo.1.paused.0"), "1");
    EXPECT_EQ(Field(0, "smo.1.paused.6"), "0");
    Advance(9000);
    Kick();
    EXPECT_EQ(Monitor(), "6@0,0+704x576");
    Advance(1000);  // past the end of the hold
    Kick();
    EXPECT_EQ(Monitor(), k2x2);
    EXPECT_EQ(Field(0, "smo.1.paused.6"), "1");
}

TEST_F(ServiceFlowTest, SixInputTourOfFourTurnsItsPagesAtItsDwell) {
    ConfigureSixInputTour();
    const std::string last = "4@0,0+352x288 5@352,0+352x288";  // two panes left empty
    // The configured tour takes a new page at once: the one after page 0.
    Kick();
    EXPECT_EQ(Monitor(), last);
    Advance(4999);
    Kick();
    EXPECT_EQ(Monitor(), last);
    Advance(1);
    Kick();
    EXPECT_EQ(Monitor(), k2x2);
    Advance(2500);
    Kick();
    EXPECT_EQ(Monitor(), k2x2);
    Advance(2500);
    Kick();
    EXPECT_EQ(Monitor(), last);
}

TEST_F(ServiceFlowTest, OnlyThePanesThatChangedReachTheBoard) {
    ConfigureSixInputTour();
    sdvr_sim_journal_clear();
    Kick();
    // The first page sets every input's pane once, each followed by its pause.
    EXPECT_EQ(PaneCalls(),
              (std::vector<std::string>{"0:grid", "0:pause=1", "1:grid", "1:pause=1", "2:grid",
                                        "2:pause=1", "3:grid", "3:pause=1", "4:grid", "4:pause=0",
                                        "5:grid", "5:pause=0", "6:grid", "6:pause=1", "7:grid",
                                        "7:pause=1"}));
    sdvr_sim_journal_clear();
    Advance(1000);
    Kick();
    EXPECT_TRUE(PaneCalls().empty());
    // The port is still frozen and released around the unchanged page.
    EXPECT_EQ(
        Calls("sdvr_freeze_smo_output"),
        (std::vector<std::string>{"sdvr_freeze_smo_output(board_index=0, port=1, freeze=1)",
                                  "sdvr_freeze_smo_output(board_index=0, port=1, freeze=0)"}));
    // Turning to page 0: inputs 6 and 7 stay hidden and are not sent again.
    sdvr_sim_journal_clear();
    Advance(4000);
    Kick();
    EXPECT_EQ(PaneCalls(),
              (std::vector<std::string>{"0:grid", "0:pause=0", "1:grid", "1:pause=0", "2:grid",
                                        "2:pause=0", "3:grid", "3:pause=0", "4:grid", "4:pause=1",
                                        "5:grid", "5:pause=1"}));
}

}  // namespace
}  // namespace corvane_test
