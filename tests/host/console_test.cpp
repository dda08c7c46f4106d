// What the core prints before and around a run: the status row on a
// terminal, the well-formedness check of the messages it sends and of the
// scenario, and the module's standard output taken in hand.
#include "core/console.h"
#include "app/preflight.h"
#include "core/device_signals.h"
#include "core/module_output.h"
#include "core/xml_check.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace corvane::host {
namespace {

// The prefix takes 14 characters, so the full row has 164. A row that does not fit is cut to one
// column less than the width: 80 gives 79, and 160 gives 159. At width 200 the row fits, and width
// 0 means no cut at all.
TEST(StatusRow, IsCutToOneRowOfTheTerminal) {
    const std::string text(150, 'x');
    const struct {
        int Width;
        std::size_t Length;
    } cases[] = {{80, 79}, {200, 14 + 150}, {160, 159}, {20, 19}, {0, 14 + 150}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Width);
        const std::string row = Console::StatusRow(text, c.Width);
        EXPECT_EQ(row.size(), c.Length);
        EXPECT_EQ(row.rfind("corvane-host: ", 0), 0u);
    }
}

TEST(XmlCheck, NamesWhereTheParserStopped) {
    // Lines and columns count from 1. The text cut short has 47 characters, so its end is column
    // 48; the wrong end tag on the third line is reported at its first character. An empty What
    // matches whatever the parser says, since finding an empty string succeeds.
    const struct {
        const char* Text;
        bool Ok;
        int Line;
        int Column;
        const char* What;
    } cases[] = {
        {"<Qvor Delta=\"1\" />", true, 0, 0, ""},
        {"<?xml ?>\n<!-- a delta -->\n<Qvor>\n  <Devices ID=\"2555904\"/>\n</Qvor>\n", true, 0, 0,
         ""},
        // Cut short: the parser has no position, the end of the text is given.
        {"<Qvor><Devices ID=\"2555904\"><Device Number=\"1\">", false, 1, 48, "ends too soon"},
        {"<Qvor>\n  <Devices>\n</Qvor>", false, 3, 1, "end tag"},
        {"<Qvor>\n <Device Number=\"1>\n</Qvor>\n", false, 2, 10, "Element"},
        {"<Qvor/>\n<Qvor/>", false, 2, 1, "second root"},
        {"", false, 1, 1, "empty"},
        {"just words", false, 1, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        const auto problem = CheckWellFormed(c.Text);
        ASSERT_EQ(!problem.has_value(), c.Ok) << (problem ? problem->What : "");
        // A well-formed text has no problem to look into, so its zeros in the table are never
        // compared.
        if (!problem) continue;
        EXPECT_EQ(problem->Line, c.Line);
        EXPECT_EQ(problem->Column, c.Column) << problem->What;
        EXPECT_NE(problem->What.find(c.What), std::string::npos) << problem->What;
    }
}

TEST(Preflight, ScenarioFileIsReadAndParsedBeforeTheModule) {
    std::ofstream("preflight-good.xml")
        << "<SdvrSimulator>\n  <Sdk live=\"0\"/>\n</SdvrSimulator>\n";
    std::ofstream("preflight-bad.xml") << "<SdvrSimulator>\n  <Board>\n</SdvrSimulator>\n";
    // A null path and an empty one both count as no scenario given, which is not an error.
    EXPECT_EQ(CheckScenarioFile(nullptr), std::nullopt);
    EXPECT_EQ(CheckScenarioFile(""), std::nullopt);
    EXPECT_EQ(CheckScenarioFile("preflight-good.xml"), std::nullopt);
    EXPECT_EQ(CheckScenarioFile("preflight-missing.xml").value_or(""),
              "scenario preflight-missing.xml (SDVR_SIM_CONFIG): cannot read: No such file or "
              "directory");
    // The position is that of the closing tag that does not match: Board is still open when the
    // third line closes the root.
    EXPECT_EQ(CheckScenarioFile("preflight-bad.xml").value_or(""),
              "scenario preflight-bad.xml:3:1: Error reading end tag. (SDVR_SIM_CONFIG)");
}

// Messages given as files are reported first, then the script's steps in their order. A step from
// a file is named by the file's own line and column with the script line behind it; an inline step
// has only its script line and a column.
TEST(Preflight, EveryMalformedMessageIsNamedWithItsFileAndLine) {
    HostOptions options;
    options.ScriptPath = "demo.script";
    options.Sends = {{SendFile::Type::Delta, "good.xml", "<Qvor/>"},
                     {SendFile::Type::Command, "cut.xml", "<Qvor><Devices>"}};
    ScriptStep inlineStep;
    inlineStep.What = ScriptStep::Type::Command;
    inlineStep.Line = 7;
    // The start tags fill 40 characters, so the end tag that does not match stands at column 41.
    // The placeholder is counted as written, not expanded.
    inlineStep.Text = "<Qvor><Device Number=\"1\" End=\"{time+5}\"></Qvor>";
    ScriptStep fileStep;
    fileStep.What = ScriptStep::Type::Delta;
    fileStep.Line = 9;
    fileStep.FilePath = "samples/hold.xml";
    fileStep.Text = "<Qvor>\n<a></b>\n</Qvor>";
    ScriptStep placeholders = inlineStep;  // placeholders inside values: well-formed
    placeholders.Line = 11;
    placeholders.Text = "<Qvor><Device Number=\"1\" End=\"{time+5}\" Ms=\"{ms+5}\"/></Qvor>";
    options.Script = {inlineStep, fileStep, placeholders};
    EXPECT_EQ(CheckSendTexts(options),
              (std::vector<std::string>{
                  "cut.xml:1:16: command is not well-formed XML: Error reading Element value. "
                  "(the text ends too soon)",
                  "demo.script:7: inline command is not well-formed XML: column 41: Error "
                  "reading end tag.",
                  "samples/hold.xml:2:4: delta is not well-formed XML: Error reading end tag. "
                  "(demo.script:9)",
              }));
}

TEST(DeviceStateTest, BoardsUpCountTheStartUpReportsThatDidNotFail) {
    using Type = DeviceSignal::Type;
    DeviceState state;
    EXPECT_EQ(state.Now().BoardsUp, 0);
    // The last value of a signal tells how the start-up went: nonzero is a failure, and two of
    // these leave the count at 0. The zero in the next call raises it to 1.
    state.Apply({{Type::StartUp, 1, -1, 1}, {Type::StartUp, 5, -1, 1}});
    EXPECT_EQ(state.Now().BoardsUp, 0);
    state.Apply({{Type::StartUp, 2, -1, 0}});
    EXPECT_EQ(state.Now().BoardsUp, 1);
}

TEST(ModuleOutputTest, CopiesOfLogMessagesAreDroppedAndOtherLinesHandedOn) {
    // Standard output of this test process is taken in hand for the test:
    // what "the module" writes with puts after its event is dropped.
    std::mutex mutex;
    std::vector<std::string> other;
    ModuleOutput output;
    std::string error;
    ASSERT_TRUE(output.Start(
        [&](const std::string& line) {
            // The callback may run on a thread of the output reader, hence the lock. The
            // comparison at the end takes none, so it relies on no callback coming after Stop.
            std::lock_guard lock(mutex);
            other.push_back(line);
        },
        error))
        << error;
    // The event is announced before its copy is written, so that the copy can be recognised. The
    // two differ in spacing, two spaces here and one in the copy, and must still match.
    output.ExpectLog("board 0 supported  standards 0xff");
    std::fputs("board 0 supported standards 0xff\n\n", stdout);  // the copy, condensed alike
    std::fputs("handle[3] frame_type[9]\n\n", stdout);           // a debug line, no event
    // An event of two lines has to swallow both lines of its copy; neither may show up in the
    // list.
    output.ExpectLog("line one\nline two");
    std::fputs("line one\nline two\n\n", stdout);
    std::fputs("no line break at the end", stdout);
    // Nothing here flushes the stream, and the last line has no line break. It must still have
    // reached the callback when Stop returns.
    output.Stop();
    EXPECT_EQ(other,
              (std::vector<std::string>{"handle[3] frame_type[9]", "no line break at the end"}));
    std::fputs("", stdout);  // standard output is usable again
}

}  // namespace
}  // namespace corvane::host
