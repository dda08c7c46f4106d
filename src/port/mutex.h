// mutex.h - Mutex, SharedMutex and their scoped holds: the module's locks,
// annotated so that the compiler checks the lock rules
// (port/thread_annotations.h).
//
// Mutex is a std::mutex and SharedMutex a std::shared_mutex (so that they
// also serve std::unique_lock and std::condition_variable) that Clang's
// analysis knows as locks. LeanMutex is the lock of the per-frame path (an
// input's Lock): one word, taken and let go inline. The module takes them
// through the scoped holds below, never with std::lock_guard (which the
// analysis does not see), so that every GUARDED_BY field and every REQUIRES
// function is checked.
#ifndef CORVANE_PORT_MUTEX_H
#define CORVANE_PORT_MUTEX_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>

#include "port/thread_annotations.h"

#if defined(__SANITIZE_THREAD__)
#define CORVANE_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CORVANE_TSAN 1
#endif
#endif
#if defined(CORVANE_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

class CAPABILITY("mutex") Mutex : public std::mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock() ACQUIRE() { std::mutex::lock(); }
    void Unlock() RELEASE() { std::mutex::unlock(); }
    // Tells the analysis that the calling thread holds this lock where the
    // hold is out of its sight (a std::unique_lock kept for a condition
    // variable). Checks nothing at run time.
    void AssertHeld() const ASSERT_CAPABILITY(this) {}
};

class CAPABILITY("mutex") SharedMutex : public std::shared_mutex {
public:
    SharedMutex() = default;
    SharedMutex(const SharedMutex&) = delete;
    SharedMutex& operator=(const SharedMutex&) = delete;

    void Lock() ACQUIRE() { std::shared_mutex::lock(); }
    void Unlock() RELEASE() { std::shared_mutex::unlock(); }
    void LockShared() ACQUIRE_SHARED() { std::shared_mutex::lock_shared(); }
    // True when the shared hold was taken (no writer held the lock).
    bool TryLockShared() TRY_ACQUIRE_SHARED(true) { return std::shared_mutex::try_lock_shared(); }
    void UnlockShared() RELEASE_SHARED() { std::shared_mutex::unlock_shared(); }
};

// A mutex of one 32-bit word for the locks that every encoded frame takes.
// Uncontended, Lock is one compare-and-swap and Unlock one exchange, both
// inline (a std::mutex costs two calls into the C library and its own
// bookkeeping besides); a contended Lock sleeps on a futex. Not recursive,
// no condition variables, no try-lock: a plain exclusive lock.
//
// The word: 0 free, 1 held, 2 held and a thread may sleep on it (Unlock
// then wakes one). ThreadSanitizer is told of every lock and unlock, so its
// checks see this lock as they see a std::mutex.
class CAPABILITY("mutex") LeanMutex {
public:
    LeanMutex() {
#if defined(CORVANE_TSAN)
        __tsan_mutex_create(this, __tsan_mutex_not_static);
#endif
    }
    ~LeanMutex() {
#if defined(CORVANE_TSAN)
        __tsan_mutex_destroy(this, __tsan_mutex_not_static);
#endif
    }
    LeanMutex(const LeanMutex&) = delete;
    LeanMutex& operator=(const LeanMutex&) = delete;

    void Lock() ACQUIRE() {
#if defined(CORVANE_TSAN)
        __tsan_mutex_pre_lock(this, 0);
#endif
        std::uint32_t expected = kFree;
        if (!word_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                           std::memory_order_relaxed))
            LockContended();
#if defined(CORVANE_TSAN)
        __tsan_mutex_post_lock(this, 0, 0);
#endif
    }
    void Unlock() RELEASE() {
#if defined(CORVANE_TSAN)
        __tsan_mutex_pre_unlock(this, 0);
#endif
        if (word_.exchange(kFree, std::memory_order_release) == kSleepers) WakeOne();
#if defined(CORVANE_TSAN)
        __tsan_mutex_post_unlock(this, 0);
#endif
    }
    // The names std::lock_guard and std::unique_lock call.
    void lock() ACQUIRE() { Lock(); }
    void unlock() RELEASE() { Unlock(); }
    void AssertHeld() const ASSERT_CAPABILITY(this) {}

private:
    static constexpr std::uint32_t kFree = 0;
    static constexpr std::uint32_t kHeld = 1;
    static constexpr std::uint32_t kSleepers = 2;

    // Out of line: marks the word as slept on and sleeps until it is free.
    void LockContended();
    void WakeOne();

    std::atomic<std::uint32_t> word_{kFree};
};

// Holds mu exclusively from construction to destruction; mu is a Mutex or
// a LeanMutex.
template <class M>
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(M& mu) ACQUIRE(mu) : mu_(mu) { mu_.Lock(); }
    ~MutexLock() RELEASE() { mu_.Unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    M& mu_;
};
MutexLock(Mutex&)->MutexLock<Mutex>;
MutexLock(LeanMutex&)->MutexLock<LeanMutex>;

// Holds a SharedMutex exclusively (a writer) from construction to
// destruction.
class SCOPED_CAPABILITY WriterLock {
public:
    explicit WriterLock(SharedMutex& mu) ACQUIRE(mu) : mu_(mu) { mu_.Lock(); }
    ~WriterLock() RELEASE() { mu_.Unlock(); }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

private:
    SharedMutex& mu_;
};

#endif  // CORVANE_PORT_MUTEX_H
