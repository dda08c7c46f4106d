// mutex.h - Mutex, SharedMutex and their scoped holds: the module's locks,
// annotated so that the compiler checks the lock rules
// (port/thread_annotations.h).
//
// Mutex is a std::mutex and SharedMutex a std::shared_mutex (so that they
// also serve std::unique_lock and std::condition_variable) that Clang's
// analysis knows as locks. The module takes them through the scoped holds
// below, never with std::lock_guard (which the analysis does not see), so
// that every GUARDED_BY field and every REQUIRES function is checked.
#ifndef CORVANE_PORT_MUTEX_H
#define CORVANE_PORT_MUTEX_H

#include <mutex>
#include <shared_mutex>

#include "port/thread_annotations.h"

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

// Holds mu exclusively from construction to destruction.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mu) ACQUIRE(mu) : mu_(mu) { mu_.Lock(); }
    ~MutexLock() RELEASE() { mu_.Unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& mu_;
};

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
