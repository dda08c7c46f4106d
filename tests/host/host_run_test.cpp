// corvane-host as a whole, run as a child process against the fake module:
// the order of entry points, what it prints, and its exit status when the
// module misbehaves.
#include "host_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::host::test {
namespace {

std::string FakeModule() { return BinDir() + "/host_fake_module.so"; }

// Builds a file name stem from the running test, so tests do not overwrite each other's output.
// Parameterized tests have slashes in their names, which would be read as folders:
// Modes/HostRunFault.IsReportedAndFailsTheRun/stuck becomes
// Modes_HostRunFault.IsReportedAndFailsTheRun_stuck.
std::string Tag() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string tag = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : tag) {
        if (c == '/') {
            c = '_';
        }
    }
    return tag;
}

// The arguments shared by the tests that drive the fake module; extra is appended after them, so a
// test can add options without repeating the module path.
std::vector<std::string> FastRun(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--module", FakeModule(), "--seconds", "0.3", "--kick-ms", "50"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

void WriteFile(const std::string& path, const std::string& text) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the host is started to read it.
    std::ofstream(path, std::ios::binary) << text;
}

TEST(HostRun, SoundModuleRunsCleanThroughEveryEntryPoint) {
    const std::string tag = Tag();
    // The log lines checked below give the sizes of these two texts, 18 and 37 bytes, so changing
    // either text means changing its number too.
    WriteFile(tag + ".delta", "<Qvor Delta=\"1\" />");
    WriteFile(tag + ".command", "<Qvor><Devices ID=\"2555904\" /></Qvor>");
    // Verbose, and the module's lines of every level: the fake writes its
    // entry points to standard output without a log event (level 0).
    const HostRun run =
        RunHost(FastRun({"-v", "--log-level", "0", "--delta", tag + ".delta", "--command",
                         tag + ".command", "--save-description", tag + ".description"}),
                {}, tag);
    ASSERT_EQ(run.ExitCode, 0) << run.Out << run.Err;

    const std::string& out = run.Out;
    EXPECT_TRUE(Has(out, "corvane-host: Load accepted interface version 4")) << out;
    EXPECT_TRUE(Has(out, "corvane-host: log [25] fake open")) << out;
    EXPECT_TRUE(Has(out,
                    "corvane-host: module description: 1 watchdogs, 1 devices, module 26.0.6.0, "
                    "sdvr_sdk 1.2.3.4"))
        << out;
    EXPECT_TRUE(Has(out, "corvane-host: device <Qvor><Devices ID=\"2555904\"><Device Number=\"1\""))
        << out;
    EXPECT_TRUE(Has(out, "corvane-host: log [25] delta 18 bytes")) << out;
    EXPECT_TRUE(Has(out, "corvane-host: log [25] command 37 bytes")) << out;
    EXPECT_TRUE(Has(out, "corvane-host: heartbeat 1")) << out;
    // 0x270100 is the 2555904 of the device description, 0x270000 in hexadecimal, plus 0x100.
    EXPECT_TRUE(Has(out, "frames start on 0x270100 (device 1 video channel 0)")) << out;
    // Recorded: the per-channel counts are the recordings table's, the
    // summary only totals them.
    EXPECT_TRUE(Has(out, "device 1 audio 0      mulaw")) << out;
    // The number of frames depends on timing, so the pattern accepts any count and fixes only the
    // two channels.
    EXPECT_TRUE(std::regex_search(out, std::regex("frames: [0-9]+ on 2 channels"))) << out;
    EXPECT_FALSE(Has(out, "frames 0x270110")) << out;
    EXPECT_TRUE(Has(out, "check failures: 0")) << out;

    // Entry points in a core's order, Unload after the heartbeat thread left.
    const auto open = out.find("fake: Open");
    const auto close = out.find("fake: Close");
    const auto unload = out.find("fake: Unload");
    // These checks must come before the comparisons: npos is the largest size_t, so a missing
    // "fake: Close" would otherwise still count as later than "fake: Open".
    ASSERT_NE(open, std::string::npos);
    ASSERT_NE(close, std::string::npos);
    ASSERT_NE(unload, std::string::npos);
    EXPECT_LT(open, close);
    EXPECT_LT(close, unload);
    EXPECT_LT(unload, out.find("corvane-host: summary:"));

    std::ifstream saved(tag + ".description");
    std::stringstream text;
    text << saved.rdbuf();
    // rfind with position 0 can match only at the very start, so this tests for a prefix without
    // searching the rest of the text.
    EXPECT_EQ(text.str().rfind("<?xml ?><Qvor Delta=\"0\">", 0), 0u) << text.str();
}

