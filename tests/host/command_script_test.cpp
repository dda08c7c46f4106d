// The command script: its grammar, its errors with their line, the files it
// names, and the time placeholders of the messages.
#include "core/command_script.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace corvane::host::test {
namespace {

namespace fs = std::filesystem;

// Steps come back sorted by time, and equal times keep the order of the script. The step for
// second 0 is written last and must come first; the one for second 8 is written first and ends
// last.
TEST(CommandScript, StepsInTimeOrderWithTheirMessages) {
    const ParsedScript s = ParseScript(
        "# demo\n"
        "\n"
        "at 8 delta file deltas/rate.xml\n"
        "  at 2.5   command   <Qvor><Devices ID=\"2555904\"/></Qvor>  \r\n"
        "at 2.5 command file /abs/hold.xml\n"
        "at 0 delta <Qvor Delta=\"1\"/>",
        "demo.script", "samples");
    ASSERT_EQ(s.Error, "");
    ASSERT_EQ(s.Steps.size(), 4u);
    EXPECT_EQ(s.Steps[0].AtSeconds, 0);
    EXPECT_EQ(s.Steps[0].What, ScriptStep::Type::Delta);
    EXPECT_EQ(s.Steps[0].Text, "<Qvor Delta=\"1\"/>");
    EXPECT_EQ(s.Steps[0].Line, 6);
    // Same time: script order.
    EXPECT_EQ(s.Steps[1].AtSeconds, 2.5);
    EXPECT_EQ(s.Steps[1].What, ScriptStep::Type::Command);
    // The text runs to the end of its line, less the trailing spaces and the carriage return.
    EXPECT_EQ(s.Steps[1].Text, "<Qvor><Devices ID=\"2555904\"/></Qvor>");
    EXPECT_EQ(s.Steps[1].FilePath, "");
    // An absolute path stays as written, while the relative one of the last step is joined to the
    // third argument of ParseScript.
    EXPECT_EQ(s.Steps[2].FilePath, "/abs/hold.xml");
    EXPECT_EQ(s.Steps[2].Line, 5);
    EXPECT_EQ(s.Steps[3].AtSeconds, 8);
    EXPECT_EQ(s.Steps[3].FilePath, (fs::path("samples") / "deltas/rate.xml").string());
}

TEST(CommandScript, ErrorsNameTheLineAndWhatIsWrong) {
    struct Case {
        const char* Text;
        const char* Error;
    };
    // An error opens with the name given to ParseScript and the line: the second entry begins with
    // a line break, so it is reported at s:2. A minus sign and an exponent are refused in the
    // time, as is a value past the upper limit.
    const Case cases[] = {
        {"command file x.xml", "s:1: a step starts with \"at SECONDS\""},
        {"\nat soon command file x", "s:2: 'soon' is not a number of seconds from 0 to 604800"},
        {"at -1 command file x", "s:1: '-1' is not a number of seconds from 0 to 604800"},
        {"at 1e3 command file x", "s:1: '1e3' is not a number of seconds from 0 to 604800"},
        {"at 700000 command file x", "s:1: '700000' is not a number of seconds from 0 to 604800"},
        {"at 1 relay file x", "s:1: expected \"command\" or \"delta\" after the time, not 'relay'"},
        {"at 1 command", "s:1: the message is \"file PATH\" or XML text starting with '<'"},
        {"at 1 command file", "s:1: \"file\" needs a path"},
        {"at 1 command hold.xml",
         "s:1: the message is \"file PATH\" or XML text starting with '<'"},
        {"at 1 command <a T=\"{time+x}\"/>", "s:1: malformed {time...} or {ms...} placeholder"},
        {"at 1 command <a T=\"{time+5\"/>", "s:1: malformed {time...} or {ms...} placeholder"},
    };
    for (const Case& c : cases) {
        const ParsedScript s = ParseScript(c.Text, "s", ".");
        EXPECT_EQ(s.Error, c.Error) << c.Text;
        EXPECT_TRUE(s.Steps.empty()) << c.Text;
    }
}

TEST(CommandScript, TimePlaceholders) {
    // 2026-12-22 12:00:00.250 UTC.
    const std::int64_t now = 1797940800250;
    struct Case {
        const char* Text;
        const char* Expanded;
    };
    // The offset is added to the full time in milliseconds before the split, so both placeholders
    // agree. From second 800 and 250 ms, +0.8 makes 1050 ms, thus second 801 and 50 ms; -0.3 makes
    // -50 ms, which borrows a second and gives 799 and 950 ms.
    const Case cases[] = {
        {"Time=\"{time}\" Milliseconds=\"{ms}\"", "Time=\"1797940800\" Milliseconds=\"250\""},
        {"{time+5} {ms+5}", "1797940805 250"},
        {"{time+0.8} {ms+0.8}", "1797940801 50"},
        {"{time-1.5} {ms-1.5}", "1797940798 750"},
        {"{time-0.3} {ms-0.3}", "1797940799 950"},
        // Other braces are the text's own.
        {"{x} {timer {time5} {time*5} {", "{x} {timer {time5} {time*5} {"},
        {"no placeholder", "no placeholder"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExpandTimes(c.Text, now).value_or("(none)"), c.Expanded) << c.Text;
    }
    // One malformed placeholder fails the whole text, even behind a good one as in the last entry.
    for (const char* bad : {"{time+}", "{time-x}", "{ms+1e9}", "{time+5", "{ms}{ms-"}) {
        EXPECT_FALSE(ExpandTimes(bad, now).has_value()) << bad;
    }
}

TEST(CommandScript, FilesAreReadAndCheckedBeforeTheRun) {
    const fs::path dir = fs::current_path() / "script-files";
    fs::create_directories(dir);
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before it is read.
    std::ofstream(dir / "good.xml") << "<Qvor Time=\"{time+5}\"/>";
    std::ofstream(dir / "bad.xml") << "<Qvor Time=\"{time+five}\"/>";

    ParsedScript s = ParseScript("at 1 command file good.xml", "s", dir.string());
    ASSERT_EQ(s.Error, "");
    EXPECT_EQ(ReadScriptFiles(s.Steps, "s"), std::nullopt);
    // Reading fills in Text but leaves the placeholder as it stands; it is only checked here, and
    // ExpandTimes needs a current time to replace it.
    EXPECT_EQ(s.Steps[0].Text, "<Qvor Time=\"{time+5}\"/>");

    s = ParseScript("\nat 1 command file bad.xml", "s", dir.string());
    EXPECT_EQ(ReadScriptFiles(s.Steps, "s").value_or(""),
              "s:2: malformed {time...} or {ms...} placeholder in '" + (dir / "bad.xml").string() +
                  "'");

    s = ParseScript("at 1 delta file missing.xml", "s", dir.string());
    EXPECT_EQ(ReadScriptFiles(s.Steps, "s").value_or(""), "s:1: cannot read '" +
                                                              (dir / "missing.xml").string() +
                                                              "': No such file or directory");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace corvane::host::test
