#include "port/mutex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

long Futex(std::atomic<std::uint32_t>* word, int op, std::uint32_t value) {
    return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), op, value, nullptr, nullptr,
                   0);
}

}  // namespace

// The word is marked as slept on before every sleep, so that the Unlock that
// frees it wakes a sleeper; a thread that finds it free after marking it
// holds it (marked, which costs one spare wake at most).
void LeanMutex::LockContended() {
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
    while (word_.exchange(kSleepers, std::memory_order_acquire) != kFree)
        (void)Futex(&word_, FUTEX_WAIT_PRIVATE, kSleepers);
}

void LeanMutex::WakeOne() { (void)Futex(&word_, FUTEX_WAKE_PRIVATE, 1); }
