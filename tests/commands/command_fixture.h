// command_fixture.h - a simulated board with four inputs, two spot-monitor
// outputs and two relays, device commands parsed from text, and a snapshot
// of every hold map of the board.
#ifndef CORVANE_TESTS_COMMANDS_COMMAND_FIXTURE_H
#define CORVANE_TESTS_COMMANDS_COMMAND_FIXTURE_H

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "board/corvane_board.h"
#include "board/device_command.h"
#include "output/hold_key.h"
#include "sim_board_fixture.h"

namespace corvane_test {

// The clock of the command tests: 2024-03-01 12:00:07 UTC.
inline constexpr std::int64_t kSeconds = 1709294407;

using ActionHolds = std::map<std::int32_t, pt::datetime>;
using DisplayHolds = std::map<HoldKey, pt::datetime>;

// Every hold of a board: per input, per output, per relay.
struct BoardHolds {
    std::vector<ActionHolds> Record;
    std::vector<DisplayHolds> Display;
    std::vector<ActionHolds> Alarm;

    bool operator==(const BoardHolds&) const = default;
};

inline void PrintHolds(std::ostream& os, const char* what, const auto& lists) {
    for (std::size_t i = 0; i < lists.size(); ++i)
        for (const auto& [key, end] : lists[i]) os << what << i << "[" << key << "]=" << end << " ";
}

inline void PrintTo(const BoardHolds& holds, std::ostream* os) {
    PrintHolds(*os, "record", holds.Record);
    PrintHolds(*os, "display", holds.Display);
    PrintHolds(*os, "alarm", holds.Alarm);
}

class CommandTest : public SimBoardTest {
protected:
    static constexpr int kInputs = 4;
    static constexpr int kOutputs = 2;
    static constexpr int kRelays = 2;

    void StartBoard() {
        Start(R"(<Board num_cameras="4" num_microphones="4" num_relays="2" num_smos="2"/>)");
    }

    // Board index 0, built by the real constructor; owned by the fixture.
    CCorvaneBoard& MakeBoard() {
        StartBoard();
        CCorvaneBoard& board = Make(0);
        EXPECT_EQ(board.Inputs.get_count(), kInputs);
        EXPECT_EQ(board.Outputs.get_count(), kOutputs);
        EXPECT_EQ(board.Relays.get_count(), kRelays);
        return board;
    }

    // Parses `xml` (a Device element) and keeps the document alive.
    const TiXmlElement& Device(const std::string& xml) {
        docs_.push_back(std::make_unique<TiXmlDocument>());
        docs_.back()->Parse(xml.c_str());
        const TiXmlElement* root = docs_.back()->RootElement();
        EXPECT_NE(root, nullptr) << xml;
        return *root;
    }

    // Runs the command the way Write does (BoardList lock aside: the board is
    // the fixture's own).
    void Command(CCorvaneBoard& board, const std::string& inner) {
        DeviceCommand(board, Device("<Device Number=\"1\">" + inner + "</Device>"));
    }

    static BoardHolds Empty() {
        BoardHolds holds;
        holds.Record.resize(kInputs);
        holds.Display.resize(kOutputs);
        holds.Alarm.resize(kRelays);
        return holds;
    }

    static BoardHolds Snapshot(CCorvaneBoard& board) {
        std::lock_guard<std::mutex> guard(board.BoardLock);
        BoardHolds holds;
        for (int i = 0; i < board.Inputs.get_count(); ++i) {
            std::lock_guard input(board.Inputs[i]->Lock);
            holds.Record.push_back(board.Inputs[i]->RecordHolds);
        }
        for (int i = 0; i < board.Outputs.get_count(); ++i)
            holds.Display.push_back(board.Outputs[i]->Holds);
        for (int i = 0; i < board.Relays.get_count(); ++i)
            holds.Alarm.push_back(board.Relays[i]->Holds);
        return holds;
    }

private:
    std::vector<std::unique_ptr<TiXmlDocument>> docs_;
};

}  // namespace corvane_test

#endif  // CORVANE_TESTS_COMMANDS_COMMAND_FIXTURE_H
