// corvane-host against the real module and the simulated SDK on its default
// boards.
#include "host_process.h"

#include <gtest/gtest.h>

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

TEST(ModuleRun, OldCoreIsRefusedWithItsMessage) {
    const HostRun run = RunHost({"--interface-version", "3", "--seconds", "0"}, {}, "old-core");
    EXPECT_EQ(run.ExitCode, 4) << run.Out << run.Err;
    EXPECT_NE(run.Out.find("host: log [75] corvane: insuffucient core version"), std::string::npos)
        << run.Out;
    EXPECT_NE(run.Out.find("check failures: 0"), std::string::npos) << run.Out << run.Err;
}

}  // namespace
}  // namespace corvane::host::test
