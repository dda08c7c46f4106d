// pt::datetime conversions and formatting, in UTC unless a test sets its
// own zone (utc_zone.h).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "ptypes.h"
#include "utc_zone.h"

namespace {

// Checks pt::datetime as a count of milliseconds from 1 January of year 1, with the Unix epoch at
// 62135596800000. Two tables drive the parameterized tests, one for calendar dates and one for
// format strings, both keyed by Unix seconds. The remaining tests cover impossible dates, range
// limits, time spans, the real clock and the zone offset. The zone is process-wide state, so the
// test that changes it restores UTC before it ends.
struct KnownDate {
    int year, month, day;
    long long unix_seconds;
};

class KnownDateTest : public ::testing::TestWithParam<KnownDate> {};

TEST_P(KnownDateTest, CalendarDateAndUnixSecondsAgree) {
    const KnownDate& k = GetParam();
    const pt::datetime dt = pt::encodedate(k.year, k.month, k.day);
    ASSERT_TRUE(pt::isvalid(dt));
    EXPECT_EQ(dt, pt::utodatetime(static_cast<std::time_t>(k.unix_seconds)));
    // Repeats the conversion by hand, independent of utodatetime: 1 January of year 1 is 0, which
    // gives -62135596800, and the epoch gives 0.
    EXPECT_EQ((dt - 62135596800000) / 1000, k.unix_seconds);
    int y = 0, m = 0, d = 0;
    // The last millisecond of the day, 86399999 after midnight, must still decode to the same
    // date.
    ASSERT_TRUE(pt::decodedate(dt + pt::encodetime(23, 59, 59, 999), y, m, d));
    EXPECT_EQ(y, k.year);
    EXPECT_EQ(m, k.month);
    EXPECT_EQ(d, k.day);
}

// Rows cover both ends of the year range, the days on either side of the epoch, the day after a
// leap February in 1600, and 29 February in 2000 and 2024.
INSTANTIATE_TEST_SUITE_P(
    Dates, KnownDateTest,
    ::testing::Values(KnownDate{1, 1, 1, -62135596800}, KnownDate{1600, 3, 1, -11670912000},
                      KnownDate{1969, 12, 31, -86400}, KnownDate{1970, 1, 1, 0},
                      KnownDate{2000, 2, 29, 951782400}, KnownDate{2024, 2, 29, 1709164800},
                      KnownDate{9999, 12, 31, 253402214400}));

TEST(DatetimeTest, OriginAndEpochHaveTheirFixedValues) {
    EXPECT_EQ(pt::encodedate(1, 1, 1), 0);
    EXPECT_EQ(pt::utodatetime(0), 62135596800000);
    EXPECT_EQ(pt::UnixEpoch, 62135596800000);
}

TEST(DatetimeTest, DatesThatDoNotExistAreInvalid) {
    // 1900 and 2100 divide by 100 but not by 400, so they have no 29 February. Years 0 and 10000
    // lie just outside the range 1 to 9999.
    const int bad[][3] = {{1900, 2, 29}, {2100, 2, 29}, {2023, 2, 29}, {2024, 4, 31}, {2024, 13, 1},
                          {2024, 0, 1},  {2024, 1, 0},  {0, 12, 31},   {10000, 1, 1}};
    for (const auto& b : bad)
        EXPECT_EQ(pt::encodedate(b[0], b[1], b[2]), pt::invalid_datetime)
            << b[0] << "-" << b[1] << "-" << b[2];
}

TEST(DatetimeTest, ValidityBoundaries) {
    EXPECT_FALSE(pt::isvalid(pt::invalid_datetime));
    EXPECT_FALSE(pt::isvalid(-86400000));
    EXPECT_TRUE(pt::isvalid(0));
    // datetime_max is an exclusive limit: the value one below it is the last valid one.
    EXPECT_TRUE(pt::isvalid(pt::datetime_max - 1));
    EXPECT_FALSE(pt::isvalid(pt::datetime_max));
    // The preset 7 shows whether a failed decode writes to its output.
    int y = 7, m = 7, d = 7;
    EXPECT_FALSE(pt::decodedate(-1, y, m, d));
    EXPECT_EQ(y, 7);
}

TEST(DatetimeTest, EncodetimeIsALinearSpan) {
    EXPECT_EQ(pt::encodetime(0, 0, 0, 250), 250);
    EXPECT_EQ(pt::encodetime(0, 0, 0, 5000), 5000);  // not limited to one second
    // 1 * 3600000 + 2 * 60000 + 3 * 1000 + 4 = 3723004.
    EXPECT_EQ(pt::encodetime(1, 2, 3, 4), 3723004);
    EXPECT_EQ(pt::encodetime(0, 0, 0, -40), -40);
    int h = 0, mi = 0, s = 0, ms = 0;
    // The epoch falls on midnight, so the added span comes back unchanged as the time of day.
    ASSERT_TRUE(pt::decodetime(pt::utodatetime(0) + pt::encodetime(1, 2, 3, 4), h, mi, s, ms));
    EXPECT_EQ(h, 1);
    EXPECT_EQ(mi, 2);
    EXPECT_EQ(s, 3);
    EXPECT_EQ(ms, 4);
}

struct FormatCase {
    long long unix_seconds;
    const char* format;
    const char* expected;
};

class FormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTest, FormatsInTheCLocale) {
    const FormatCase& c = GetParam();
    EXPECT_EQ(pt::dttostring(pt::utodatetime(static_cast<std::time_t>(c.unix_seconds)), c.format),
              c.expected);
}

