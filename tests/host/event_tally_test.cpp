/*
 * Checks how events are counted and put into words. Crafted records go through CheckEvent, whose
 * result is recorded in an EventTally; what Record returns is then handed to DescribeEvent to make
 * the line for that event. The tally is the only shared state, and it must take records from
 * several threads at once. Because a frame line depends on whether its channel was seen before, an
 * event has to be recorded before it is described.
 */
#include "core/event_tally.h"
#include "core/event_text.h"
#include "crafted_event.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace corvane::host {
namespace {

using test::Heartbeat;
using test::Pes;
using test::Xml;

// Looks for a part of a line, so expectations need not spell out indentation or neighbouring text.
bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The callback is entered from several threads at once; the counts must
// come out exact.
TEST(EventTally, CountsExactlyUnderConcurrentRecording) {
    EventTally tally;
    constexpr int Threads = 4;
    constexpr int PerThread = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&tally, t] {
            // Each thread posts on a channel of its own, 0x270100 to 0x270103. Only thread 0 uses
            // frame class 1, the one counted as a key frame, so the last channel must show none.
            const auto frame = Pes(1, 0x270100 + static_cast<unsigned>(t), 64,
                                   static_cast<std::uint8_t>(t == 0 ? 1 : 2), 0);
            const auto beat = Heartbeat();
            for (int i = 0; i < PerThread; ++i) {
                tally.Record(CheckEvent(frame.Data()));
                // True for i = 0, 100, 200, 300 and 400: five heartbeats from each thread, 20 in
                // all.
                if (i % 100 == 0) {
                    tally.Record(CheckEvent(beat.Data()));
                }
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(tally.EventsOfKind(1), std::uint64_t{Threads * PerThread});
    EXPECT_EQ(tally.Heartbeats(), std::uint64_t{Threads * 5});
    EXPECT_EQ(tally.Failures(), 0u);
    const auto frames = tally.Frames();
    ASSERT_EQ(frames.size(), std::size_t{Threads});
    EXPECT_EQ(frames.at(0x270100).Frames, std::uint64_t{PerThread});
    EXPECT_EQ(frames.at(0x270100).KeyFrames, std::uint64_t{PerThread});
    EXPECT_EQ(frames.at(0x270103).KeyFrames, 0u);
    // Each crafted frame counts 16 bytes, so the channel total is 500 * 16 = 8000.
    EXPECT_EQ(frames.at(0x270103).Bytes, std::uint64_t{PerThread} * 16);
}

TEST(EventTally, OrdinalsAndFirstFrameOfEachChannel) {
    EventTally tally;
    const auto beat = Heartbeat();
    EXPECT_EQ(tally.Record(CheckEvent(beat.Data())).Ordinal, 1u);
    EXPECT_EQ(tally.Record(CheckEvent(beat.Data())).Ordinal, 2u);
    const auto a = Pes(1, 0x270100, 64, 1, 0);
    const auto b = Pes(2, 0x270110, 128, 0, 0);
    // First is judged by channel address: a repeat on 0x270100 is not first, but 0x270110 is,
    // although frames were already recorded.
    EXPECT_TRUE(tally.Record(CheckEvent(a.Data())).FirstOfChannel);
    EXPECT_FALSE(tally.Record(CheckEvent(a.Data())).FirstOfChannel);
    EXPECT_TRUE(tally.Record(CheckEvent(b.Data())).FirstOfChannel);
}

TEST(EventTally, SummaryCountsKindsFramesAndFailures) {
    EventTally tally;
    static const char log[] = "<?xml ?><log_msg level=\"50\">board 0 watchdog expired</log_msg>";
    static const char description[] =
        "<?xml ?><Qvor Delta=\"0\"><Watchdogs ID=\"2555904\" /><Devices ID=\"2555904\" />"
        "<Modules><Module ID=\"2555904\" /></Modules></Qvor>";
    // The crafted record is a temporary that lives to the end of the full statement, so the
    // pointer from Data stays valid through both CheckEvent and Record.
    tally.Record(CheckEvent(Heartbeat().Data()));
    tally.Record(CheckEvent(Xml(64, log).Data()));
    tally.Record(CheckEvent(Xml(256, description).Data()));
    tally.Record(CheckEvent(Pes(1, 0x270221, 8, 1, 0).Data()));
    // Overwrites the record size at offset 0. The event fails its check but is still counted by
    // kind, hence two heartbeats and five events.
    tally.Record(CheckEvent(Heartbeat().Put<std::uint32_t>(0, 1).Data()));
    // A failure that belongs to no event: it raises the failures to 2, while the summary still
    // says they lie in 1 event.
    tally.AddFailure("Open returned 3");

    EXPECT_EQ(tally.Failures(), 2u);
    EXPECT_EQ(tally.LastDescription(), description);
    const auto lines = tally.Summary();
    EXPECT_TRUE(HasLine(lines,
                        "events: 5 (video frame 1, heartbeat 2, log message 1, "
                        "module description 1)"));
    EXPECT_TRUE(HasLine(lines, "heartbeats: 2"));
    EXPECT_TRUE(HasLine(lines, "log messages by level: [50] 1"));
    // In 0x270221 the 02 gives device 2 and the 21 gives video channel 17. In the same way
    // 0x270115 below gives device 1 and audio channel 5.
    EXPECT_TRUE(HasLine(lines, "frames 0x270221 (device 2 video channel 17): 1 (1 key), 16 bytes"));
    EXPECT_TRUE(HasLine(lines, "check failures: 2 (in 1 events)"));
    EXPECT_TRUE(HasLine(lines, "heartbeat: RecordSize 1, expected 224"));
    EXPECT_TRUE(HasLine(lines, "Open returned 3"));
}

TEST(EventText, LinesForEachKind) {
    static const char log[] = "<?xml ?><log_msg level=\"75\">sdk init error no board</log_msg>";
    static const char device[] =
        "<?xml ?><Qvor><Devices ID=\"2555904\"><Device Number=\"1\" /></Devices></Qvor>";
    EventTally tally;
    // All calls share one tally, so the order of the expectations matters: the same audio frame
    // gives a line the first time and nothing the second.
    auto line = [&tally](const test::CraftedEvent& record) {
        const CheckedEvent c = CheckEvent(record.Data());
        return DescribeEvent(c, tally.Record(c));
    };
    EXPECT_EQ(line(Xml(64, log)), "log [75] sdk init error no board");
    EXPECT_EQ(line(Xml(4, device)),
              "device <Qvor><Devices ID=\"2555904\"><Device Number=\"1\" /></Devices></Qvor>");
    // Numbered 1 although two other events were recorded before it.
    EXPECT_EQ(line(Heartbeat()), "heartbeat 1");
    EXPECT_EQ(line(Pes(2, 0x270115, 128, 0, 0)),
              "frames start on 0x270115 (device 1 audio channel 5), frame code 128, 16 bytes");
    EXPECT_EQ(line(Pes(2, 0x270115, 128, 0, 0)), std::nullopt);
}

TEST(EventText, LargeDeviceEventIsCutWithItsSize) {
    std::string big = "<?xml ?><Qvor><Devices ID=\"2555904\">";
    for (int i = 0; i < 40; ++i) {
        big += "<Device Number=\"" + std::to_string(i + 1) + "\" />";
    }
    big += "</Devices></Qvor>";
    // The text is 924 bytes long, enough to be cut.
    const CheckedEvent c = CheckEvent(Xml(4, big.c_str()).Data());
    ASSERT_TRUE(c.Ok());
    const auto text = DescribeEvent(c, {});
    ASSERT_TRUE(text);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The XML declaration is left out of the line, yet the size reported next is that of the whole
    // text with it.
    EXPECT_EQ(text->rfind("device <Qvor><Devices", 0), 0u);
    EXPECT_NE(text->find("... (" + std::to_string(big.size()) + " bytes)"), std::string::npos);
    // The 40 leaves room for what is added around the cut text, such as the size note.
    EXPECT_LT(text->size(), MaxEventLine + 40);
}

}  // namespace
}  // namespace corvane::host
