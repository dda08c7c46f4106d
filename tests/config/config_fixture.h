// config_fixture.h - boards built against the simulated SDK, with helpers to
// apply Device configuration elements to them the way the registry does.
#ifndef CORVANE_TESTS_CONFIG_CONFIG_FIXTURE_H
#define CORVANE_TESTS_CONFIG_CONFIG_FIXTURE_H

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <memory>
#include <string>
#include <vector>

#include "base/host_records.h"
#include "board/device_config.h"
#include "device_event.h"
#include "module/board_access.h"
#include "sim_board_fixture.h"

namespace corvane_test {

class ConfigTest : public SimBoardTest {
protected:
    // One board of `inner` attributes (inside <Board .../>) at index 0.
    CCorvaneBoard& OneBoard(const std::string& inner = "") {
        Start("<Board " + inner + "/>");
        CCorvaneBoard& board = Make(0);
        sdvr_sim_journal_clear();
        recorder.Clear();
        return board;
    }

    // Applies `xml` (a Device element) as the registry does: BoardList lock
    // shared, no board lock.
    void Apply(CCorvaneBoard& board, const std::string& xml, bool startup = false) {
        TiXmlDocument doc;
        doc.Parse(xml.c_str());
        ASSERT_NE(doc.RootElement(), nullptr) << xml;
        BoardListReadLock lock(WaitMode::UntilFree);
        ApplyDeviceConfig(board, *doc.RootElement(), startup);
    }

    // The alarm-input reports posted, as "Number=Alarm" lists per report.
    std::vector<std::string> TriggerReports() const {
        return corvane_test::TriggerReports(recorder.OfKind(KindDeviceEvent), "Input", false);
    }

    // Names of the calls journalled, in order.
    static std::vector<std::string> CallNames() {
        std::vector<std::string> names;
        for (const auto& line : Journal()) names.push_back(line.substr(0, line.find('(')));
        return names;
    }

    static void Run(CCorvaneBoard& board, bool on) {
        std::lock_guard<std::mutex> lock(board.BoardLock);
        board.SetRunning(on);
    }
};

}  // namespace corvane_test

#endif  // CORVANE_TESTS_CONFIG_CONFIG_FIXTURE_H
