// corvane-host against the real module and the simulated SDK on its default
// boards.
#include "corvane_version.h"
#include "host_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::host::test {
namespace {

TEST(ModuleRun, DefaultBoardsRunCleanWithHeartbeats) {
    // No --module: the host finds CorvanePI.so beside itself.
    const HostRun run = RunHost({"--seconds", "2.5", "--kick-ms", "250"}, {}, "default-boards");
    EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    EXPECT_NE(run.Out.find("corvane-host: summary:"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("check failures: 0"), std::string::npos) << run.Out << run.Err;

    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.Out, m, std::regex("corvane-host:   heartbeats: ([0-9]+)")))
        << run.Out;
    // The module posts one heartbeat per second; 2.5 s leaves room for at
    // least one whatever the scheduling.
    EXPECT_GE(std::stoi(m[1].str()), 1) << run.Out;

    // Each of the module's log lines once, through the host, with its level;
    // not its own copy on standard output, nor the empty line after it.
    const std::regex standards("supported standards 0xff");
    const auto copies =
        std::distance(std::sregex_iterator(run.Out.begin(), run.Out.end(), standards),
                      std::sregex_iterator());
    EXPECT_EQ(copies, 2) << run.Out;  // boards 0 and 1
    EXPECT_NE(run.Out.find("corvane-host: log [25] board 0 supported standards 0xff\n"),
              std::string::npos)
        << run.Out;
    EXPECT_EQ(run.Out.find("\n\n"), std::string::npos) << run.Out;
    std::istringstream lines(run.Out);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.rfind("corvane-host: ", 0), 0u) << line;
    }
}

// The run leaves the last module description in its output folder and
// prints the table of the default boards.
TEST(ModuleRun, OutputFolderAndDeviceTable) {
    const std::filesystem::path out = std::filesystem::current_path() / "out-folder-run";
    std::filesystem::remove_all(out);
    const HostRun run = RunHost({"--seconds", "0", "--out", out.string()}, {}, "out-folder");
    EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    std::ifstream file(out / "module-description.xml", std::ios::binary);
    ASSERT_TRUE(file) << run.Out;
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    EXPECT_EQ(text.rfind("<?xml ?><Qvor Delta=\"0\">", 0), 0u) << text.substr(0, 80);
    EXPECT_NE(run.Out.find("corvane-host: devices:"), std::string::npos) << run.Out;
    // The embedded default: two 4CIF boards, one encoder each.
    EXPECT_TRUE(
        std::regex_search(run.Out, std::regex("corvane-host: +1  CVS-0001-A +8 +8 +1 +2\n")))
        << run.Out;
    EXPECT_TRUE(
        std::regex_search(run.Out, std::regex("corvane-host: +2  CVS-0002-B +4 +4 +1 +1\n")))
        << run.Out;
}

// The version is the build's, once: the module describes itself with it and
// the host reports it.
TEST(ModuleRun, ModuleAndHostCarryTheBuildVersion) {
    const HostRun version = RunHost({"--version"}, {}, "version");
    EXPECT_EQ(version.ExitCode, 0) << version.Err;
    EXPECT_EQ(version.Out, "corvane-host " CORVANE_VERSION "\n");

    const HostRun run = RunHost({"--seconds", "0"}, {}, "described-version");
    EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    EXPECT_NE(run.Out.find(", module " CORVANE_VERSION ", sdvr_sdk "), std::string::npos)
        << run.Out;
}

TEST(ModuleRun, OldCoreIsRefusedWithItsMessage) {
    const HostRun run = RunHost({"--interface-version", "3", "--seconds", "0"}, {}, "old-core");
    EXPECT_EQ(run.ExitCode, 4) << run.Out << run.Err;
    EXPECT_NE(run.Out.find("corvane-host: log [75] corvane: insuffucient core version"),
              std::string::npos)
        << run.Out;
    EXPECT_NE(run.Out.find("check failures: 0"), std::string::npos) << run.Out << run.Err;
}

// A run that cannot do what it was asked fails with one line that names the
// cause, on standard error, and a non-zero exit status.
TEST(ModuleRun, FailedRunsExitNonZeroWithOneLineNamingTheCause) {
    std::ofstream("fail-unparsable.xml") << "<SdvrSimulator>\n  <Board>\n</SdvrSimulator>\n";
    // Well-formed, but not a scenario the simulated SDK takes: no board.
    std::ofstream("fail-no-board.xml") << "<Scenario/>\n";
    std::ofstream("fail-delta.xml") << "<Qvor><Devices ID=\"2555904\"><Device Number=\"1\">";
    const struct {
        const char* Name;
        std::vector<std::string> Args;
        std::string Scenario;  // SDVR_SIM_CONFIG; empty: the default boards
        int ExitCode;
        std::string Line;  // the one line on standard error
    } cases[] = {
        {"missing-scenario",
         {},
         "fail-missing.xml",
         2,
         "corvane-host: scenario fail-missing.xml (SDVR_SIM_CONFIG): cannot read: No such file or "
         "directory\n"},
        {"unparsable-scenario",
         {},
         "fail-unparsable.xml",
         2,
         "corvane-host: scenario fail-unparsable.xml:3:1: Error reading end tag. "
         "(SDVR_SIM_CONFIG)\n"},
        {"no-board",
         {},
         "fail-no-board.xml",
         1,
         "corvane-host: no board came up: the module's first error was [75] sdk init error "},
        {"malformed-delta",
         {"--delta", "fail-delta.xml"},
         "",
         1,
         "corvane-host: fail-delta.xml:1:48: delta is not well-formed XML: Error reading "
         "Element value. (the text ends too soon)\n"},
        {"malformed-delta-strict",
         {"--delta", "fail-delta.xml", "--strict"},
         "",
         2,
         "corvane-host: fail-delta.xml:1:48: delta is not well-formed XML: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> args{"--seconds", "0.3", "--no-record", "--no-snapshots"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        std::vector<std::string> env;
        if (!c.Scenario.empty()) env.push_back("SDVR_SIM_CONFIG=" + c.Scenario);
        const HostRun run = RunHost(args, env, std::string("fail-") + c.Name);
        EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Out << run.Err;
        EXPECT_EQ(run.Err.rfind(c.Line, 0), 0u) << run.Err;
        // One line naming the cause (and, with --strict, one saying that
        // nothing was sent).
        const auto lines = std::count(run.Err.begin(), run.Err.end(), '\n');
        EXPECT_EQ(lines, c.Args.size() == 3 ? 2 : 1) << run.Err;
    }
}

}  // namespace
}  // namespace corvane::host::test
