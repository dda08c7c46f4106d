// corvane-check end to end on the simulated boards: on the embedded default
// boards every check passes; each anomaly of a board, and an SDK call made
// to fail, makes exactly the checks named in its case fail and leaves every
// other check OK; the site's registry file is the same byte for byte after
// every run, one stopped by SIGTERM included.
#include "host_process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::host::test {
namespace {

namespace fs = std::filesystem;

// The embedded default boards, with places for a case's additions.
constexpr const char* ScenarioTemplate = R"(<?xml version="1.0"?>
<SdvrSimulator>
    <Sdk sdk_version="7.14.0.5" live="1"/>
    <Board serial="CVS-0001-A" pci_bus="3" pci_slot="0" vendor_id="0x18A2" device_id="0x0020"
           board_type="0x0001" driver_version="7.14.0.5" firmware_version="7.14.0.5"
           supported_vstd="0x00FF" video_std="0x0040" num_cameras="8" num_microphones="8"
           has_smo="1" num_sensors="8" num_relays="4" num_encoders="8" num_smos="2"
           attribute_level="64" {BOARD0_ATTRIBUTES}>
        <Smo width="704" height="576" capabilities="0x0009"/>
        <Smo width="704" height="576" capabilities="0x0001"/>
        {BOARD0}
    </Board>
    <Board serial="CVS-0002-B" pci_bus="4" pci_slot="0" vendor_id="0x18A2" device_id="0x002B"
           board_type="0x5851" driver_version="7.14.0.5" firmware_version="7.14.0.5"
           supported_vstd="0x00FF" video_std="0x0040" num_cameras="4" num_microphones="4"
           has_smo="1" num_sensors="4" num_relays="2" num_encoders="4" num_smos="1"
           attribute_level="64">
        <Smo width="704" height="576" capabilities="0x0001"/>
        {BOARD1}
    </Board>
    {TOP}
</SdvrSimulator>
)";

// A site's registry: the boards by serial number with a name and an alarm
// input's name of their own and the second board's microphone 1 on,
// indented as a person would.
constexpr const char* SiteRegistry = R"(<?xml ?>
<Qvor Delta="0">
  <Devices ID="2555904">
    <Device Number="1" Serial="CVS-0001-A" Name="Gate">
      <Trigger><Input Number="0" Name="Door contact"/></Trigger>
    </Device>
    <Device Number="2" Serial="CVS-0002-B" Name="Yard">
      <Codec><Encoder Number="0"><AudioChannel Number="1" Enabled="1"/></Encoder></Codec>
    </Device>
  </Devices>
</Qvor>
)";

// How every run here is made: long enough, and with allowances fit for a
// slowed machine. The suite runs many processes at once, under sanitizers
// and on machines of two cores; there the simulated boards' encoded loops
// take seconds to make before the first frames flow, and the boards' live
// threads fall behind their schedule now and again, by up to a second
// before they skip ahead. The frames keep the board's stamps of their
// schedule, but a key frame is timed by its arrival, so the frame times step
// by that delay's changes (up to the second), and a rate counted by
// arrivals is off by as much. No case but the timing anomalies is about
// timing; those are made far larger than the allowances (a rate of 40 %, a
// stall of most of the run), so that they still fail for their own reason
// and a healthy channel does not. A step back in the frame times cannot be
// made larger than a group of pictures (a second): its case takes a smaller
// allowance (Case::Args) and lists the frame times of the healthy channels
// as known issues (Case::KnownIssues), which are judged in every other case.
// (The tests also tell ctest that each keeps cores busy, so that fewer of
// them run at once.)
const std::vector<std::string> RunArgs = {"--seconds",        "14",   "--kick-ms",  "250",
                                          "--jitter-ms",      "1000", "--stall-ms", "3000",
                                          "--rate-tolerance", "25"};

