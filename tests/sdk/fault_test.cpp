// Fault injection: a named call fails with the chosen code for a board or
// all, a number of times or from a given call on.
#include "sim_fixture.h"

namespace {

// Runs each test on an initialised SDK with the default two boards. The init happens before any
// fault is armed, so it never uses up a fault's count.
class FaultTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        ASSERT_EQ(sdvr_sdk_init(), SDVR_ERR_NONE);
    }
    // Makes exactly one SDK call, so that one use of this helper is one step in a fault's count.
    // The record itself is thrown away.
    static sdvr_err_t Pci(uint32_t board) {
        PciAttributes pci{};
        return sdvr_get_pci_attrib(board, &pci);
    }
    // The results of n calls on a board.
    static std::vector<sdvr_err_t> PciResults(uint32_t board, int n) {
        std::vector<sdvr_err_t> results;
        // A failure does not end the loop, so position i in the result is always call i + 1.
        for (int i = 0; i < n; ++i) results.push_back(Pci(board));
        return results;
    }
};

// Short names keep the expected sequences below readable as a pattern of failures and successes.
constexpr sdvr_err_t T = SDVR_ERR_TIMEOUT;
constexpr sdvr_err_t OK = SDVR_ERR_NONE;

TEST_F(FaultTest, FailsTheGivenNumberOfTimes) {
    // The last argument is how many calls fail. With 2, calls 1 and 2 time out and calls 3 and 4
    // succeed.
    ASSERT_EQ(sdvr_sim_fail_call("sdvr_get_pci_attrib", SDVR_SIM_ANY_BOARD, T, 2), OK);
    EXPECT_EQ(PciResults(0, 4), (std::vector<sdvr_err_t>{T, T, OK, OK}));
}

TEST_F(FaultTest, FailsFromTheKthCallOn) {
    // The last argument is the first call to fail, counted from 1, and there is no end: calls 1
    // and 2 pass, and 3, 4 and 5 fail.
    ASSERT_EQ(sdvr_sim_fail_from("sdvr_get_pci_attrib", SDVR_SIM_ANY_BOARD, T, 3), OK);
    EXPECT_EQ(PciResults(0, 5), (std::vector<sdvr_err_t>{OK, OK, T, T, T}));
}

TEST_F(FaultTest, WindowOfCalls) {
    // The last two fields are the first failing call and the number of failures. From 2 for 2
    // times covers calls 2 and 3, so call 4 succeeds again. The code 77 comes back exactly as
    // given.
    sdvr_sim_fault_t fault{"sdvr_get_pci_attrib", SDVR_SIM_ANY_BOARD, 77, 2, 2};
    ASSERT_EQ(sdvr_sim_add_fault(&fault), OK);
    EXPECT_EQ(PciResults(1, 5), (std::vector<sdvr_err_t>{OK, 77, 77, OK, OK}));
}

TEST_F(FaultTest, PerBoardLeavesTheOtherBoardAlone) {
    // A count of 0 means without limit, not never: both calls on board 1 fail.
    ASSERT_EQ(sdvr_sim_fail_call("sdvr_get_pci_attrib", 1, T, 0), OK);
    EXPECT_EQ(PciResults(0, 2), (std::vector<sdvr_err_t>{OK, OK}));
    EXPECT_EQ(PciResults(1, 2), (std::vector<sdvr_err_t>{T, T}));
    // Other calls on board 1 are untouched.
    BoardConfiguration config{};
    EXPECT_EQ(sdvr_get_board_config(1, &config), OK);
}

TEST_F(FaultTest, PerBoardCountsOnlyThatBoardsCalls) {
    ASSERT_EQ(sdvr_sim_fail_from("sdvr_get_pci_attrib", 1, T, 2), OK);
    EXPECT_EQ(Pci(0), OK);
    // This is the second call overall but the first on board 1. A count shared between boards
    // would already fail here.
    EXPECT_EQ(Pci(1), OK);
    EXPECT_EQ(Pci(0), OK);
    EXPECT_EQ(Pci(1), T);
}

