// pt_clock.h - the clock seam of the pt layer.
//
// pt::now and pt::psleep go through the installed clock. Normally that is
// the real clock (system time, real sleep). Tests install a pt::test_clock
// with a pt::scoped_test_clock guard: then pt::now returns the test's time,
// and pt::psleep either advances that time (auto-advance mode) or waits
// until the test has advanced it far enough (manual mode), so that code
// with holds, tours, dwell times or a heartbeat runs deterministically and
// without real waiting.
//
// Thread rules: every operation may be called from any thread. The guard
// must outlive every thread that may call pt::now or pt::psleep while it is
// installed; its destructor wakes threads still sleeping on the test clock
// (they return at once) and waits until they have left it.
#ifndef CORVANE_PT_CLOCK_H
#define CORVANE_PT_CLOCK_H

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "pt_datetime.h"

namespace pt {

// Sleeps the calling thread for ms milliseconds on the installed clock.
void psleep(unsigned ms);

// The zone offset (local minus UTC, in milliseconds) at the UTC time dt, as
// the process's time zone gives it.
datetime local_offset(datetime utc);

class test_clock {
public:
    enum class mode {
        auto_advance,  // psleep(ms) adds ms to the time and returns
        manual,        // psleep(ms) waits until advance()/set() reach start + ms
    };

    explicit test_clock(datetime start_utc, mode m = mode::manual);
    ~test_clock();

    test_clock(const test_clock&) = delete;
    test_clock& operator=(const test_clock&) = delete;

    datetime get() const;
    void set(datetime utc);
    void advance(datetime ms);

    // Number of threads now waiting inside psleep (manual mode).
    int sleepers() const;
    // Waits until at least n threads sleep on this clock; gives up after the
    // real-time limit (a safety net for a broken test, not a timing rule)
    // and then returns false.
    bool wait_for_sleepers(int n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    // Used by pt::psleep.
    void sleep(unsigned ms);
    // Wakes every sleeper for good; later sleeps return at once.
    void release();

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    datetime now_;
    mode mode_;
    int sleepers_ = 0;
    bool released_ = false;
};

// Installs a test clock for its lifetime and restores the clock that was
// installed before (normally the real one).
class scoped_test_clock {
public:
    explicit scoped_test_clock(datetime start_utc, test_clock::mode m = test_clock::mode::manual);
    ~scoped_test_clock();

    scoped_test_clock(const scoped_test_clock&) = delete;
    scoped_test_clock& operator=(const scoped_test_clock&) = delete;

    test_clock& clock() { return clock_; }
    test_clock* operator->() { return &clock_; }

private:
    test_clock clock_;
    test_clock* previous_;
};

}  // namespace pt

#endif  // CORVANE_PT_CLOCK_H
