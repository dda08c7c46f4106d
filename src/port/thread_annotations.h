// thread_annotations.h - the lock rules of the module written as code:
// Clang's thread-safety attributes behind short macros. Every Clang build
// of the module (the fuzz preset) compiles with -Wthread-safety and
// -Wthread-safety-beta as errors: a field read or written without its lock,
// a function called without the lock it requires, or two locks taken
// against their declared order fail the build. Under GCC the macros are
// empty.
//
//   CAPABILITY(name)          the class is a lock (Mutex)
//   SCOPED_CAPABILITY         the class holds a lock for its lifetime (MutexLock)
//   GUARDED_BY(mu)            the field is read and written only with mu held
//   PT_GUARDED_BY(mu)         what the pointer points at is guarded by mu
//   REQUIRES(mu...)           the caller holds mu (exclusively) around the call
//   REQUIRES_SHARED(mu...)    the caller holds mu, at least shared
//   EXCLUDES(mu...)           the caller does not hold mu (the function takes it)
//   ACQUIRE / RELEASE         the function takes / lets go of the lock
//   ACQUIRE_SHARED / RELEASE_SHARED, the same for a shared hold
//   TRY_ACQUIRE_SHARED(ok)    the function takes a shared hold when it returns ok
//   ASSERT_CAPABILITY(mu)     the function checks at run time that mu is held
//   ACQUIRED_BEFORE(mu...)    this lock is taken before mu when both are held
//   ACQUIRED_AFTER(mu...)     this lock is taken after mu when both are held
//   NO_THREAD_SAFETY_ANALYSIS the function is not checked: only where the
//                             access is provably safe, with a line saying why
#ifndef CORVANE_PORT_THREAD_ANNOTATIONS_H
#define CORVANE_PORT_THREAD_ANNOTATIONS_H

#if defined(__clang__)
#define CORVANE_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define CORVANE_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(name)     CORVANE_THREAD_ANNOTATION(capability(name))
#define SCOPED_CAPABILITY    CORVANE_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x)        CORVANE_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x)     CORVANE_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) CORVANE_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...)  CORVANE_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define REQUIRES(...)        CORVANE_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) CORVANE_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define ACQUIRE(...)         CORVANE_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...)  CORVANE_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define TRY_ACQUIRE_SHARED(...) \
    CORVANE_THREAD_ANNOTATION(try_acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...)              CORVANE_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...)       CORVANE_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define EXCLUDES(...)             CORVANE_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x)      CORVANE_THREAD_ANNOTATION(assert_capability(x))
#define NO_THREAD_SAFETY_ANALYSIS CORVANE_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif  // CORVANE_PORT_THREAD_ANNOTATIONS_H