TEST_F(FaultTest, WildcardFailsEveryCall) {
    // The wildcard matches any call name, but the board still narrows it: the same query on board
    // 1 succeeds below.
    ASSERT_EQ(sdvr_sim_fail_call("*", 0, SDVR_ERR_BUSY, 0), OK);
    BoardConfiguration config{};
    uint32_t mask = 0;
    EXPECT_EQ(sdvr_get_board_config(0, &config), SDVR_ERR_BUSY);
    EXPECT_EQ(sdvr_get_supported_vstd(0, &mask), SDVR_ERR_BUSY);
    EXPECT_EQ(sdvr_get_supported_vstd(1, &mask), OK);
    // A failed call leaves the caller's record as it was.
    config.num_cameras = 99;
    EXPECT_EQ(sdvr_get_board_config(0, &config), SDVR_ERR_BUSY);
    EXPECT_EQ(config.num_cameras, 99u);
}

TEST_F(FaultTest, ClearEndsEveryFault) {
    ASSERT_EQ(sdvr_sim_fail_call("sdvr_get_pci_attrib", SDVR_SIM_ANY_BOARD, T, 0), OK);
    EXPECT_EQ(Pci(0), T);
    // The fault was armed without limit, so only the clearing can explain that the next call
    // succeeds.
    sdvr_sim_clear_faults();
    EXPECT_EQ(Pci(0), OK);
}

TEST_F(FaultTest, MisuseIsReportedBeforeAFault) {
    // The fault is good for one failure only. If either rejected call below used it up, the last
    // call would succeed instead of timing out.
    ASSERT_EQ(sdvr_sim_fail_call("sdvr_get_pci_attrib", SDVR_SIM_ANY_BOARD, T, 1), OK);
    EXPECT_EQ(sdvr_get_pci_attrib(0, nullptr), SDVR_ERR_INVALID_ARG);
    // Only boards 0 and 1 exist, so the index is refused before the fault is looked at.
    EXPECT_EQ(Pci(5), SDVR_ERR_INVALID_BOARD);
    // The fault is still there for the first valid call.
    EXPECT_EQ(Pci(0), T);
}

TEST_F(FaultTest, ValueCallsAnswerTheirCannotAnswerValue) {
    ASSERT_EQ(sdvr_sim_fail_call("sdvr_get_board_count", SDVR_SIM_ANY_BOARD, T, 1), OK);
    ASSERT_EQ(sdvr_sim_fail_call("sutil_vres_width", SDVR_SIM_ANY_BOARD, T, 1), OK);
    // These calls return a value and have no room for an error code, so an injected failure shows
    // as 0. The code itself can be read only from the journal.
    EXPECT_EQ(sdvr_get_board_count(), 0u);
    EXPECT_EQ(sdvr_get_board_count(), 2u);
    EXPECT_EQ(sutil_vres_width(SDVR_VSTD_4CIF_PAL, 1), 0u);
    EXPECT_EQ(sutil_vres_width(SDVR_VSTD_4CIF_PAL, 1), 704u);
    // The size is asserted first because the next check indexes the first line, which belongs to
    // the failed call.
    ASSERT_EQ(JournalOf("sdvr_get_board_count").size(), 2u);
    EXPECT_NE(JournalOf("sdvr_get_board_count")[0].find(
                  "= 10 \"the board did not answer in time\""),
              std::string::npos);
}

TEST_F(FaultTest, ControlRejectsBadRules) {
    EXPECT_EQ(sdvr_sim_fail_call("sdvr_no_such_call", SDVR_SIM_ANY_BOARD, T, 1),
              SDVR_ERR_SIM_UNKNOWN_CALL);
    // A fault that injects success is refused, since it could not be told from no fault at all.
    EXPECT_EQ(sdvr_sim_fail_call("sdvr_get_pci_attrib", SDVR_SIM_ANY_BOARD, OK, 1),
              SDVR_ERR_INVALID_ARG);
    // The board must be a real index or SDVR_SIM_ANY_BOARD; other negative values are refused.
    EXPECT_EQ(sdvr_sim_fail_call("sdvr_get_pci_attrib", -2, T, 1), SDVR_ERR_INVALID_ARG);
    EXPECT_EQ(sdvr_sim_add_fault(nullptr), SDVR_ERR_INVALID_ARG);
}