std::vector<std::string> WithRunArgs(std::vector<std::string> more) {
    std::vector<std::string> args = RunArgs;
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

struct Case {
    const char* Name;
    const char* Board0Attributes;
    const char* Board0;
    const char* Board1;
    const char* Top;
    std::set<std::string> Fails;         // "device:check"
    std::vector<std::string> Args = {};  // after RunArgs
    const char* KnownIssues = "";        // a known-issues file, when not empty
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.Name; }

std::string Replace(std::string text, const std::string& key, const std::string& value) {
    const std::size_t at = text.find(key);
    if (at != std::string::npos) text.replace(at, key.size(), value);
    return text;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Report {
    std::set<std::string> Fails;
    std::vector<std::string> Others;  // lines neither OK nor OK (Not Supported) nor FAIL
    std::string LastLine;
};

// The FAIL lines by device ("1:relay2", "0:close-threads" for the module's).
Report ReadReport(const std::string& out) {
    Report r;
    std::istringstream lines(out);
    std::string line;
    int device = -1;
    const std::regex deviceHeader("^Device ([0-9]+) \\(.*\\):$");
    const std::regex test("^\ttest (.+): (OK|OK \\(Not Supported\\)|FAIL|WARN)(: .*)?$");
    std::smatch m;
    while (std::getline(lines, line)) {
        if (!line.empty()) r.LastLine = line;
        if (std::regex_match(line, m, deviceHeader)) {
            device = std::stoi(m[1].str());
        } else if (line == "Module:") {
            device = 0;
        } else if (std::regex_match(line, m, test)) {
            if (m[2] == "FAIL") {
                r.Fails.insert(std::to_string(device) + ":" + m[1].str());
            } else if (m[2] == "WARN") {
                r.Others.push_back(line);
            }
        }
    }
    return r;
}

class CheckRun : public ::testing::TestWithParam<Case> {};

TEST_P(CheckRun, FailsExactlyTheNamedChecksAndKeepsTheRegistry) {
    const Case& c = GetParam();
    const fs::path dir = fs::current_path() / (std::string("case-") + c.Name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    { std::ofstream(dir / "CorvanePI.xml", std::ios::binary) << SiteRegistry; }
    std::vector<std::string> env = {"CORVANE_CONFIG_FILE=" + (dir / "no-such.conf").string()};
    const bool scenario = *c.Board0Attributes || *c.Board0 || *c.Board1 || *c.Top;
    if (scenario) {
        std::string text = Replace(ScenarioTemplate, "{BOARD0_ATTRIBUTES}", c.Board0Attributes);
        text = Replace(text, "{BOARD0}", c.Board0);
        text = Replace(text, "{BOARD1}", c.Board1);
        text = Replace(text, "{TOP}", c.Top);
        std::ofstream(dir / "scenario.xml", std::ios::binary) << text;
        env.push_back("SDVR_SIM_CONFIG=" + (dir / "scenario.xml").string());
    }
    std::vector<std::string> args = c.Args;
    args.insert(args.end(), {"--json", (dir / "report.json").string()});
    if (*c.KnownIssues) {
        std::ofstream(dir / "known.txt", std::ios::binary) << c.KnownIssues;
        args.insert(args.end(), {"--known-issues", (dir / "known.txt").string()});
    }
    auto process = HostProcess::StartProgram(BinDir() + "/corvane-check", WithRunArgs(args), env,
                                             std::string("check-") + c.Name, dir.string());
    const HostRun run = process->Finish(90'000);
    const Report report = ReadReport(run.Out);
    EXPECT_EQ(report.Fails, c.Fails) << run.Out << run.Err;
    EXPECT_TRUE(report.Others.empty()) << report.Others.front();
    EXPECT_EQ(run.ExitCode, c.Fails.empty() ? 0 : 1) << run.Out << run.Err;
    EXPECT_TRUE(
        std::regex_match(report.LastLine, std::regex("[1-9][0-9]* passed, " +
                                                     std::to_string(c.Fails.size()) + " failed")))
        << report.LastLine;
    EXPECT_EQ(ReadAll(dir / "CorvanePI.xml"), SiteRegistry);
    EXPECT_FALSE(fs::exists(dir / "CorvanePI.xml.pending"));
    EXPECT_FALSE(fs::exists(dir / "CorvanePI.xml.check-saved"));
    // The JSON report says the same.
    const std::string json = ReadAll(dir / "report.json");
    EXPECT_NE(json.find("\"failed\": " + std::to_string(c.Fails.size()) + "\n"), std::string::npos)
        << json;
}

const Case Cases[] = {
    {"DefaultBoards", "", "", "", "", {}},
    {"RateAnomaly",
     "",
     R"(<Anomaly camera="1" kind="rate" percent="40"/>)",
     "",
     "",
     {"1:stream-rate video1"}},
    {"StallAnomaly",
     "",
     "",
     R"(<Anomaly camera="2" kind="stall" at_ms="4000"/>)",
     "",
     {"2:stream-stall video2"}},
    {"CorruptKeyFrames",
     "",
     R"(<Anomaly camera="3" kind="corrupt" every="2"/>)",
     "",
     "",
     {"1:key-frames video3"}},
    {"TimesGoBackwards",
     "",
     "",
     R"(<Anomaly camera="0" kind="backwards" at_ms="1500" by_ms="900"/>)",
     "",
     {"2:frame-times video0"},
     // A step back of 860 ms (the jump less a frame interval).
     {"--jitter-ms", "300"},
     "device 1: frame-times *\ndevice 2: frame-times video1\ndevice 2: frame-times video2\n"
     "device 2: frame-times video3\n"},
    {"RelayStuck", "", R"(<Anomaly kind="relay_stuck" relay="2"/>)", "", "", {"1:relay2"}},
    // The module keeps a drifting clock on time at every service pass ...
    {"ClockDriftKeptOnTime", R"(clock_drift="1000000")", "", "", "", {}},
    // ... unless the board refuses to be set.
    {"ClockDriftNotCorrected",
     R"(clock_drift="1000000")",
     "",
     "",
     R"(<Fault call="sdvr_set_date_time" board="0" code="SDVR_ERR_TIMEOUT" from_call="2"/>)",
     {"1:board-clock"}},
    {"SpotMonitorCallRefused",
     "",
     "",
     "",
     R"(<Fault call="sdvr_set_smo_bkg_color" board="0" code="SDVR_ERR_FAILURE"/>)",
     {"1:spot-monitor0"}},
    {"ThresholdRefusedByTheBoard",
     "",
     "",
     "",
     R"(<Fault call="sdvr_enable_temperature_signal" board="1" code="SDVR_ERR_TIMEOUT" from_call="2" times="1"/>)",
     {"2:config-delta"}},
    {"BoardTooHot", "", "", R"(<Temperature at_ms="500" degrees="105"/>)", "", {"2:temperature"}},
    {"FanStopped", "", "", R"(<Temperature at_ms="500" degrees="40" fan1="0"/>)", "", {"2:fans"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, CheckRun, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             return std::string(param.param.Name);
                         });

// A site that wired relay 1 to alarm input 3 of its first board: the input
// follows the relay; the pair that was not wired fails.
TEST(CheckRunLoopback, TheWiredInputFollowsItsRelay) {
    const fs::path dir = fs::current_path() / "case-loopback";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string text = Replace(ScenarioTemplate, "{BOARD0_ATTRIBUTES}", "");
    text = Replace(text, "{BOARD0}", R"(<Wire relay="1" input="3"/>)");
    text = Replace(text, "{BOARD1}", "");
    text = Replace(text, "{TOP}", "");
    std::ofstream(dir / "scenario.xml", std::ios::binary) << text;
    auto process =
        HostProcess::StartProgram(BinDir() + "/corvane-check",
                                  WithRunArgs({"-d", "1", "--loopback", "1:3,2:4"}),
                                  {"CORVANE_CONFIG_FILE=" + (dir / "no-such.conf").string(),
                                   "SDVR_SIM_CONFIG=" + (dir / "scenario.xml").string()},
                                  "check-loopback", dir.string());
    const HostRun run = process->Finish(90'000);
    EXPECT_NE(run.Out.find("\ttest loopback relay1-input3: OK\n"), std::string::npos) << run.Out;
    EXPECT_EQ(ReadReport(run.Out).Fails, std::set<std::string>{"1:loopback relay2-input4"})
        << run.Out << run.Err;
    EXPECT_EQ(run.ExitCode, 1);
    // -d 1: device 2 is run but neither commanded nor reported.
    EXPECT_EQ(run.Out.find("Device 2 ("), std::string::npos) << run.Out;
    EXPECT_FALSE(fs::exists(dir / "CorvanePI.xml"));
}

// The report's options on a run with one failure: -E ends the report at it;
// a known-issues list lists it without counting it.
TEST(CheckRunOptions, StopAtFirstFailureAndKnownIssues) {
    const fs::path dir = fs::current_path() / "case-options";
    fs::remove_all(dir);
    fs::create_directories(dir / "e");
    fs::create_directories(dir / "known");
    std::string text = Replace(ScenarioTemplate, "{BOARD0_ATTRIBUTES}", "");
    text = Replace(text, "{BOARD0}", R"(<Anomaly camera="1" kind="rate" percent="40"/>)");
    text = Replace(text, "{BOARD1}", "");
    text = Replace(text, "{TOP}", "");
    std::ofstream(dir / "scenario.xml", std::ios::binary) << text;
    std::ofstream(dir / "known.txt", std::ios::binary)
        << "# the first board's second camera is slow on this site\ndevice 1: stream-rate *\n";
    const std::vector<std::string> env = {"CORVANE_CONFIG_FILE=" + (dir / "none.conf").string(),
                                          "SDVR_SIM_CONFIG=" + (dir / "scenario.xml").string()};
    auto stop = HostProcess::StartProgram(BinDir() + "/corvane-check", WithRunArgs({"-E"}), env,
                                          "check-options-e", (dir / "e").string());
    auto known =
        HostProcess::StartProgram(BinDir() + "/corvane-check",
                                  WithRunArgs({"--known-issues", (dir / "known.txt").string(),
                                               "--junit", (dir / "known.xml").string()}),
                                  env, "check-options-known", (dir / "known").string());
    const HostRun e = stop->Finish(90'000);
    const HostRun k = known->Finish(90'000);

    EXPECT_EQ(e.ExitCode, 1) << e.Out << e.Err;
    const std::size_t failed = e.Out.find("\ttest stream-rate video1: FAIL: ");
    ASSERT_NE(failed, std::string::npos) << e.Out;
    // Nothing is reported after the failure but its device's total.
    EXPECT_EQ(e.Out.find("\ttest ", failed + 1), std::string::npos) << e.Out;
    EXPECT_NE(e.Out.find("Failed: 1,"), std::string::npos) << e.Out;
    EXPECT_TRUE(e.Out.ends_with(" passed, 1 failed\n")) << e.Out;

    EXPECT_EQ(k.ExitCode, 0) << k.Out << k.Err;
    EXPECT_NE(k.Out.find("\ttest stream-rate video1: FAIL (known issue): "), std::string::npos)
        << k.Out;
    EXPECT_NE(k.Out.find("Failed: 0, Warnings: 0, Known issues: 1\n"), std::string::npos) << k.Out;
    EXPECT_TRUE(k.Out.ends_with(" passed, 0 failed\n")) << k.Out;
    const std::string junit = ReadAll(dir / "known.xml");
    EXPECT_NE(junit.find("failures=\"0\""), std::string::npos) << junit;
    EXPECT_NE(junit.find("<skipped message=\"known issue: "), std::string::npos) << junit;
}

// A run ended by SIGTERM closes the module in order, says so and fails, and
// leaves the registry as it found it.
TEST(CheckRunStopped, SigtermKeepsTheRegistry) {
    const fs::path dir = fs::current_path() / "case-sigterm";
    fs::remove_all(dir);
    fs::create_directories(dir);
    { std::ofstream(dir / "CorvanePI.xml", std::ios::binary) << SiteRegistry; }
    auto process =
        HostProcess::StartProgram(BinDir() + "/corvane-check",
                                  {"--seconds", "30", "--kick-ms", "250"},
                                  {"CORVANE_CONFIG_FILE=" + (dir / "no-such.conf").string()},
                                  "check-sigterm", dir.string());
    // The registry is rewritten by the module as soon as it is open.
    for (int i = 0; i < 200 && ReadAll(dir / "CorvanePI.xml") == SiteRegistry; ++i) {
        usleep(20'000);
    }
    EXPECT_NE(ReadAll(dir / "CorvanePI.xml"), SiteRegistry) << "the module never saved";
    usleep(500'000);
    process->Signal(SIGTERM);
    const HostRun run = process->Finish(60'000);
    EXPECT_EQ(run.ExitCode, 1) << run.Out << run.Err;
    EXPECT_NE(run.Out.find("(stopped early by a signal)"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("\ttest site-files: OK"), std::string::npos) << run.Out;
    EXPECT_EQ(ReadAll(dir / "CorvanePI.xml"), SiteRegistry);
    EXPECT_FALSE(fs::exists(dir / "CorvanePI.xml.check-saved"));
}

// A copy left by a run that was killed stops the next run before the module
// is touched, and the copy stays.
TEST(CheckRunStopped, CopyOfAnInterruptedRunStopsTheNext) {
    const fs::path dir = fs::current_path() / "case-interrupted";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "CorvanePI.xml", std::ios::binary) << "new";
    std::ofstream(dir / "CorvanePI.xml.check-saved", std::ios::binary) << SiteRegistry;
    auto process = HostProcess::StartProgram(BinDir() + "/corvane-check", {"--seconds", "1"}, {},
                                             "check-interrupted", dir.string());
    const HostRun run = process->Finish(30'000);
    EXPECT_EQ(run.ExitCode, 2) << run.Out << run.Err;
    EXPECT_NE(run.Err.find("an earlier check run was interrupted"), std::string::npos) << run.Err;
    EXPECT_EQ(ReadAll(dir / "CorvanePI.xml"), "new");
    EXPECT_EQ(ReadAll(dir / "CorvanePI.xml.check-saved"), SiteRegistry);
}

}  // namespace
}  // namespace corvane::host::test
