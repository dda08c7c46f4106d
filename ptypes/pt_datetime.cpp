/*
 * Converts between datetime milliseconds and calendar fields, and formats them as text. Encoding
 * turns a date into a day number and multiplies it by msecsmax; decoding divides the day number
 * back out and reads the time of day from the remainder. datetimetotm joins both halves into a
 * std::tm, which dttostring hands to strftime. Bad input comes back as invalid_datetime, false or
 * an empty string.
 */
#include "pt_datetime.h"

#include <vector>

namespace pt {
namespace {

constexpr bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

constexpr int DaysInMonth(int y, int m) {
    constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Days from 0001-01-01 to y-m-d (proleptic Gregorian; H. Hinnant's
// days_from_civil, shifted to the year-1 origin).
constexpr std::int64_t DaysFromCivil(int y, int m, int d) {
    // January and February count as months 10 and 11 of the previous year, so a leap day is the
    // last day of its year and shifts no later month.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // era * 146097 + doe counts from 0000-03-01; 0001-01-01 is day 306.
    return era * 146097 + doe - 306;
}

struct Civil {
    int year, month, day;
};

// Inverse of DaysFromCivil. Day 0 gives z = 306, doy 306 and mp 10, which becomes 1 January of
// year 0 + 1.
constexpr Civil CivilFromDays(std::int64_t days) {
    const std::int64_t z = days + 306;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // The corrections take out leap days so that dividing by 365 works. On an era's last day,
    // 146096 - 100 + 4 - 1 = 145999 gives year 399; without the last term it would give 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int y = static_cast<int>(yoe + era * 400 + (m <= 2));
    return {y, m, d};
}

static_assert(DaysFromCivil(1, 1, 1) == 0);
static_assert(DaysFromCivil(1970, 1, 1) * msecsmax == UnixEpoch);
static_assert(DaysFromCivil(10000, 1, 1) * msecsmax == datetime_max);

}  // namespace

datetime encodedate(int year, int month, int day) {
    // The month must be checked before DaysInMonth uses it as an array index.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month))
        return invalid_datetime;
    return DaysFromCivil(year, month, day) * msecsmax;
}

bool decodedate(datetime dt, int& year, int& month, int& day) {
    if (!isvalid(dt)) return false;
    const Civil c = CivilFromDays(dt / msecsmax);
    year = c.year;
    month = c.month;
    day = c.day;
    return true;
}

bool decodetime(datetime dt, int& hour, int& min, int& sec, int& msec) {
    if (!isvalid(dt)) return false;
    const datetime t = dt % msecsmax;
    hour = static_cast<int>(t / 3600000);
    min = static_cast<int>(t / 60000 % 60);
    sec = static_cast<int>(t / 1000 % 60);
    msec = static_cast<int>(t % 1000);
    return true;
}

bool datetimetotm(datetime dt, std::tm& out) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    if (!decodedate(dt, y, mo, d) || !decodetime(dt, h, mi, s, ms)) return false;
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    const std::int64_t days = dt / msecsmax;
    t.tm_wday = static_cast<int>((days + 1) % 7);  // 0001-01-01 was a Monday
    t.tm_yday = static_cast<int>(days - DaysFromCivil(y, 1, 1));
    t.tm_isdst = 0;
    out = t;
    return true;
}

string dttostring(datetime dt, const char* fmt) {
    std::tm t{};
    if (fmt == nullptr || *fmt == '\0' || !datetimetotm(dt, t)) return string();
    // strftime returns 0 both for "no room" and for an empty result; grow the
    // buffer a few times before taking the result as empty.
    std::vector<char> buf(128);
    // Tries buffers of 128 up to 131072 bytes. A longer result comes back empty, and a truly empty
    // one costs all six tries.
    for (int attempt = 0; attempt < 6; ++attempt) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        // The format is the caller's by design, as with strftime itself.
        const std::size_t n = std::strftime(buf.data(), buf.size(), fmt, &t);
#pragma GCC diagnostic pop
        if (n > 0) return string(buf.data(), n);
        buf.resize(buf.size() * 4);
    }
    return string();
}

}  // namespace pt
