// The call journal: one line per call with its arguments, result and what it
// handed out; in process and in the file named by SDVR_SIM_JOURNAL.
#include <fstream>
#include <thread>

#include "sim_fixture.h"

namespace {

using JournalTest = SimTest;

// A file that cannot be opened gives an empty list rather than an error, so callers compare
// against expected lines or a count to notice it.
std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

TEST_F(JournalTest, LinesNameTheCallArgumentsResultAndRecords) {
    ASSERT_EQ(sdvr_sdk_init(), SDVR_ERR_NONE);
    PciAttributes pci{};
    ASSERT_EQ(sdvr_get_pci_attrib(1, &pci), SDVR_ERR_NONE);
    // Board 9 does not exist. The failed call still gets a line, with the error text after the
    // code and no record after it, since nothing was handed out.
    EXPECT_EQ(sdvr_get_pci_attrib(9, &pci), SDVR_ERR_INVALID_BOARD);
    EXPECT_EQ(sutil_vres_height(SDVR_VSTD_4CIF_NTSC, 2, 1), 240u);
    std::vector<std::string> lines = Journal();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "sdvr_sdk_init() = 0 => board_count=2");
    EXPECT_EQ(lines[1],
              "sdvr_get_pci_attrib(board_index=1) = 0 => attrib={bus_number=4, slot_number=0, "
              "vendor_id=0x18A2, device_id=0x2B, board_type=0x5851, serial_number=\"CVS-0002-B\"}");
    EXPECT_EQ(lines[2], "sdvr_get_pci_attrib(board_index=9) = 4 \"board index out of range\"");
    // The call returns a value, so the line shows 0 as its result code and puts the 240 after the
    // arrow.
    EXPECT_EQ(lines[3],
              "sutil_vres_height(video_std=0x80, res_decimation=2, frame=1) = 0 => value=240");
}

TEST_F(JournalTest, TextsAreQuotedAndEscaped) {
    ASSERT_EQ(sdvr_sdk_init(), SDVR_ERR_NONE);
    // The name holds a quote and a newline. They are written as \" and \x0A, so one call can never
    // spread over two lines of the journal.
    sdvr_upgrade_firmware(0, "a\"b\n");
    auto lines = JournalOf("sdvr_upgrade_firmware");
    ASSERT_EQ(lines.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It leaves open which result the upgrade gives.
    EXPECT_EQ(lines[0].rfind("sdvr_upgrade_firmware(board_index=0, file_name=\"a\\\"b\\x0A\") = ",
                             0),
              0u)
        << lines[0];
}

TEST_F(JournalTest, ClearEmptiesTheProcessCopy) {
    ASSERT_EQ(sdvr_sdk_init(), SDVR_ERR_NONE);
    sdvr_get_board_count();
    EXPECT_EQ(sdvr_sim_journal_size(), 2u);
    sdvr_sim_journal_clear();
    EXPECT_EQ(sdvr_sim_journal_size(), 0u);
    EXPECT_EQ(sdvr_sim_journal_total(), 0u);
    // With the journal empty, index 0 is past the end, and the answer is the largest size_t rather
    // than a length of 0.
    EXPECT_EQ(sdvr_sim_journal_line(0, nullptr, 0), static_cast<size_t>(-1));
    sdvr_get_board_count();
    // Clearing drops the lines but leaves the SDK initialised, so the new line still reports two
    // boards.
    EXPECT_EQ(Journal(), std::vector<std::string>{"sdvr_get_board_count() = 0 => count=2"});
}

TEST_F(JournalTest, LineCopyNeedsRoomForTheNul) {
    sdvr_get_board_count();  // before init: journalled with SDVR_ERR_SDK_NOT_INIT
    // A null buffer of size 0 asks only for the length, which does not include the terminating
    // NUL.
    size_t length = sdvr_sim_journal_line(0, nullptr, 0);
    ASSERT_NE(length, static_cast<size_t>(-1));
    std::string buffer(length, 'x');
    // The buffer is exactly one byte short, because the NUL needs length + 1. The length is still
    // returned, so a caller detects the shortfall by comparing it with the size passed.
    EXPECT_EQ(sdvr_sim_journal_line(0, buffer.data(), length), length);
    EXPECT_EQ(buffer, std::string(length, 'x'));  // too small: nothing written
}

TEST_F(JournalTest, EnvironmentNamesTheFile) {
    // The variable is set before the init, so that the init line is in the file as well. The final
    // 1 replaces any value already in the environment.
    setenv("SDVR_SIM_JOURNAL", "calls.log", 1);
    ASSERT_EQ(sdvr_sdk_init(), SDVR_ERR_NONE);
    sdvr_get_board_count();
    ASSERT_EQ(sdvr_sdk_close(), SDVR_ERR_NONE);
    EXPECT_EQ(ReadLines("calls.log"), Journal());
    // The three lines are init, board count and close. The count guards against the comparison
    // above passing on two empty lists.
    EXPECT_EQ(ReadLines("calls.log").size(), 3u);
}

TEST_F(JournalTest, FileSetByControlIsTruncated) {
    // The temporary stream is closed at the end of this statement, so the old line is on disk
    // before the journal takes the file over.
    std::ofstream("control.log") << "old line\n";
    ASSERT_EQ(sdvr_sim_journal_set_file("control.log"), SDVR_ERR_NONE);
    ASSERT_EQ(sdvr_sdk_init(), SDVR_ERR_NONE);
    // Null ends the writing to the file, so the board count below appears only in the process
    // copy.
    ASSERT_EQ(sdvr_sim_journal_set_file(nullptr), SDVR_ERR_NONE);
    sdvr_get_board_count();
    EXPECT_EQ(ReadLines("control.log"),
              std::vector<std::string>{"sdvr_sdk_init() = 0 => board_count=2"});
    // The directory does not exist, so the file cannot be opened and the caller is told at once.
    EXPECT_EQ(sdvr_sim_journal_set_file("no_such_dir/x.log"), SDVR_ERR_INVALID_ARG);
}

TEST_F(JournalTest, ControlActionsAreJournalledToo) {
    // Control actions work without an init. Their lines begin with "sim:", which keeps them apart
    // from SDK calls.
    ASSERT_EQ(sdvr_sim_set_field(0, "num_relays", "2"), SDVR_ERR_NONE);
    EXPECT_EQ(sdvr_sim_set_field(0, "num_relays", "x"), SDVR_ERR_SIM_BAD_VALUE);
    auto lines = Journal();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "sim: set_field(board_index=0, field=\"num_relays\", value=\"2\") = 0");
    // A refused action is recorded too, with the reason in brackets. Only the start of the line is
    // fixed here, not the full wording.
    EXPECT_EQ(lines[1].rfind("sim: set_field(board_index=0, field=\"num_relays\", value=\"x\") "
                             "[expected a decimal or 0x number",
                             0),
              0u)
        << lines[1];
}

