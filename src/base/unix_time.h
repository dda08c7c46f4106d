// unix_time.h - times as the core's records and the SDK count them: Unix
// seconds (UTC) and the millisecond part.
//
// The module reads the time only through pt::now, the clock seam of the pt
// layer: a test that installs a pt::test_clock pins every time the module
// reads (event times, frame times, the board clock set at bring-up).
#ifndef CORVANE_BASE_UNIX_TIME_H
#define CORVANE_BASE_UNIX_TIME_H

#include <cstdint>

#include "ptypes.h"

struct UnixTime {
    std::uint64_t seconds;
    std::uint16_t milliseconds;
};

// utc (a valid pt::datetime from 1970 on) split into Unix seconds and
// milliseconds.
constexpr UnixTime ToUnix(pt::datetime utc) {
    return {static_cast<std::uint64_t>((utc - pt::UnixEpoch) / 1000),
            static_cast<std::uint16_t>(utc % 1000)};
}

// The time now in Unix seconds, read through pt::now: what std::time(nullptr)
// gives on the real clock.
std::int64_t UnixSecondsNow();

#endif  // CORVANE_BASE_UNIX_TIME_H
