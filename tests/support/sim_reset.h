// sim_reset.h - the simulated SDK put back to how it starts: faults cleared,
// the SDK closed if a test left it open, the model, journal and call counts
// reset.
//
// Tests that drive the simulator in process share it within one test
// program, so each starts from this state. A failed close or reset is a
// fatal failure of the calling test.
#ifndef CORVANE_TESTS_SUPPORT_SIM_RESET_H
#define CORVANE_TESTS_SUPPORT_SIM_RESET_H

#include <gtest/gtest.h>

#include "sdvr_sdk.h"
#include "sdvr_sim.h"

namespace corvane_test {

inline void FreshSimulator() {
    sdvr_sim_clear_faults();
    if (sdvr_sim_reset() == SDVR_ERR_SIM_SDK_OPEN) {
        ASSERT_EQ(sdvr_sdk_close(), SDVR_ERR_NONE);
        ASSERT_EQ(sdvr_sim_reset(), SDVR_ERR_NONE);
    }
}

}  // namespace corvane_test

#endif  // CORVANE_TESTS_SUPPORT_SIM_RESET_H
