// corvane-host's spot-monitor snapshots against the real module and the
// simulated SDK: one PNG per port at the end of the run, none when switched
// off.
#include "host_process.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace corvane::host::test {
namespace {

bool IsPng(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    char head[8] = {};
    file.read(head, 8);
    return file && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0;
}

TEST(SnapshotRun, EverySpotMonitorIsWrittenAtTheEndOfTheRun) {
    const std::filesystem::path out = std::filesystem::current_path() / "snapshot-run";
    std::filesystem::remove_all(out);
    const HostRun run =
        RunHost({"--seconds", "0.5", "--kick-ms", "100", "--out", out.string()}, {}, "snapshots");
    ASSERT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    // The embedded default: board 0 with two ports, board 1 with one.
    for (const char* name : {"smo-0-1.png", "smo-0-2.png", "smo-1-1.png"}) {
        EXPECT_TRUE(IsPng(out / name)) << name << "\n" << run.Out;
    }
    // One line names them all.
    EXPECT_NE(run.Out.find("corvane-host: spot monitor snapshots in " + out.string() +
                           ": smo-0-1.png, smo-0-2.png, smo-1-1.png\n"),
              std::string::npos)
        << run.Out;
    EXPECT_FALSE(std::filesystem::exists(out / "smo-1-2.png"));
}

TEST(SnapshotRun, NoSnapshotsWritesNone) {
    const std::filesystem::path out = std::filesystem::current_path() / "no-snapshot-run";
    std::filesystem::remove_all(out);
    const HostRun run =
        RunHost({"--seconds", "0.2", "--no-snapshots", "--out", out.string()}, {}, "no-snapshots");
    ASSERT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    EXPECT_FALSE(std::filesystem::exists(out / "smo-0-1.png")) << run.Out;
    EXPECT_EQ(run.Out.find("spot monitor snapshot"), std::string::npos) << run.Out;
}

}  // namespace
}  // namespace corvane::host::test