// 13 February is day 31 + 13 = 44, hence 044. Adding 86399 reaches the last second of the leap
// day, and -62135596800 is datetime 0, which is a valid value and not an empty one.
INSTANTIATE_TEST_SUITE_P(
    Formats, FormatTest,
    ::testing::Values(FormatCase{1234567890, "%Y-%m-%d %H:%M:%S", "2009-02-13 23:31:30"},
                      FormatCase{1234567890, "%X", "23:31:30"},
                      FormatCase{1234567890, "%x", "02/13/09"},
                      FormatCase{1234567890, "%A %j", "Friday 044"},
                      FormatCase{951782400, "%a %d %b", "Tue 29 Feb"},
                      FormatCase{1709164800 + 86399, "%x %X", "02/29/24 23:59:59"},
                      FormatCase{-62135596800, "%A %d/%m", "Monday 01/01"},
                      FormatCase{0, "literal only", "literal only"}));

TEST(DatetimeTest, InvalidValueOrEmptyFormatGivesEmptyText) {
    EXPECT_EQ(pt::dttostring(pt::invalid_datetime, "%X"), "");
    EXPECT_EQ(pt::dttostring(pt::utodatetime(0), ""), "");
    // A null format counts as an empty one.
    EXPECT_EQ(pt::dttostring(pt::utodatetime(0), nullptr), "");
}

TEST(DatetimeTest, LongResultsAreNotCut) {
    std::string fmt;
    for (int i = 0; i < 100; ++i) fmt += "%Y-%m-%d ";
    const std::string text = pt::dttostring(pt::utodatetime(0), fmt.c_str());
    // Each 9-character piece of the format grows to 11 characters, so the text, 1100 long,
    // outgrows its 900-character format.
    EXPECT_EQ(text.size(), 100u * 11u);
    EXPECT_EQ(text.substr(0, 11), "1970-01-01 ");
}

// The system clock read as pt::now reads it: std::time follows the kernel's
// tick and may still show the old second just after it turned.
TEST(DatetimeTest, RealNowMatchesTheSystemClock) {
    const std::time_t before =
        std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    const pt::datetime dt = pt::now(true);
    const std::time_t after =
        std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    // The division drops the milliseconds, so the value can be held between two whole-second
    // readings taken around it.
    const long long secs = (dt - pt::UnixEpoch) / 1000;
    EXPECT_GE(secs, static_cast<long long>(before));
    EXPECT_LE(secs, static_cast<long long>(after));
}

TEST(DatetimeTest, LocalTimeAddsTheZoneOffset) {
    ::setenv("TZ", "XYZ-3", 1);  // three hours east of UTC, no summer time
    ::tzset();
    EXPECT_EQ(pt::local_offset(pt::utodatetime(1234567890)), 3 * 3600000);
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The same instant now gives another offset, so an offset remembered from the first call would
    // fail here.
    EXPECT_EQ(pt::local_offset(pt::utodatetime(1234567890)), 0);
}

}  // namespace
