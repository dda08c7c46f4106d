// file_name_registry.cpp - the registry of file names in use.
//
// A waiter sleeps on a condition variable until a release, instead of
// polling under the mutex: a long save of one file then costs the threads
// waiting for it no processor time.
#include "xml/file_name_registry.h"

#include <condition_variable>
#include <mutex>
#include <set>

#include "port/mutex.h"

namespace {

struct FileNameRegistry {
    ::Mutex Mutex;
    std::condition_variable Released;  // notified on every release
    std::set<std::string> Names GUARDED_BY(Mutex);
    std::size_t Waiters GUARDED_BY(Mutex) = 0;
};

// Made on first use (thread-safe), so that no other static object's
// initialisation can meet it half made.
FileNameRegistry& Registry() {
    static FileNameRegistry registry;
    return registry;
}

}  // namespace

std::string AcquireFileName(const std::string& name) {
    std::string copy = name;
    FileNameRegistry& registry = Registry();
    std::unique_lock<std::mutex> lock(registry.Mutex);
    registry.Mutex.AssertHeld();  // held by lock, which the wait needs
    if (registry.Names.count(copy) != 0) {
        ++registry.Waiters;
        // The wait calls the predicate with the lock held.
        registry.Released.wait(lock, [&]() REQUIRES(registry.Mutex) {
            return registry.Names.count(copy) == 0;
        });
        --registry.Waiters;
    }
    registry.Names.insert(copy);
    return copy;
}

void ReleaseFileName(const std::string& name) {
    FileNameRegistry& registry = Registry();
    {
        MutexLock lock(registry.Mutex);
        if (registry.Names.erase(name) == 0) return;
    }
    // Waiters for other names wake, find theirs still held and sleep again.
    registry.Released.notify_all();
}

bool IsFileNameHeldForTest(const std::string& name) {
    FileNameRegistry& registry = Registry();
    MutexLock lock(registry.Mutex);
    return registry.Names.count(name) != 0;
}

std::size_t FileNameWaiterCountForTest() {
    FileNameRegistry& registry = Registry();
    MutexLock lock(registry.Mutex);
    return registry.Waiters;
}
