// The event log's lines, the device signals read from device events, and
// the status line built from them.
#include "events/event_log.h"
#include "app/status_line.h"
#include "core/device_signals.h"
#include "core/module_records.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace corvane::host::test {
namespace {

namespace fs = std::filesystem;

// Splits milliseconds since 1970 into whole seconds and a three-digit remainder: 1797940800250
// gives 12:00:00 and .250. Line feed, carriage return, tab and backslash inside an entry are
// written as two-character escapes, which is what lets one entry take exactly one line. The
// backslash itself has to be doubled, or a literal backslash followed by n would read the same as
// an escaped line feed.
TEST(EventLog, OneLinePerEntryWithItsUtcTime) {
    EXPECT_EQ(UtcText(1797940800250), "2026-12-22T12:00:00.250Z");
    EXPECT_EQ(UtcText(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(
        EventLog::Format(1797940800250, "log",
                         "<?xml ?><log_msg level=\"50\">a\nb\r\tc\\d</log_msg>"),
        "2026-12-22T12:00:00.250Z log <?xml ?><log_msg level=\"50\">a\\nb\\r\\tc\\\\d</log_msg>");
    EXPECT_EQ(EventLogTag(KindDevice), "device");
    EXPECT_EQ(EventLogTag(KindLog), "log");
    EXPECT_EQ(EventLogTag(KindDescription), "description");
}

// Four writers share one log without any lock of their own, so whole lines and rising times have
// to come from the log itself. The file is read back only after the threads are joined and the log
// is closed.
TEST(EventLog, EntriesFromManyThreadsStayWholeLinesInTimeOrder) {
    const std::string path = (fs::current_path() / "events-threads.log").string();
    EventLog log;
    std::string error;
    ASSERT_TRUE(log.Open(path, error)) << error;
    constexpr int Threads = 4;
    constexpr int PerThread = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&log, t] {
            for (int i = 0; i < PerThread; ++i) {
                // The thread number and the counter in the text identify each entry when the file
                // is read back.
                log.Xml(KindDevice, "<?xml ?><Qvor thread=\"" + std::to_string(t) + "\" i=\"" +
                                        std::to_string(i) + "\"/>");
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    // Written after the joins, so it must be the last line, number 801 (4 * 200 + 1). The loop
    // below relies on that to tell it from the device lines.
    log.Note("script", "at 1.0 s: command inline");
    log.Close();
    // The count is still readable after Close and takes in entries from Xml and Note alike.
    EXPECT_EQ(log.Lines(), static_cast<std::uint64_t>(Threads * PerThread + 1));

    std::ifstream in(path);
    std::string line;
    std::string lastTime;
    int lines = 0;
    // For each thread, the counter its next line must carry.
    std::vector<int> next(Threads, 0);
    // One digit is enough for the thread number while Threads stays at ten or below. Two entries
    // mixed into one line, or one entry cut in two, would not match.
    const std::regex shape(R"re(^(\S+Z) device <\?xml \?><Qvor thread="(\d)" i="(\d+)"/>$)re");
    while (std::getline(in, line)) {
        ++lines;
        if (lines == Threads * PerThread + 1) {
            EXPECT_NE(line.find("Z script at 1.0 s: command inline"), std::string::npos) << line;
            break;
        }
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
        // Comparing as text works because the time has a fixed width with the largest unit first.
        // Equal times are allowed, since several entries can fall in the same millisecond, and the
        // empty starting value sorts before everything.
        EXPECT_GE(m[1].str(), lastTime);
        lastTime = m[1].str();
        // Each thread's entries in the order it made them.
        const int t = std::stoi(m[2].str());
        // The counter moves on after the comparison, so a lost, repeated or swapped entry of this
        // thread shows up here.
        EXPECT_EQ(std::stoi(m[3].str()), next[t]++);
    }
    EXPECT_EQ(lines, Threads * PerThread + 1);
}

TEST(EventLog, UnwritablePathIsReportedAndEntriesDropped) {
    EventLog log;
    std::string error;
    // The parent folder does not exist and Open is expected not to create it, but to return false
    // with a reason.
    EXPECT_FALSE(log.Open((fs::current_path() / "no-such-folder" / "events.log").string(), error));
    EXPECT_NE(error.find("cannot write the event log"), std::string::npos) << error;
    // After a failed Open the log can still be called: the entry is dropped and not counted.
    log.Note("script", "dropped");
    EXPECT_EQ(log.Lines(), 0u);
}

TEST(EventLog, AnEarlierRunsLogIsKeptAsideNeverOverwritten) {
    const fs::path dir = fs::current_path() / "kept-logs";
    // A log left by an earlier run of this test would be kept aside by the first Open and make
    // three kept files instead of two.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string path = (dir / "events.log").string();
    const auto written = [](const fs::path& file) {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::vector<std::string> kept;
    for (const char* run : {"first", "second", "third"}) {
        // A new object for each pass stands for a new run of the program. Nothing but the file on
        // disk carries over from one pass to the next.
        EventLog log;
        std::string error;
        ASSERT_TRUE(log.Open(path, error)) << error;
        // Empty on the first pass, when there is no file to move. The second pass keeps the first
        // log and the third keeps the second, so kept[0] and kept[1] are in the order of the runs.
        if (!log.KeptAside().empty()) kept.push_back(log.KeptAside());
        log.Note("script", run);
        log.Close();
    }
    // Two earlier logs kept by their write time (the same second here, so
    // the second one numbered), the newest run's in events.log.
    ASSERT_EQ(kept.size(), 2u);
    // Only the first kept name is held to the plain form, since the second may carry a number.
    EXPECT_TRUE(std::regex_match(fs::path(kept[0]).filename().string(),
                                 std::regex("events-[0-9]{8}T[0-9]{6}Z\\.log")))
        << kept[0];
    EXPECT_NE(written(kept[0]).find(" script first"), std::string::npos);
    EXPECT_NE(written(kept[1]).find(" script second"), std::string::npos);
    EXPECT_NE(written(path).find(" script third"), std::string::npos);
    EXPECT_EQ(written(path).find("first"), std::string::npos);

    // An empty log (a run that wrote nothing) is simply reused.
    { std::ofstream(dir / "empty.log"); }
    // The file exists but has no bytes, so there is nothing to preserve and no kept name is
    // reported.
    EventLog log;
    std::string error;
    ASSERT_TRUE(log.Open((dir / "empty.log").string(), error)) << error;
    EXPECT_EQ(log.KeptAside(), "");
}

using Type = DeviceSignal::Type;

// A signal is written as type, device number, input or output number, and value, with -1 as the
// second number where the reading belongs to the whole device. One Device element can give several
// signals, as Temperature and Fan do. Only Devices with ID 2555904 (0x270000) count; another ID or
// broken text gives an empty list, not an error.
TEST(DeviceSignals, ReadFromEveryKindOfDeviceEvent) {
    struct Case {
        const char* Text;
        std::vector<DeviceSignal> Signals;
    };
    const Case cases[] = {
        {R"(<?xml ?><Qvor><Devices ID="2555904"><Device Number="1"><Trigger><Input Number="0" Alarm="1" Time="1" Milliseconds="2" /><Input Number="1" Alarm="0" Time="1" Milliseconds="2" /></Trigger></Device></Devices></Qvor>)",
         {{Type::AlarmInput, 1, 0, 1}, {Type::AlarmInput, 1, 1, 0}}},
        {R"(<?xml ?><Qvor><Devices ID="2555904"><Device Number="2"><Trigger><Output Number="1" Alarm="1" Time="1" Milliseconds="2" /></Trigger></Device></Devices></Qvor>)",
         {{Type::Relay, 2, 1, 1}}},
        {R"(<?xml ?><Qvor><Devices ID="2555904"><Device Number="1"><Video><Input Number="3" Loss="0" Time="1" Milliseconds="2" /></Video></Device></Devices></Qvor>)",
         {{Type::VideoLoss, 1, 3, 0}}},
        {R"(<?xml ?><Qvor><Devices ID="2555904"><Device Number="1"><Video><Input Number="3" Context="7" Motion="1" Time="1" Milliseconds="2" /></Video></Device></Devices></Qvor>)",
         {{Type::Motion, 1, 3, 1}}},
        {R"(<?xml ?><Qvor><Devices ID="2555904"><Device Number="2" Time="1" Temperature="90" Fan="1" /></Devices></Qvor>)",
         {{Type::Temperature, 2, -1, 90}, {Type::Fan, 2, -1, 1}}},
        // Start-up reports: the board came up (Fail 0) or did not.
        {R"(<?xml ?><Qvor><Devices ID="2555904"><Device Number="1" Time="1" Fail="0" /></Devices></Qvor>)",
         {{Type::StartUp, 1, -1, 0}}},
        {R"(<?xml ?><Qvor><Devices ID="2555904"><Device Number="5" Time="1" Fail="1" /></Devices></Qvor>)",
         {{Type::StartUp, 5, -1, 1}}},
        // Another module's Devices, text that does not parse.
        {R"(<?xml ?><Qvor><Devices ID="7"><Device Number="1"><Trigger><Input Number="0" Alarm="1"/></Trigger></Device></Devices></Qvor>)",
         {}},
        {"<?xml ?><Qvor><Devi", {}},
    };
    for (const Case& c : cases) {
        // Comparing whole vectors also checks the order, which follows the document.
        EXPECT_EQ(ReadDeviceSignals(c.Text), c.Signals) << c.Text;
    }
}

TEST(StatusLine, RatesStreamingChannelsAndDeviceState) {
    DeviceState state;
    // Alarm events count changes from off to on, while the other figures count what is on now.
    // Input 0 goes on once and its repeat adds nothing; input 1 goes on and off again. That leaves
    // one input on and two alarms.
    state.Apply({{Type::AlarmInput, 1, 0, 1}, {Type::Relay, 1, 0, 1}, {Type::Motion, 1, 2, 1}});
    state.Apply({{Type::AlarmInput, 1, 0, 1}});  // still on: not a new alarm
    state.Apply({{Type::AlarmInput, 1, 1, 1}, {Type::AlarmInput, 1, 1, 0}});
    const DeviceState::Counts c = state.Now();
    EXPECT_EQ(c.AlarmInputsOn, 1);
    EXPECT_EQ(c.AlarmEvents, 2u);
    EXPECT_EQ(c.RelaysOn, 1);
    EXPECT_EQ(c.MotionOn, 1);

    StatusMeter meter;
    std::map<std::uint64_t, ChannelFrames> frames;
    for (const std::uint64_t address : {0x270100u, 0x270101u}) {
        ChannelFrames& f = frames[address];
        f.Frames = 25;
        f.KeyFrames = 1;
        f.Bytes = 250000;
        f.LastFrameCode = 64;
    }
    // The first call measures from time zero and zero counts: 2 * 25 frames in 1.0 s is 50
    // frames/s, and 500000 bytes is 0.50 MB/s, a megabyte being 1000000 bytes.
    EXPECT_EQ(meter.Next(1.0, 2, frames, c),
              "status 1.0 s: 2 devices, 2/2 channels streaming, 50 frames/s, 0.50 MB/s, "
              "alarm inputs on 1 (2 alarms), relays on 1, motion on 1, video lost 0");
    // One channel stops; the other goes on at 25 frames per second.
    frames[0x270100].Frames += 50;
    // Rates come from the growth since the last call: 50 frames and 500000 bytes over 2.0 s give
    // 25 frames/s and 0.25 MB/s. Channel 0x270101 did not grow, so it is not streaming but stays
    // in the total of 2.
    frames[0x270100].Bytes += 500000;
    EXPECT_EQ(meter.Next(3.0, 2, frames, DeviceState::Counts{}),
              "status 3.0 s: 2 devices, 1/2 channels streaming, 25 frames/s, 0.25 MB/s, "
              "alarm inputs on 0 (0 alarms), relays on 0, motion on 0, video lost 0");
}

}  // namespace
}  // namespace corvane::host::test
