// corvane-host against the real module and the simulated SDK on its default
// boards.
#include "corvane_version.h"
#include "host_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

namespace corvane::host::test {
namespace {

TEST(ModuleRun, DefaultBoardsRunCleanWithHeartbeats) {
    // No --module: the host finds CorvanePI.so beside itself.
    const HostRun run = RunHost({"--seconds", "2.5", "--kick-ms", "250"}, {}, "default-boards");
    EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    EXPECT_NE(run.Out.find("host: summary:"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("check failures: 0"), std::string::npos) << run.Out << run.Err;

    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.Out, m, std::regex("host:   heartbeats: ([0-9]+)")))
        << run.Out;
    // The module posts one heartbeat per second; 2.5 s leaves room for at
    // least one whatever the scheduling.
    EXPECT_GE(std::stoi(m[1].str()), 1) << run.Out;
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
    EXPECT_NE(run.Out.find("host: devices:"), std::string::npos) << run.Out;
    // The embedded default: two 4CIF boards, one encoder each.
    EXPECT_TRUE(std::regex_search(run.Out, std::regex("host: +1  CVS-0001-A +8 +8 +1 +2  ")))
        << run.Out;
    EXPECT_TRUE(std::regex_search(run.Out, std::regex("host: +2  CVS-0002-B +4 +4 +1 +1  ")))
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
    EXPECT_NE(run.Out.find("host: log [75] corvane: insuffucient core version"), std::string::npos)
        << run.Out;
    EXPECT_NE(run.Out.find("check failures: 0"), std::string::npos) << run.Out << run.Err;
}

}  // namespace
}  // namespace corvane::host::test
