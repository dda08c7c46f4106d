// utc_zone.h - the date tests run in UTC, whatever zone the machine is set
// to, by hand and under ctest alike; a test that needs another zone sets it
// and puts UTC back.
#ifndef CORVANE_TESTS_PT_UTC_ZONE_H
#define CORVANE_TESTS_PT_UTC_ZONE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

class UtcZone : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
};

inline ::testing::Environment* const TheUtcZone = ::testing::AddGlobalTestEnvironment(new UtcZone);

#endif  // CORVANE_TESTS_PT_UTC_ZONE_H
