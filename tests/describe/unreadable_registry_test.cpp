// A registry or pending file that is there but cannot be read is renamed
// aside, byte for byte, before the start saves a fresh registry over its
// name; the start says so at level 75, naming both files; only the newest
// few copies of each are kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "module/registry.h"
#include "pt_clock.h"
#include "restart_fixture.h"
#include "sdvr_sim.h"

namespace corvane_test {
namespace {

namespace fs = std::filesystem;

// 2026-12-26 01:46:05 UTC, and the copies' stamp for it.
const pt::datetime StartTime = pt::utodatetime(1798249565);
const char* const StartStamp = "20261226T014605Z";

class UnreadableRegistryTest : public RestartTest {
protected:
    void SetUp() override {
        RestartTest::SetUp();
        ASSERT_EQ(sdvr_sim_load_scenario_text(sdvr_sim_default_scenario()), SDVR_ERR_NONE);
    }

    // The names beside the registry that start with prefix, sorted.
    std::vector<std::string> NamesStartingWith(const std::string& prefix) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) == 0) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // A cycle with the module's clock at time.
    void CycleAt(pt::datetime time) {
        pt::scoped_test_clock clock(time, pt::test_clock::mode::auto_advance);
        Cycle();
    }
};

// What an unreadable file may hold: half a save, an editor's leftovers,
// bytes of a disk error. Each is kept aside exactly as it was.
struct UnreadableCase {
    const char* Name;
    std::string Bytes;
};

const UnreadableCase UnreadableCases[] = {
    {"CutShort",
     "<?xml version=\"1.0\" ?>\n<Qvor Delta=\"0\">\n    <Devices ID=\"2555904\">\n"
     "        <Device Number=\"7\" Serial=\"CVS-0001-A\">\n            <Video"},
    {"JustTheDeclaration", "<?xml version=\"1.0\" ?>\n"},
    {"Empty", ""},
    {"Binary", std::string("\x00\xff\xfe<Qvor\x00\x01 garbage", 19)},
    {"MismatchedTags", "<Qvor><Devices ID=\"2555904\"></Qvor>"},
};

class UnreadableRegistry : public UnreadableRegistryTest,
                           public testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableRegistry, IsKeptAsideByteForByteAndTheStartIsFresh) {
    const std::string& bytes = GetParam().Bytes;
    WriteWholeFile(dir() / "CorvanePI.xml", bytes);
    CycleAt(StartTime);

    const std::string kept = std::string("CorvanePI.xml.unreadable-") + StartStamp;
    ASSERT_TRUE(fs::exists(dir() / kept));
    EXPECT_EQ(ReadWholeFile(dir() / kept), bytes);
    const auto errors = Logged(75);
    const auto line = std::find_if(errors.begin(), errors.end(), [&](const std::string& text) {
        const std::string tail = "): kept as " + kept;
        return text.rfind("registry CorvanePI.xml unreadable (", 0) == 0 &&
               text.size() > tail.size() &&
               text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    });
    EXPECT_NE(line, errors.end()) << "no line naming both files";
    // The fresh start: both boards numbered anew and saved.
    EXPECT_EQ(SavedDevices(), (std::vector<std::string>{"1 CVS-0001-A", "2 CVS-0002-B"}));
}

INSTANTIATE_TEST_SUITE_P(Files, UnreadableRegistry, testing::ValuesIn(UnreadableCases),
                         [](const testing::TestParamInfo<UnreadableCase>& param) {
                             return std::string(param.param.Name);
                         });

TEST_F(UnreadableRegistryTest, UnreadablePendingFileIsKeptAsideAndTheRegistryRead) {
    // A registry with a board renumbered, so that reading it shows.
    Cycle([] {
        IoctlDelta(R"(<Qvor Delta="1"><Devices ID="2555904"><Device Number="1">)"
                   R"(<Video><Input Number="0" Name="Gate"/></Video></Device></Devices></Qvor>)");
    });
    const std::string registry = ReadWholeFile(dir() / "CorvanePI.xml");
    const std::string half = registry.substr(0, registry.size() / 2);
    WriteWholeFile(dir() / "CorvanePI.xml.pending", half);
    CycleAt(StartTime);

    const std::string kept = std::string("CorvanePI.xml.pending.unreadable-") + StartStamp;
    EXPECT_EQ(ReadWholeFile(dir() / kept), half);
    EXPECT_FALSE(fs::exists(dir() / "CorvanePI.xml.pending"));
    const auto errors = Logged(75);
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [&](const std::string& text) {
        return text.rfind("registry CorvanePI.xml.pending unreadable (", 0) == 0 &&
               text.find("): kept as " + kept) != std::string::npos;
    }));
    // The registry itself was read: the name came back, nothing else kept.
    EXPECT_NE(ReadWholeFile(dir() / "CorvanePI.xml").find("Name=\"Gate\""), std::string::npos);
    EXPECT_TRUE(NamesStartingWith("CorvanePI.xml.unreadable-").empty());
}

TEST_F(UnreadableRegistryTest, AReadableRegistryIsNeitherMovedNorReported) {
    Cycle();
    CycleAt(StartTime);
    EXPECT_TRUE(NamesStartingWith("CorvanePI.xml.").empty());
    for (const std::string& text : Logged(75))
        EXPECT_EQ(text.find("unreadable"), std::string::npos) << text;
}

// Starts that each find an unreadable registry: the newest copies are
// kept, two in one second get names of their own.
TEST_F(UnreadableRegistryTest, OnlyTheNewestCopiesAreKept) {
    const std::vector<pt::datetime> starts = {StartTime, StartTime + 60000, StartTime + 60000,
                                              StartTime + 120000, StartTime + 180000};
    for (std::size_t i = 0; i < starts.size(); ++i) {
        WriteWholeFile(dir() / "CorvanePI.xml", "<Qvor>start " + std::to_string(i));
        CycleAt(starts[i]);
    }
    const auto copies = NamesStartingWith("CorvanePI.xml.unreadable-");
    ASSERT_EQ(copies.size(), UnreadableRegistryCopies);
    EXPECT_EQ(copies, (std::vector<std::string>{"CorvanePI.xml.unreadable-20261226T014705Z-2",
                                                "CorvanePI.xml.unreadable-20261226T014805Z",
                                                "CorvanePI.xml.unreadable-20261226T014905Z"}));
    EXPECT_EQ(ReadWholeFile(dir() / copies[0]), "<Qvor>start 2");
    EXPECT_EQ(ReadWholeFile(dir() / copies[2]), "<Qvor>start 4");
}

}  // namespace
}  // namespace corvane_test
