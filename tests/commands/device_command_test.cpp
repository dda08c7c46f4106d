// Device commands: which record, display and alarm holds a Device element
// sets, with which keys and end times, and which elements leave every hold
// as it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "command_fixture.h"

namespace corvane_test {
namespace {

// kSeconds plus 250 ms.
constexpr pt::datetime kEnd = pt::utodatetime(kSeconds) + 250;
// Expands to the same instant as kEnd, so the two must change together. It is a macro because only
// string literals can be pasted together this way; the trailing space separates it from the next
// attribute.
#define AT "Time=\"1709294407\" Milliseconds=\"250\" "

// One row of the table. Name becomes part of the test's name, so it must be unique and hold only
// letters, digits and underscores. A null Expect says that the command must leave the board
// without holds.
struct CommandCase {
    const char* Name;
    std::string Inner;                        // the inside of <Device>
    std::function<void(BoardHolds&)> Expect;  // applied to the empty holds
};

class CommandTableTest : public CommandTest, public ::testing::WithParamInterface<CommandCase> {};

// Compares the complete snapshot, so a hold that lands on the wrong input, output or relay fails
// as surely as one that is absent.
TEST_P(CommandTableTest, SetsExactlyTheseHolds) {
    const CommandCase& c = GetParam();
    CCorvaneBoard& board = MakeBoard();
    // Building the board goes through the simulator, so the recorder and the journal are emptied
    // only afterwards. What they hold at the end can then come only from the command.
    recorder.Clear();
    sdvr_sim_journal_clear();

    Command(board, c.Inner);

    BoardHolds expected = Empty();
    // Calling an empty std::function throws std::bad_function_call, hence the check; such a row
    // keeps the empty holds as its expectation.
    if (c.Expect) c.Expect(expected);
    EXPECT_EQ(Snapshot(board), expected);
    // Commands are never answered or logged, and switch nothing on the board.
    EXPECT_EQ(recorder.Count(), 0u);
    EXPECT_TRUE(Journal().empty());
}

// A Record, Display or Alarm flag of 0 takes the end from Time plus Milliseconds; a non-zero flag
// stores NoEnd and the time goes unused, though leaving it out still voids the element. An ignored
// element does not stop its neighbours: after inputs -1, 4, a word and none, input 2 still gets
// its hold. Milliseconds may exceed a second: -1 s with 5000 ms ends 4000 ms after the epoch.
const CommandCase kCases[] = {
    // ---- record ----------------------------------------------------------
    {"RecordUntilTime",
     "<Video><Input Number=\"1\" Context=\"5\" " AT "Action=\"7\" Record=\"0\"/></Video>",
     [](BoardHolds& h) { h.Record[1][7] = kEnd; }},
    {"RecordWithoutEnd",
     "<Video><Input Number=\"3\" Context=\"0\" " AT "Action=\"-2\" Record=\"1\"/></Video>",
     [](BoardHolds& h) { h.Record[3][-2] = NoEnd; }},
    {"AnyNonZeroRecordFlagHasNoEnd",
     "<Video><Input Number=\"0\" Context=\"0\" " AT "Action=\"1\" Record=\"-5\"/></Video>",
     [](BoardHolds& h) { h.Record[0][1] = NoEnd; }},
    {"RecordWithoutContextIsIgnored",
     "<Video><Input Number=\"1\" " AT "Action=\"7\" Record=\"1\"/></Video>", nullptr},
    {"RecordWithTextContextIsIgnored",
     "<Video><Input Number=\"1\" Context=\"main\" " AT "Action=\"7\" Record=\"1\"/></Video>",
     nullptr},
    {"RecordMissingAnyAttributeIsIgnored",
     "<Video>"
     "<Input Number=\"0\" Context=\"0\" Milliseconds=\"0\" Action=\"1\" Record=\"1\"/>"
     "<Input Number=\"0\" Context=\"0\" Time=\"0\" Action=\"1\" Record=\"1\"/>"
     "<Input Number=\"0\" Context=\"0\" " AT "Record=\"1\"/>"
     "<Input Number=\"0\" Context=\"0\" " AT "Action=\"1\"/>"
     "<Input Number=\"0\" Context=\"0\" " AT "Action=\"x\" Record=\"1\"/>"
     "</Video>",
     nullptr},
    {"RecordNumberOutsideTheInputsIsIgnored",
     "<Video>"
     "<Input Number=\"-1\" Context=\"0\" " AT "Action=\"1\" Record=\"1\"/>"
     "<Input Number=\"4\" Context=\"0\" " AT "Action=\"2\" Record=\"1\"/>"
     "<Input Number=\"two\" Context=\"0\" " AT "Action=\"3\" Record=\"1\"/>"
     "<Input Context=\"0\" " AT "Action=\"4\" Record=\"1\"/>"
     "<Input Number=\"2\" Context=\"0\" " AT "Action=\"5\" Record=\"1\"/>"
     "</Video>",
     [](BoardHolds& h) { h.Record[2][5] = NoEnd; }},
    {"RecordTimeBeforeTheEpochAndLongMilliseconds",
     "<Video><Input Number=\"0\" Context=\"0\" Time=\"-1\" Milliseconds=\"5000\" Action=\"1\" "
     "Record=\"0\"/></Video>",
     [](BoardHolds& h) { h.Record[0][1] = pt::UnixEpoch - 1000 + 5000; }},
    // ---- display ---------------------------------------------------------
    {"DisplayUntilTime",
     "<Video><Output Number=\"0\"><Input Number=\"2\" " AT "Action=\"7\" Display=\"0\"/>"
     "</Output></Video>",
     [](BoardHolds& h) { h.Display[0][MakeHoldKey(7, 2)] = kEnd; }},
    {"DisplayWithoutEndOnTheLastOutput",
     "<Video><Output Number=\"1\"><Input Number=\"0\" " AT "Action=\"3\" Display=\"1\"/>"
     "</Output></Video>",
     [](BoardHolds& h) { h.Display[1][MakeHoldKey(3, 0)] = NoEnd; }},
    {"DisplayOfSeveralInputsOnOneOutput",
     "<Video><Output Number=\"0\">"
     "<Input Number=\"5\" " AT "Action=\"3\" Display=\"1\"/>"
     "<Input Number=\"1\" " AT "Action=\"3\" Display=\"0\"/>"
     "<Input Number=\"9\" " AT "Action=\"2\" Display=\"1\"/>"
     "</Output></Video>",
     [](BoardHolds& h) {
         // Inputs the board does not have are kept: the page passes over them.
         h.Display[0][MakeHoldKey(3, 5)] = NoEnd;
         // MakeHoldKey takes the action first and the input second. Inputs 5 and 1 share action 3
         // yet keep separate holds, because the input is part of the key.
         h.Display[0][MakeHoldKey(3, 1)] = kEnd;
         // Input 9 lies beyond the board's four inputs. A display input is refused when negative
         // but not checked against the input count, unlike a record Number.
         h.Display[0][MakeHoldKey(2, 9)] = NoEnd;
     }},
    {"DisplayChildMissingAnAttributeIsSkipped",
     "<Video><Output Number=\"0\">"
     "<Input Number=\"1\" " AT "Action=\"3\"/>"
     "<Input " AT "Action=\"4\" Display=\"1\"/>"
     "<Input Number=\"2\" Time=\"1709294407\" Action=\"5\" Display=\"1\"/>"
     "<Input Number=\"3\" " AT "Action=\"6\" Display=\"1\"/>"
     "</Output></Video>",
     [](BoardHolds& h) { h.Display[0][MakeHoldKey(6, 3)] = NoEnd; }},
    {"DisplayOfANegativeInputIsSkipped",
     "<Video><Output Number=\"0\">"
     "<Input Number=\"-1\" " AT "Action=\"7\" Display=\"1\"/>"
     "<Input Number=\"1\" " AT "Action=\"8\" Display=\"1\"/>"
     "</Output></Video>",
     [](BoardHolds& h) { h.Display[0][MakeHoldKey(8, 1)] = NoEnd; }},
    {"DisplayOutputOutsideTheOutputsIsIgnored",
     "<Video>"
     "<Output Number=\"2\"><Input Number=\"0\" " AT "Action=\"1\" Display=\"1\"/></Output>"
     "<Output Number=\"-1\"><Input Number=\"0\" " AT "Action=\"1\" Display=\"1\"/></Output>"
     "<Output><Input Number=\"0\" " AT "Action=\"1\" Display=\"1\"/></Output>"
     "</Video>",
     nullptr},
    // ---- alarm -----------------------------------------------------------
    {"AlarmUntilTime", "<Trigger><Output Number=\"1\" " AT "Action=\"3\" Alarm=\"0\"/></Trigger>",
     [](BoardHolds& h) { h.Alarm[1][3] = kEnd; }},
    {"AlarmWithoutEnd", "<Trigger><Output Number=\"0\" " AT "Action=\"9\" Alarm=\"1\"/></Trigger>",
     [](BoardHolds& h) { h.Alarm[0][9] = NoEnd; }},
    {"AlarmMissingAnAttributeIsIgnored",
     "<Trigger>"
     "<Output Number=\"0\" Milliseconds=\"0\" Action=\"1\" Alarm=\"1\"/>"
     "<Output Number=\"0\" Time=\"0\" Action=\"1\" Alarm=\"1\"/>"
     "<Output Number=\"0\" " AT "Alarm=\"1\"/>"
     "<Output Number=\"0\" " AT "Action=\"1\"/>"
     "</Trigger>",
     nullptr},
    {"AlarmRelayOutsideTheRelaysIsIgnored",
     "<Trigger>"
     "<Output Number=\"-1\" " AT "Action=\"1\" Alarm=\"1\"/>"
     "<Output Number=\"2\" " AT "Action=\"1\" Alarm=\"1\"/>"
     "<Output " AT "Action=\"1\" Alarm=\"1\"/>"
     "</Trigger>",
     nullptr},
    // ---- the Device element as a whole -----------------------------------
    {"AllThreeActionsInOneDevice",
     "<Trigger><Output Number=\"0\" " AT "Action=\"4\" Alarm=\"1\"/></Trigger>"
     "<Video>"
     "<Output Number=\"1\"><Input Number=\"3\" " AT "Action=\"5\" Display=\"0\"/></Output>"
     "<Input Number=\"2\" Context=\"0\" " AT "Action=\"6\" Record=\"1\"/>"
     "</Video>",
     [](BoardHolds& h) {
         // The Trigger stands before the Video here, which makes no difference. An Output under
         // Trigger is a relay, one under Video a spot monitor, so their numbers are independent.
         h.Alarm[0][4] = NoEnd;
         h.Display[1][MakeHoldKey(5, 3)] = kEnd;
         h.Record[2][6] = NoEnd;
     }},
    {"OnlyTheFirstVideoAndTriggerCount",
     "<Video><Input Number=\"0\" Context=\"0\" " AT "Action=\"1\" Record=\"1\"/></Video>"
     "<Video><Input Number=\"1\" Context=\"0\" " AT "Action=\"1\" Record=\"1\"/></Video>"
     "<Trigger><Output Number=\"0\" " AT "Action=\"1\" Alarm=\"1\"/></Trigger>"
     "<Trigger><Output Number=\"1\" " AT "Action=\"1\" Alarm=\"1\"/></Trigger>",
     [](BoardHolds& h) {
         // The second Video names input 1 and the second Trigger relay 1, so if either were read,
         // its hold would show up in another slot instead of hiding behind the first.
         h.Record[0][1] = NoEnd;
         h.Alarm[0][1] = NoEnd;
     }},
    {"LaterElementForTheSameKeyWins",
     "<Video>"
     "<Input Number=\"0\" Context=\"0\" " AT "Action=\"1\" Record=\"1\"/>"
     "<Input Number=\"0\" Context=\"0\" " AT "Action=\"1\" Record=\"0\"/>"
     "<Output Number=\"0\"><Input Number=\"2\" " AT "Action=\"7\" Display=\"0\"/></Output>"
     "<Output Number=\"0\"><Input Number=\"2\" " AT "Action=\"7\" Display=\"1\"/></Output>"
     "</Video>"
     "<Trigger>"
     "<Output Number=\"1\" " AT "Action=\"2\" Alarm=\"1\"/>"
     "<Output Number=\"1\" Time=\"1709294408\" Milliseconds=\"0\" Action=\"2\" Alarm=\"0\"/>"
     "</Trigger>",
     [](BoardHolds& h) {
         h.Record[0][1] = kEnd;
         // Here kEnd comes first and NoEnd replaces it, the reverse of the record hold above. Two
         // Output elements with the same Number are both read, unlike a repeated Video.
         h.Display[0][MakeHoldKey(7, 2)] = NoEnd;
         // 1709294408 is kSeconds + 1 with no milliseconds, so the end is exactly 12:00:08.
         h.Alarm[1][2] = pt::utodatetime(kSeconds + 1);
     }},
    {"OtherChildrenAreNotRead",
     "<Output Number=\"0\"><Input Number=\"0\" " AT "Action=\"1\" Display=\"1\"/></Output>"
     "<Input Number=\"0\" Context=\"0\" " AT "Action=\"1\" Record=\"1\"/>"
     "<Video><Trigger><Output Number=\"0\" " AT "Action=\"1\" Alarm=\"1\"/></Trigger></Video>",
     nullptr},
};

// The last argument makes each row's Name the test's suffix, so that a single row can be run by
// name.
INSTANTIATE_TEST_SUITE_P(Table, CommandTableTest, ::testing::ValuesIn(kCases),
                         [](const auto& param_info) { return std::string(param_info.param.Name); });

using CommandSequenceTest = CommandTest;

// The table runs one command per board; here two follow each other on the same board, so the
// second meets holds that already exist.
TEST_F(CommandSequenceTest, SecondCommandReplacesOnlyTheEndOfItsKey) {
    CCorvaneBoard& board = MakeBoard();
    Command(board, "<Video><Input Number=\"1\" Context=\"0\" " AT
                   "Action=\"7\" Record=\"1\"/>"
                   "<Input Number=\"1\" Context=\"0\" " AT
                   "Action=\"8\" Record=\"1\"/></Video>"
                   "<Trigger><Output Number=\"0\" " AT "Action=\"3\" Alarm=\"1\"/></Trigger>");
    Command(board, "<Video><Input Number=\"1\" Context=\"0\" " AT
                   "Action=\"7\" Record=\"0\"/></Video>"
                   "<Trigger><Output Number=\"0\" " AT "Action=\"3\" Alarm=\"0\"/></Trigger>");
    BoardHolds expected = Empty();
    expected.Record[1][7] = kEnd;
    // Action 8 is absent from the second command and keeps NoEnd: a command changes the entries it
    // names and does not clear the rest of the map.
    expected.Record[1][8] = NoEnd;
    expected.Alarm[0][3] = kEnd;
    EXPECT_EQ(Snapshot(board), expected);
}

// The command stores the hold without comparing its end with the clock. Removing ended holds is
// left to the code that later goes through them.
TEST_F(CommandSequenceTest, AnEndAlreadyPastStillCreatesTheHold) {
    CCorvaneBoard& board = MakeBoard();
    Command(board,
            "<Trigger><Output Number=\"1\" Time=\"0\" Milliseconds=\"0\" Action=\"5\" "
            "Alarm=\"0\"/></Trigger>");
    BoardHolds expected = Empty();
    // Time 0 with Alarm 0 is an end at the epoch itself, not a sign for no end; with Alarm 1 the
    // same zeros would give NoEnd.
    expected.Alarm[1][5] = pt::UnixEpoch;
    EXPECT_EQ(Snapshot(board), expected);
}

}  // namespace
}  // namespace corvane_test
