/*
 * Checks how command-line arguments become HostOptions and how the files they name are loaded.
 * ParseOptions returns either options or an error text, so the tests look at Options before
 * reading anything in it. Parsing only records the paths to send, in order; ReadSendFiles fills in
 * their contents afterwards and is where a missing file is found. Bad arguments run through one
 * parameterised test, a row for each.
 */
#include "app/host_options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace corvane::host {
namespace {

// Lets a test pass a braced list. The views refer to string literals, which last for the whole
// program.
ParsedOptions Parse(std::vector<std::string_view> args) { return ParseOptions(args); }

TEST(HostOptions, Defaults) {
    const ParsedOptions p = Parse({});
    ASSERT_TRUE(p.Options) << p.Error;
    EXPECT_TRUE(p.Options->ModulePath.empty());
    EXPECT_EQ(p.Options->InterfaceVersion, 4);
    EXPECT_EQ(p.Options->KickMs, 1000u);
    EXPECT_DOUBLE_EQ(p.Options->Seconds, 10.0);
    EXPECT_FALSE(p.Options->Quiet);
    EXPECT_TRUE(p.Options->Sends.empty());
    EXPECT_EQ(p.Options->OutDir, "corvane-out");
    EXPECT_TRUE(p.Options->Snapshots);
    const ParsedOptions off = Parse({"--no-snapshots"});
    ASSERT_TRUE(off.Options) << off.Error;
    EXPECT_FALSE(off.Options->Snapshots);
}

TEST(HostOptions, OutFolderIsTaken) {
    const ParsedOptions p = Parse({"--out", "runs/today"});
    ASSERT_TRUE(p.Options) << p.Error;
    EXPECT_EQ(p.Options->OutDir, "runs/today");
    // An empty value after the equals sign is refused, and the default folder is not used in its
    // place.
    EXPECT_FALSE(Parse({"--out="}).Options);
}

TEST(HostOptions, BothValueFormsAndSendsInCommandLineOrder) {
    // A value may follow as its own argument or after an equals sign. The -3 shows that an
    // argument starting with a dash is still taken as the value when the option needs one.
    const ParsedOptions p = Parse({"--module=/x/CorvanePI.so", "--seconds", "2.5", "--kick-ms=200",
                                   "--command", "c1", "--delta", "d1", "--command=c2",
                                   "--interface-version", "-3", "-q", "--wait-frames=30"});
    ASSERT_TRUE(p.Options) << p.Error;
    const HostOptions& o = *p.Options;
    EXPECT_EQ(o.ModulePath, "/x/CorvanePI.so");
    EXPECT_DOUBLE_EQ(o.Seconds, 2.5);
    EXPECT_DOUBLE_EQ(o.WaitFramesSeconds, 30);
    EXPECT_EQ(o.KickMs, 200u);
    EXPECT_EQ(o.InterfaceVersion, -3);
    EXPECT_TRUE(o.Quiet);
    // Commands and deltas share one list, so their order relative to each other is kept: c1, d1,
    // c2.
    ASSERT_EQ(o.Sends.size(), 3u);
    EXPECT_EQ(o.Sends[0].Path, "c1");
    EXPECT_EQ(o.Sends[0].What, SendFile::Type::Command);
    EXPECT_EQ(o.Sends[1].Path, "d1");
    EXPECT_EQ(o.Sends[1].What, SendFile::Type::Delta);
    EXPECT_EQ(o.Sends[2].Path, "c2");
}

// Error is only a fragment of the expected message, which keeps the rows independent of the full
// wording.
struct BadCase {
    std::vector<std::string_view> Args;
    const char* Error;
};

class HostOptionsBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(HostOptionsBad, IsRejectedWithAReason) {
    const ParsedOptions p = ParseOptions(GetParam().Args);
    ASSERT_FALSE(p.Options);
    EXPECT_NE(p.Error.find(GetParam().Error), std::string::npos) << p.Error;
}

// The numeric rows mark the limits of what is accepted: no sign, exponent or nan in seconds, no
// trailing unit in milliseconds, and 2147483648 is one above the largest 32-bit integer. An empty
// argument counts as a given value and gets a different message from a missing one.
INSTANTIATE_TEST_SUITE_P(
    Args, HostOptionsBad,
    ::testing::Values(BadCase{{"--frobnicate"}, "unknown option '--frobnicate'"},
                      BadCase{{"stray"}, "unexpected argument 'stray'"},
                      BadCase{{"--seconds"}, "needs a value"},
                      BadCase{{"--seconds", "ten"}, "'ten' is not a number of seconds"},
                      BadCase{{"--seconds=-1"}, "'-1' is not a number of seconds"},
                      BadCase{{"--seconds=1e3"}, "'1e3' is not a number of seconds"},
                      BadCase{{"--seconds=nan"}, "'nan'"},
                      BadCase{{"--wait-frames", "-2"}, "'-2' is not a number of seconds"},
                      BadCase{{"--wait-frames"}, "needs a value"},
                      BadCase{{"--kick-ms", "0"}, "'0' is not a number from 1"},
                      BadCase{{"--kick-ms", "10ms"}, "'10ms'"},
                      BadCase{{"--kick-ms", "99999999999"}, "'99999999999'"},
                      BadCase{{"--interface-version", "4.0"}, "not a 32-bit integer"},
                      BadCase{{"--interface-version=2147483648"}, "not a 32-bit integer"},
                      BadCase{{"--close-timeout-ms", ""}, "'' is not a number"},
                      BadCase{{"--delta="}, "needs a file name"},
                      BadCase{{"--module", ""}, "needs a file name"}));

TEST(HostOptions, ReadSendFilesKeepsBytesAndNamesAMissingFile) {
    static const char raw[] = "<Qvor Delta=\"1\"/>\0tail";
    // The length is passed explicitly, since building from the pointer alone would stop at the NUL
    // in the middle. This keeps all 22 bytes and leaves out only the terminator.
    const std::string bytes(raw, sizeof raw - 1);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before it is read back.
    std::ofstream("delta.xml", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    ParsedOptions p = Parse({"--delta", "delta.xml"});
    ASSERT_TRUE(p.Options);
    // An empty result means success; otherwise it holds the error text.
    EXPECT_FALSE(ReadSendFiles(*p.Options));
    EXPECT_EQ(p.Options->Sends[0].Text, bytes);

    p = Parse({"--command", "no-such-command.xml"});
    ASSERT_TRUE(p.Options);
    const auto error = ReadSendFiles(*p.Options);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("command file 'no-such-command.xml'"), std::string::npos) << *error;
}

TEST(HostOptions, UsageNamesEveryOption) {
    const std::string usage = UsageText("corvane-host");
    // The list is kept by hand: a new option is checked only once its name is added here.
    for (const char* name : {"--module", "--interface-version", "--kick-ms", "--seconds", "--delta",
                             "--command", "--save-description", "--out", "--close-timeout-ms",
                             "--quiet", "--help", "--no-snapshots", "--wait-frames"}) {
        EXPECT_NE(usage.find(name), std::string::npos) << name;
    }
}

}  // namespace
}  // namespace corvane::host
