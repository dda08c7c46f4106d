// pt_datetime.h - date-time values of the pt layer.
//
// A pt::datetime is a signed 64-bit count of milliseconds since
// 0001-01-01 00:00:00 in the proleptic Gregorian calendar. Values from 0 up
// to (not including) 10000-01-01 are valid; every other value, notably
// pt::invalid_datetime (-1), stands for "not set".
//
// Unix seconds convert as (dt - UnixEpoch) / 1000.
#ifndef CORVANE_PT_DATETIME_H
#define CORVANE_PT_DATETIME_H

#include <atomic>
#include <cstdint>
#include <ctime>

#include "pt_string.h"

namespace pt {

using datetime = std::int64_t;

inline constexpr datetime invalid_datetime = -1;
inline constexpr datetime msecsmax = 86400000;  // milliseconds in a day
// 1970-01-01 00:00:00 as a datetime.
inline constexpr datetime UnixEpoch = 62135596800000;
// 10000-01-01 00:00:00, the first value past the valid range.
inline constexpr datetime datetime_max = 315537897600000;

// True for a set value: 0 <= dt < 10000-01-01.
constexpr bool isvalid(datetime dt) { return dt >= 0 && dt < datetime_max; }

namespace detail {
// Set while a test clock is installed (pt_clock.h).
extern std::atomic<bool> test_clock_in_use;
// now() through the installed clock, and local time.
datetime now_through_clock(bool utc);
}  // namespace detail

// Current time through the installed clock (pt_clock.h): UTC when utc is
// true, local time (UTC shifted by the zone's offset at that moment) when
// false. UTC on the real clock (every run but a test's) is read inline: it
// is taken for every encoded frame.
inline datetime now(bool utc = true) {
    if (utc && !detail::test_clock_in_use.load(std::memory_order_seq_cst)) {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        return UnixEpoch + static_cast<datetime>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    }
    return detail::now_through_clock(utc);
}

// Unix seconds to datetime.
constexpr datetime utodatetime(std::time_t t) {
    return UnixEpoch + static_cast<datetime>(t) * 1000;
}

// A span of hours, minutes, seconds and milliseconds, to be added to a
// datetime. Not range-checked: encodetime(0, 0, 0, 5000) is five seconds.
constexpr datetime encodetime(int hour, int min, int sec, int msec = 0) {
    return ((static_cast<datetime>(hour) * 60 + min) * 60 + sec) * 1000 + msec;
}

// Calendar date to datetime (midnight); invalid_datetime when the date does
// not exist or lies outside years 1 to 9999.
datetime encodedate(int year, int month, int day);

// Splits a valid datetime into its calendar date and time of day; returns
// false (outputs untouched) for an invalid one.
bool decodedate(datetime dt, int& year, int& month, int& day);
bool decodetime(datetime dt, int& hour, int& min, int& sec, int& msec);

// Broken-down time of a valid datetime for strftime (tm_isdst 0, no zone).
bool datetimetotm(datetime dt, std::tm& out);

// Formats a valid datetime with a strftime format in the process's locale
// ("%x", "%X", "%Y-%m-%d %H:%M:%S", ...). The value is taken as it stands:
// no zone conversion happens here. An invalid datetime gives the empty text.
string dttostring(datetime dt, const char* fmt);

}  // namespace pt

#endif  // CORVANE_PT_DATETIME_H
