// board_clock.h - BoardClock, the simulated board clock and the host clock.
//
// The board clock of the simulated boards and the host clock it is measured
// against.
//
// A board keeps its clock as an offset from the host clock plus a drift: the
// board clock gains drift_ppm millionths of a second for every second of host
// time (a negative drift loses time). sdvr_set_date_time sets the clock to a
// whole second that ticks with the host's seconds, so a board clock that was
// just set reads the host's seconds plus the difference asked for until the
// drift has carried it a whole second further.
//
// The host clock is the system clock, unless a test has fixed it with
// sdvr_sim_set_host_time: then it stands still at that second until it is set
// again, so that a test on a controlled clock sees board readings that do not
// depend on when it runs.
//
// Thread rules: the host time is an atomic and may be read and set from any
// thread; BoardClock is part of the model and is used under the simulator
// lock.
#ifndef SDVR_SIM_MODEL_BOARD_CLOCK_H
#define SDVR_SIM_MODEL_BOARD_CLOCK_H

#include <cstdint>
#include <string>

namespace sdvr_sim {

// The host clock in milliseconds since 1970-01-01 UTC.
int64_t HostNowMs();
// Fixes the host clock at unix_seconds; 0 returns to the system clock.
void SetHostTime(int64_t unix_seconds);

// 9999-12-31 23:59:59 UTC: the last second a board or host clock holds.
constexpr int64_t kLastClockSecond = 253402300799;

// Largest drift a board clock may have, in millionths: from a clock that
// stands still (-1000000) to one that runs twice as fast (+1000000).
constexpr int64_t kMaxClockDriftPpm = 1000000;

struct BoardClock {
    int64_t offset_ms = 0;  // board minus host at anchor_ms
    int64_t anchor_ms = 0;  // host time of the last set or drift change
    int32_t drift_ppm = 0;  // millionths gained per second of host time

    // Board minus host, in milliseconds, at host time host_ms.
    int64_t OffsetAt(int64_t host_ms) const;
    // The board's reading in Unix seconds at host time host_ms.
    int64_t Seconds(int64_t host_ms) const;
    // What sdvr_set_date_time does: from host_ms on the board reads
    // unix_seconds, ticking with the host's seconds.
    void Set(int64_t unix_seconds, int64_t host_ms);
    // Board minus host in whole seconds as a reader sees it at host_ms.
    int64_t OffsetSeconds(int64_t host_ms) const;
    // Sets the difference to whole seconds from host_ms on.
    void SetOffsetSeconds(int64_t seconds, int64_t host_ms);
    // Changes the drift from host_ms on; the time gained so far is kept.
    void SetDrift(int32_t ppm, int64_t host_ms);
};

}  // namespace sdvr_sim

#endif  // SDVR_SIM_MODEL_BOARD_CLOCK_H
