#include "module/stream_gate.h"

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "base/lock_order.h"
#include "module/board_access.h"
#include "module/module_state.h"
#include "port/mutex.h"

namespace {

// An SDK board index has 8 bits: one slot per possible index, each on a
// cache line of its own, so that the stream threads of different boards
// never share one.
constexpr std::size_t kSlots = 256;
struct alignas(64) InFlight {
    std::atomic<std::uint32_t> count{0};
};
std::array<InFlight, kSlots> g_inFlight;

// Set while a writer changes BoardList.
std::atomic<bool> g_shut{false};
// Writers one at a time, so that each shuts and opens the gate once. Taken
// before the BoardList lock (base/lock_order.h).
Mutex g_writers;

// How long a pass pauses before it tries a shut gate again.
constexpr auto kRetry = std::chrono::microseconds(200);

}  // namespace

// Not checked by the compiler: BoardList is read without its lock, kept
// steady by the count (or, nested, by the lock this thread already holds),
// which the analysis cannot see.
StreamBoardPass::StreamBoardPass(std::uint32_t boardIndex) NO_THREAD_SAFETY_ANALYSIS {
    if (boardIndex >= kSlots) return;  // beyond any list
    std::atomic<std::uint32_t>& count = g_inFlight[boardIndex].count;
    for (;;) {
        // Counted first, then the gate looked at: a writer that shuts the
        // gate after this load sees the count and waits for it.
        count.fetch_add(1, std::memory_order_seq_cst);
        if (!g_shut.load(std::memory_order_seq_cst)) {
            counted_ = boardIndex;
            break;
        }
        count.fetch_sub(1, std::memory_order_release);
        if (ClosingFlag.load(std::memory_order_acquire)) return;
        if (HoldsBoardListReadLock()) break;  // the lock keeps the list steady
        std::this_thread::sleep_for(kRetry);
    }
    if (ClosingFlag.load(std::memory_order_acquire)) return;
    if (boardIndex < static_cast<std::uint32_t>(BoardList.get_count()))
        board_ = BoardList[static_cast<int>(boardIndex)];
}

StreamBoardPass::~StreamBoardPass() {
    if (counted_ != NotCounted) g_inFlight[counted_].count.fetch_sub(1, std::memory_order_release);
}

// The writers' lock is held from the constructor to the destructor, which the
// analysis cannot follow across the two.
StreamGateShut::StreamGateShut() NO_THREAD_SAFETY_ANALYSIS {
    g_writers.Lock();
    g_shut.store(true, std::memory_order_seq_cst);
    for (const InFlight& slot : g_inFlight)
        while (slot.count.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
}

StreamGateShut::~StreamGateShut() NO_THREAD_SAFETY_ANALYSIS {
    g_shut.store(false, std::memory_order_seq_cst);
    g_writers.Unlock();
}
