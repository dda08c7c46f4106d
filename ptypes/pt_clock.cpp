#include "pt_clock.h"

#include <atomic>
#include <ctime>
#include <thread>

namespace pt {
namespace {

// Null means the real clock. Installed and removed only by scoped_test_clock,
// which keeps detail::test_clock_in_use equal to (g_installed != null).
std::atomic<test_clock*> g_installed{nullptr};

// The system's real-time clock, read directly (one vDSO call): this is read
// for every encoded frame.
datetime RealNowUtc() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return UnixEpoch + static_cast<datetime>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Every call of now/psleep through a test clock counts itself here, so that
// the guard does not destroy the clock under a caller.
std::atomic<int> g_users{0};

class ClockUse {
public:
    ClockUse() { g_users.fetch_add(1, std::memory_order_seq_cst); }
    ~ClockUse() { g_users.fetch_sub(1, std::memory_order_acq_rel); }
    ClockUse(const ClockUse&) = delete;
    ClockUse& operator=(const ClockUse&) = delete;
};

}  // namespace

namespace detail {
std::atomic<bool> test_clock_in_use{false};
}  // namespace detail

datetime local_offset(datetime utc) {
    const std::time_t t = static_cast<std::time_t>((utc - UnixEpoch) / 1000);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) return 0;
    return static_cast<datetime>(local.tm_gmtoff) * 1000;
}

datetime detail::now_through_clock(bool utc) {
    datetime t;
    if (g_installed.load(std::memory_order_seq_cst) == nullptr) {
        // No test clock (every run but a test's): the real clock, with no
        // count of users to keep.
        t = RealNowUtc();
    } else {
        // Counted before the clock is looked at again, so that a guard that
        // removes it meanwhile waits until this call has left it.
        ClockUse use;
        test_clock* c = g_installed.load(std::memory_order_seq_cst);
        t = c != nullptr ? c->get() : RealNowUtc();
    }
    return utc ? t : t + local_offset(t);
}

void psleep(unsigned ms) {
    {
        ClockUse use;
        test_clock* c = g_installed.load(std::memory_order_acquire);
        if (c != nullptr) {
            c->sleep(ms);
            return;
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

test_clock::test_clock(datetime start_utc, mode m) : now_(start_utc), mode_(m) {}

test_clock::~test_clock() { release(); }

datetime test_clock::get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
}

void test_clock::set(datetime utc) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        now_ = utc;
    }
    changed_.notify_all();
}

void test_clock::advance(datetime ms) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        now_ += ms;
    }
    changed_.notify_all();
}

int test_clock::sleepers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sleepers_;
}

bool test_clock::wait_for_sleepers(int n, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return sleepers_ >= n; });
}

void test_clock::sleep(unsigned ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (released_) return;
    const datetime until = now_ + ms;
    if (mode_ == mode::auto_advance) {
        if (until > now_) now_ = until;
        lock.unlock();
        changed_.notify_all();
        return;
    }
    ++sleepers_;
    changed_.notify_all();  // wait_for_sleepers listens on the same signal
    changed_.wait(lock, [&] { return released_ || now_ >= until; });
    --sleepers_;
    lock.unlock();
    changed_.notify_all();
}

void test_clock::release() {
    std::unique_lock<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return sleepers_ == 0; });
}

scoped_test_clock::scoped_test_clock(datetime start_utc, test_clock::mode m)
    : clock_(start_utc, m), previous_(g_installed.exchange(&clock_, std::memory_order_acq_rel)) {
    detail::test_clock_in_use.store(true, std::memory_order_seq_cst);
}

scoped_test_clock::~scoped_test_clock() {
    g_installed.store(previous_, std::memory_order_seq_cst);
    detail::test_clock_in_use.store(previous_ != nullptr, std::memory_order_seq_cst);
    clock_.release();
    // A thread may have loaded the pointer just before the store above and
    // not yet entered the clock; wait until every such call has left.
    while (g_users.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
}

}  // namespace pt