using FaultLifecycleTest = SimTest;

TEST_F(FaultLifecycleTest, InitCanBeMadeToFail) {
    // Faults can be armed before the SDK is initialised, which is the only way to hit the first
    // init.
    ASSERT_EQ(sdvr_sim_fail_call("sdvr_sdk_init", SDVR_SIM_ANY_BOARD, SDVR_ERR_FIRMWARE, 1), OK);
    EXPECT_EQ(sdvr_sdk_init(), SDVR_ERR_FIRMWARE);
    EXPECT_EQ(sdvr_get_board_count(), 0u);
    // The failed init left the SDK closed: the board count was 0, and this retry succeeds instead
    // of answering SDVR_ERR_SDK_ALREADY_INIT.
    EXPECT_EQ(sdvr_sdk_init(), OK);
}

TEST_F(FaultLifecycleTest, ScenarioFaultsAreArmedAtEveryInit) {
    // The first fault is limited to board 1 and one failure. The second names no board and starts
    // at the second call. The code may be a symbolic name or a number.
    ASSERT_EQ(sdvr_sim_load_scenario_text(
                  "<SdvrSimulator><Board/><Board/>"
                  "<Fault call='sdvr_get_pci_attrib' board='1' code='SDVR_ERR_TIMEOUT' times='1'/>"
                  "<Fault call='sdvr_get_board_config' code='0x55' from_call='2'/>"
                  "</SdvrSimulator>"),
              OK);
    // The second run must match the first. If the counts carried on across the close, the single
    // timeout would already be spent and board 1 would answer at once.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(sdvr_sdk_init(), OK);
        PciAttributes pci{};
        EXPECT_EQ(sdvr_get_pci_attrib(0, &pci), OK);
        EXPECT_EQ(sdvr_get_pci_attrib(1, &pci), T);
        EXPECT_EQ(sdvr_get_pci_attrib(1, &pci), OK);
        BoardConfiguration config{};
        EXPECT_EQ(sdvr_get_board_config(0, &config), OK);
        EXPECT_EQ(sdvr_get_board_config(0, &config), 0x55);
        ASSERT_EQ(sdvr_sdk_close(), OK);
    }
}

// SQLite-style sweep: fail the kth SDK call of a bring-up sequence for k =
// 1, 2, ... until no fault fires; every step's failure is seen exactly once.
TEST_F(FaultLifecycleTest, SweepReachesEveryCallOfASequence) {
    // Every step runs even when an earlier one fails, so each pass makes the same four calls and
    // the index in the result gives the call's position.
    auto bring_up = [] {
        std::vector<sdvr_err_t> results;
        PciAttributes pci{};
        BoardConfiguration config{};
        FirmwareVersionEx version{};
        uint32_t mask = 0;
        results.push_back(sdvr_get_pci_attrib(0, &pci));
        results.push_back(sdvr_get_supported_vstd(0, &mask));
        results.push_back(sdvr_get_board_config(0, &config));
        results.push_back(sdvr_get_firmware_version_ex(0, &version));
        return results;
    };
    ASSERT_EQ(sdvr_sdk_init(), OK);
    for (uint32_t k = 1;; ++k) {
        // The previous fault is removed first, and the new one counts from the moment it is added.
        // Without that, k would not line up with the position in this pass.
        sdvr_sim_clear_faults();
        sdvr_sim_fault_t fault{"*", SDVR_SIM_ANY_BOARD, SDVR_ERR_FAILURE, k, 1};
        ASSERT_EQ(sdvr_sim_add_fault(&fault), OK);
        std::vector<sdvr_err_t> results = bring_up();
        size_t failed = 0;
        for (size_t i = 0; i < results.size(); ++i) {
            if (results[i] != OK) {
                // For k = 3 only the third result, index 2, may differ from success.
                EXPECT_EQ(i + 1, k);
                ++failed;
            }
        }
        // With four calls the sweep ends at k = 5, the first pass in which the fault lies beyond
        // the sequence and nothing may fail.
        if (k > results.size()) {
            EXPECT_EQ(failed, 0u);
            break;
        }
        EXPECT_EQ(failed, 1u) << "k=" << k;
    }
}

}  // namespace
