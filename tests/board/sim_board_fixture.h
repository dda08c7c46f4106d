// sim_board_fixture.h - boards built by the real constructor against the
// simulated SDK, with the core's log messages recorded.
//
// Each test starts from a fresh module state and a fresh simulator, loads
// its own scenario and builds the boards it needs; boards are destroyed
// before the SDK closes.
#ifndef CORVANE_TESTS_BOARD_SIM_BOARD_FIXTURE_H
#define CORVANE_TESTS_BOARD_SIM_BOARD_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "board/corvane_board.h"
#include "event_recorder.h"
#include "module/module_state.h"
#include "module_reset.h"
#include "sdvr_sdk.h"
#include "sdvr_sim.h"
#include "sim_journal.h"
#include "sim_reset.h"

namespace corvane_test {

// Whether line holds part.
inline bool Has(const std::string& line, const std::string& part) {
    return line.find(part) != std::string::npos;
}

// The SDK's own text for code, as log lines quote it.
inline std::string ErrorText(sdvr_err_t code) { return sdvr_get_error_text(code); }

struct BoardOptions {
    bool Watchdog = false;
    bool D1 = false;
    bool Mpeg4 = false;
    std::string Name;
    std::string FirmwareFile;
    const TiXmlElement* Entry = nullptr;

    BoardOptions& WithD1() {
        D1 = true;
        return *this;
    }
    BoardOptions& WithName(std::string name) {
        Name = std::move(name);
        return *this;
    }
    BoardOptions& WithFile(std::string file) {
        FirmwareFile = std::move(file);
        return *this;
    }
    BoardOptions& WithEntry(const TiXmlElement* entry) {
        Entry = entry;
        return *this;
    }
};

class SimBoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetModuleState();
        FreshSimulator();
        recorder.Install();
        EventCallback.store(&EventRecorder::Callback);
    }

    void TearDown() override {
        boards.clear();
        ResetModuleState();
        recorder.Uninstall();
        FreshSimulator();
    }

    // Loads the scenario (the inside of <SdvrSimulator>) and starts the SDK.
    void Start(const std::string& inner) {
        const std::string text = "<SdvrSimulator>" + inner + "</SdvrSimulator>";
        ASSERT_EQ(sdvr_sim_load_scenario_text(text.c_str()), SDVR_ERR_NONE)
            << sdvr_get_error_text(SDVR_ERR_SIM_SCENARIO);
        ASSERT_EQ(sdvr_sdk_init(), SDVR_ERR_NONE);
        sdvr_sim_journal_clear();
    }

    // Builds the board of SDK index index the way Open does: PCI record
    // first, then the constructor. The fixture owns it.
    CCorvaneBoard& Make(std::uint8_t index, const BoardOptions& options = {}) {
        PciAttributes pci{};
        EXPECT_EQ(sdvr_get_pci_attrib(index, &pci), SDVR_ERR_NONE);
        return Make(index, pci, options);
    }

    CCorvaneBoard& Make(std::uint8_t index, const PciAttributes& pci, const BoardOptions& options) {
        boards.push_back(std::make_unique<CCorvaneBoard>(index, options.Watchdog, options.D1,
                                                         options.Mpeg4, options.Name,
                                                         options.FirmwareFile, pci, options.Entry));
        return *boards.back();
    }

    static std::vector<std::string> Journal() { return corvane_test::SimJournal(); }

    // The journal lines of one call, in order.
    static std::vector<std::string> JournalOf(const std::string& call) {
        return corvane_test::SimJournalOf(call);
    }

    bool Logged(const std::string& text) const {
        for (const auto& t : recorder.LogTexts()) {
            if (t == text) return true;
        }
        return false;
    }

    EventRecorder recorder;
    std::vector<std::unique_ptr<CCorvaneBoard>> boards;
};

}  // namespace corvane_test

#endif  // CORVANE_TESTS_BOARD_SIM_BOARD_FIXTURE_H
