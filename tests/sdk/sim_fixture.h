// sim_fixture.h - SimTest, a fresh simulator for every test.
//
// A fresh simulator for every test: closed, default scenario, no faults,
// empty journal.
#ifndef CORVANE_TESTS_SDK_SIM_FIXTURE_H
#define CORVANE_TESTS_SDK_SIM_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "sdvr_sdk.h"
#include "sdvr_sim.h"
#include "sim_journal.h"
#include "sim_reset.h"

class SimTest : public ::testing::Test {
protected:
    void SetUp() override { Fresh(); }
    void TearDown() override {
        unsetenv("SDVR_SIM_CONFIG");
        unsetenv("SDVR_SIM_JOURNAL");
        Fresh();
    }

    static void Fresh() { corvane_test::FreshSimulator(); }

    static std::vector<std::string> Journal() { return corvane_test::SimJournal(); }

    // The journal lines of one call, in order.
    static std::vector<std::string> JournalOf(const std::string& call) {
        return corvane_test::SimJournalOf(call);
    }

    static std::string Field(uint32_t board, const char* name) {
        char value[256];
        sdvr_err_t code = sdvr_sim_get_field(board, name, value, sizeof value);
        EXPECT_EQ(code, SDVR_ERR_NONE) << name << ": " << sdvr_get_error_text(code);
        return code == SDVR_ERR_NONE ? value : "";
    }
};

#endif  // CORVANE_TESTS_SDK_SIM_FIXTURE_H