TEST(HostRun, QuietPrintsOnlyTheSummary) {
    const HostRun run = RunHost(FastRun({"--quiet"}), {}, Tag());
    ASSERT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    EXPECT_FALSE(Has(run.Out, "corvane-host: heartbeat")) << run.Out;
    EXPECT_FALSE(Has(run.Out, "corvane-host: log ")) << run.Out;
    EXPECT_TRUE(Has(run.Out, "corvane-host: summary:")) << run.Out;
    // The summary indents its lines by three spaces. That is why the check above, with a single
    // space before "heartbeat", does not trip over this line.
    EXPECT_TRUE(Has(run.Out, "corvane-host:   heartbeats: ")) << run.Out;
}

// What the console shows of the module's lines and the run: the fake
// module logs "fake open" at level 25 and writes "fake: Open" to standard
// output without an event (level 0).
TEST(HostRun, LogLevelVerboseAndQuietChooseTheLines) {
    // Every text in Shown must appear in the output and no text in Hidden may; either list can be
    // empty. The last row combines -q with -v and --log-level 0 to show that quiet wins over both.
    const struct {
        std::vector<std::string> Args;
        std::vector<std::string> Shown;
        std::vector<std::string> Hidden;
    } cases[] = {
        {{},
         {"corvane-host: log [25] fake open\n"},
         {"fake: Open", "corvane-host: heartbeat", "frames start on", "Open done"}},
        {{"--log-level", "50"}, {}, {"fake open", "fake: Open"}},
        {{"--log-level", "0"},
         {"corvane-host: log [25] fake open\n", "corvane-host: log [0] fake: Open\n"},
         {}},
        {{"-v"},
         {"corvane-host: heartbeat 1\n", "corvane-host: frames start on 0x270100",
          "corvane-host: Open done\n"},
         {"fake: Open"}},
        {{"-q", "-v", "--log-level", "0"}, {"corvane-host: summary:"}, {"fake", "heartbeat 1"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        // The trace above takes n before it is incremented here, so the number in a failure
        // message is also the suffix of that case's output files.
        const HostRun run = RunHost(FastRun(c.Args), {}, Tag() + std::to_string(n++));
        ASSERT_EQ(run.ExitCode, 0) << run.Out << run.Err;
        for (const std::string& text : c.Shown) {
            EXPECT_TRUE(Has(run.Out, text)) << text << "\n" << run.Out;
        }
        for (const std::string& text : c.Hidden) {
            EXPECT_FALSE(Has(run.Out, text)) << text << "\n" << run.Out;
        }
        // Each line once: the module's copies on standard output are dropped.
        EXPECT_EQ(run.Out.find("fake open"), run.Out.rfind("fake open")) << run.Out;
    }
}

// Mode is passed to the fake module through CORVANE_FAKE_MODE. Reason is the text that must then
// appear both on standard error and in the summary on standard output.
struct FaultCase {
    const char* Mode;
    const char* Reason;
};

// GoogleTest prints a parameter through this operator, so a failing case is shown by its mode and
// not as raw bytes of two pointers.
std::ostream& operator<<(std::ostream& os, const FaultCase& c) { return os << c.Mode; }

class HostRunFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(HostRunFault, IsReportedAndFailsTheRun) {
    // The 300 here is the number in the "stuck" reason, "did not return within 300 ms", so the two
    // must change together.
    const HostRun run = RunHost(FastRun({"--close-timeout-ms", "300"}),
                                {std::string("CORVANE_FAKE_MODE=") + GetParam().Mode}, Tag());
    EXPECT_EQ(run.ExitCode, 1) << run.Out << run.Err;
    EXPECT_TRUE(Has(run.Err, "corvane-host: CHECK FAILED")) << run.Err;
    EXPECT_TRUE(Has(run.Err, GetParam().Reason)) << run.Err;
    EXPECT_TRUE(Has(run.Out, GetParam().Reason)) << "summary lacks the reason\n" << run.Out;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, HostRunFault,
    ::testing::Values(FaultCase{"bad-length", "counts the terminating NUL"},
                      FaultCase{"info-overrun", "ModuleInfo bytes 100-100 changed"},
                      FaultCase{"stuck", "IOCTL code 1 did not return within 300 ms"}),
    [](const auto& param_info) {
        // GoogleTest accepts only letters, digits and underscores in a parameter name, so
        // "bad-length" has to become "bad_length".
        std::string name = param_info.param.Mode;
        for (char& c : name) {
            c = c == '-' ? '_' : c;
        }
        return name;
    });

TEST(HostRun, StuckHeartbeatThreadSkipsUnload) {
    // The fake module's entry point lines have level 0. Without --log-level 0 they would be
    // hidden, and the absence of "fake: Unload" would prove nothing.
    const HostRun run = RunHost(FastRun({"--close-timeout-ms", "200", "--log-level", "0"}),
                                {"CORVANE_FAKE_MODE=stuck"}, Tag());
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(Has(run.Out, "fake: Close")) << run.Out;
    // The heartbeat thread is still inside the module when the close timeout runs out, and
    // unloading code that a thread is executing would crash the host.
    EXPECT_FALSE(Has(run.Out, "fake: Unload")) << run.Out;
}

TEST(HostRun, RefusedLoadStopsWithoutAnyOtherEntryPoint) {
    const HostRun run = RunHost(FastRun({"--interface-version", "3"}), {}, Tag());
    // A refused Load has its own exit status, 4. It is not a failed check, which is why the
    // summary still reports 0 check failures below.
    EXPECT_EQ(run.ExitCode, 4) << run.Out << run.Err;
    EXPECT_TRUE(Has(run.Out, "corvane-host: log [75] corvane: insuffucient core version"))
        << run.Out;
    EXPECT_TRUE(Has(run.Err, "Load refused the core (interface version 3): result -1")) << run.Err;
    EXPECT_FALSE(Has(run.Out, "fake: ")) << run.Out;  // no Open, Close or Unload
    EXPECT_TRUE(Has(run.Out, "check failures: 0")) << run.Out;
}

TEST(HostRun, StopSignalEndsTheRunInOrder) {
    // With 600 seconds to run, the host cannot end by itself within the 60 seconds Finish allows,
    // so an exit status of 0 shows that the signal ended it.
    HostProcess process({"--module", FakeModule(), "--seconds", "600", "--kick-ms", "50", "-v",
                         "--log-level", "0"},
                        {}, Tag());
    // Waiting for a heartbeat makes sure the module is open and running before the signal is sent.
    // If the wait fails, the test returns and the destructor of process kills the child.
    ASSERT_TRUE(process.WaitForOutput("corvane-host: heartbeat 1", 30'000));
    process.Signal(SIGTERM);
    const HostRun run = process.Finish();
    EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    EXPECT_TRUE(Has(run.Out, "corvane-host: stop requested")) << run.Out;
    EXPECT_TRUE(Has(run.Out, "fake: Unload")) << run.Out;
    EXPECT_TRUE(Has(run.Out, "corvane-host: summary:")) << run.Out;
}

struct UsageCase {
    const char* Name;
    std::vector<std::string> Args;
    int ExitCode;
    const char* Err;
};

std::ostream& operator<<(std::ostream& os, const UsageCase& c) { return os << c.Name; }

class HostRunUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(HostRunUsage, ExitsWithItsStatusAndReason) {
    // A copy, because the parameter is const and the arguments are changed below.
    std::vector<std::string> args = GetParam().Args;
    for (std::string& a : args) {
        if (a.rfind("@bin/", 0) == 0) {
            // Cutting four characters removes "@bin" and keeps the slash, so "@bin/x.so" becomes
            // BinDir() followed by "/x.so".
            a = BinDir() + a.substr(4);
        }
    }
    const HostRun run = RunHost(args, {}, Tag());
    EXPECT_EQ(run.ExitCode, GetParam().ExitCode) << run.Out << run.Err;
    EXPECT_TRUE(Has(run.Err, GetParam().Err)) << run.Err;
}

// Status 2 stands for a bad option or an input file that cannot be read, and 3 for a module that
// cannot be loaded or lacks an export.
INSTANTIATE_TEST_SUITE_P(
    Errors, HostRunUsage,
    ::testing::Values(
        UsageCase{"BadValue", {"--kick-ms", "fast"}, 2, "corvane-host: option --kick-ms: 'fast'"},
        UsageCase{"UnknownOption", {"--bogus"}, 2, "unknown option '--bogus'"},
        UsageCase{"UnreadableDelta", {"--delta", "no-such-delta.xml"}, 2, "cannot read delta file"},
        UsageCase{"NoModule", {"--module", "@bin/no-such-module.so"}, 3, "cannot load module"},
        UsageCase{"MissingExport",
                  {"--module", "@bin/host_fake_module_noioctl.so"},
                  3,
                  "lacks the export(s): IOCTL"}),
    [](const auto& param_info) { return std::string(param_info.param.Name); });

TEST(HostRun, HelpDocumentsTheOptions) {
    const HostRun run = RunHost({"--help"}, {}, Tag());
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_TRUE(Has(run.Out, "--interface-version N")) << run.Out;
    EXPECT_TRUE(Has(run.Out, "exit status:")) << run.Out;
    // The environment the host and the simulated SDK read, and the console options.
    for (const char* word :
         {"SDVR_SIM_CONFIG", "SDVR_SIM_JOURNAL", "SDVR_SIM_LOOP_CACHE", "CORVANE_CONFIG_FILE",
          "MALLOC_ARENA_MAX", "--log-level N", "--verbose", "--strict"}) {
        EXPECT_TRUE(Has(run.Out, word)) << word << "\n" << run.Out;
    }
}

}  // namespace
}  // namespace corvane::host::test