// Off: no line kept or written, for calls and control actions alike; the
// calls are still counted. On again: lines again. A reset turns it on.
TEST_F(JournalTest, OffKeepsAndWritesNothingButCallsAreCounted) {
    ASSERT_EQ(sdvr_sim_journal_set_file("off.log"), SDVR_ERR_NONE);
    ASSERT_EQ(sdvr_sdk_init(), SDVR_ERR_NONE);
    sdvr_sim_journal_enable(0);
    PciAttributes pci{};
    EXPECT_EQ(sdvr_get_pci_attrib(1, &pci), SDVR_ERR_NONE);
    EXPECT_EQ(sdvr_get_pci_attrib(9, &pci), SDVR_ERR_INVALID_BOARD);
    EXPECT_EQ(pci.serial_number[0], 'C');  // the answer is unchanged
    EXPECT_EQ(sdvr_sim_set_field(0, "num_relays", "2"), SDVR_ERR_NONE);
    // The count covers both calls made while the journal was off, including the one that failed.
    EXPECT_EQ(sdvr_sim_call_count("sdvr_get_pci_attrib"), 2u);
    EXPECT_EQ(Journal(), std::vector<std::string>{"sdvr_sdk_init() = 0 => board_count=2"});
    // The total counts lines, not calls: only the init was recorded. Choosing a file and switching
    // the journal off leave no line either.
    EXPECT_EQ(sdvr_sim_journal_total(), 1u);

    sdvr_sim_journal_enable(1);
    sdvr_get_board_count();
    EXPECT_EQ(Journal().size(), 2u);
    // The file is still in use by the journal at this point, so each line must reach it as it is
    // written and not wait in a buffer.
    EXPECT_EQ(ReadLines("off.log"), Journal());

    sdvr_sim_journal_enable(0);
    ASSERT_EQ(sdvr_sdk_close(), SDVR_ERR_NONE);
    ASSERT_EQ(sdvr_sim_reset(), SDVR_ERR_NONE);
    sdvr_get_board_count();
    // The same call was recorded once before the reset. A single line now shows that the reset
    // emptied the journal as well as switching it on.
    EXPECT_EQ(JournalOf("sdvr_get_board_count").size(), 1u);
}

// Many threads calling at once: every line is whole, none is lost.
TEST_F(JournalTest, ConcurrentCallsKeepWholeLines) {
    ASSERT_EQ(sdvr_sdk_init(), SDVR_ERR_NONE);
    // Removing the init line leaves only the threads' calls, so the expected size is exactly 8 *
    // 200 = 1600.
    sdvr_sim_journal_clear();
    constexpr int kThreads = 8;
    constexpr int kCalls = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing it. Odd and
        // even threads use different boards, 800 calls on each.
        threads.emplace_back([t] {
            for (int i = 0; i < kCalls; ++i) {
                BoardConfiguration config{};
                sdvr_get_board_config(static_cast<uint32_t>(t % 2), &config);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    auto lines = Journal();
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kCalls));
    for (const auto& line : lines) {
        // A whole line starts with the call name and ends with the brace that closes the record.
        // Two threads' text mixed together would break one or the other.
        ASSERT_EQ(line.rfind("sdvr_get_board_config(board_index=", 0), 0u) << line;
        ASSERT_EQ(line.back(), '}') << line;
    }
    EXPECT_EQ(sdvr_sim_call_count("sdvr_get_board_config"),
              static_cast<uint32_t>(kThreads * kCalls));
}

}  // namespace
