// LogMessage: the log_msg document, the cut at 509 characters, standard output.
#include <gtest/gtest.h>

#include <string>

#include "base/log_message.h"
#include "module_fixture.h"
#include "output_capture.h"

namespace corvane_test {
namespace {

// Checks both ways a formatted message leaves LogMessage: standard output gets the text plus two
// line breaks, and a non-zero level also sends an XML document through EventCallback. SetUp points
// EventCallback at the recorder directly, so no Load is needed, and does so after the base
// fixture's reset. A test that looks at standard output starts the capture before the call and
// compares what Stop returns.
class LogMessageTest : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        EventCallback = &EventRecorder::Callback;
    }
};

TEST_F(LogMessageTest, SendsLogMsgAndWritesTextLineBreakAndEmptyLine) {
    OutputCapture out(STDOUT_FILENO);
    LogMessage(75, "sdk init error %s", "device busy");
    EXPECT_EQ(out.Stop(), "sdk init error device busy\n\n");
    const auto events = recorder.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].record.Kind, 64u);
    EXPECT_EQ(events[0].record.Code, 0x1000010u);
    EXPECT_EQ(events[0].text, "<?xml ?><log_msg level=\"75\">sdk init error device busy</log_msg>");
}

TEST_F(LogMessageTest, LevelZeroGoesToStandardOutputOnly) {
    OutputCapture out(STDOUT_FILENO);
    LogMessage(0, "handle[%x] frame_type[%u]\n", 0x1f, 3u);
    // One line break comes from the format and two from LogMessage, which makes three.
    EXPECT_EQ(out.Stop(), "handle[1f] frame_type[3]\n\n\n");
    EXPECT_EQ(recorder.Count(), 0u);
}

TEST_F(LogMessageTest, EveryLevelInUseReachesTheCoreWithItsNumber) {
    for (std::uint32_t level : {100u, 75u, 50u, 25u}) LogMessage(level, "level %u", level);
    const auto logs = recorder.Logs();
    ASSERT_EQ(logs.size(), 4u);
    EXPECT_EQ(logs[0].level, 100);
    EXPECT_EQ(logs[3].level, 25);
    EXPECT_EQ(logs[3].text, "level 25");
}

TEST_F(LogMessageTest, LongMessageIsCutTo509CharactersBothWays) {
    const std::string long_text(600, 'x');
    OutputCapture out(STDOUT_FILENO);
    LogMessage(50, "%s", long_text.c_str());
    EXPECT_EQ(out.Stop(), std::string(509, 'x') + "\n\n");
    const auto logs = recorder.Logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].text, std::string(509, 'x'));
}

TEST_F(LogMessageTest, MessageOfExactly509CharactersIsKeptWhole) {
    const std::string text(508, 'y');
    OutputCapture out(STDOUT_FILENO);
    // 508 characters from the argument and the z from the format make 509, so a limit one too low
    // would lose the z.
    LogMessage(50, "%sz", text.c_str());
    EXPECT_EQ(out.Stop(), text + "z\n\n");
}

TEST_F(LogMessageTest, EncodingErrorGivesAnEmptyMessageNotWhatTheFormatterLeftBehind) {
    // A wide text that no multibyte form can hold makes the formatter fail
    // part-way; what it left in the buffer is not a message.
    const wchar_t lone_surrogate[] = {static_cast<wchar_t>(0xD800), 0};
    OutputCapture out(STDOUT_FILENO);
    // The formatter fails at the wide text, when ab may already be in the buffer, so neither ab
    // nor cd may appear. The empty message is still sent, with its level.
    LogMessage(50, "ab%lscd", lone_surrogate);
    EXPECT_EQ(out.Stop(), "\n\n");
    const auto logs = recorder.Logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].level, 50);
    EXPECT_EQ(logs[0].text, "");
}

TEST_F(LogMessageTest, CharactersXmlMustEscapeAreEscaped) {
    OutputCapture out(STDOUT_FILENO);
    LogMessage(75, "sdk init error %s", "A & B <c> \"d\"");
    EXPECT_EQ(out.Stop(), "sdk init error A & B <c> \"d\"\n\n");
    const auto events = recorder.Events();
    ASSERT_EQ(events.size(), 1u);
    // Escapes appear in the event alone; standard output has the raw text, and LogTexts gives it
    // back unescaped. The search stops before the quotes, so their form in the document is not
    // fixed here.
    EXPECT_NE(events[0].text.find("A &amp; B &lt;c&gt;"), std::string::npos) << events[0].text;
    EXPECT_EQ(recorder.LogTexts().at(0), "sdk init error A & B <c> \"d\"");
}

}  // namespace
}  // namespace corvane_test
