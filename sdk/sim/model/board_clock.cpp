#include "model/board_clock.h"

#include <atomic>
#include <chrono>

namespace sdvr_sim {
namespace {

std::atomic<int64_t> g_fixed_host_seconds{0};

// Rounds toward minus infinity, so that a time before 1970 reads as the
// second it lies in.
int64_t FloorDiv(int64_t value, int64_t divisor) {
    int64_t q = value / divisor;
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) --q;
    return q;
}

// elapsed_ms * ppm / 1000000 without overflow for any elapsed time an int64
// of milliseconds holds (rounded toward zero).
int64_t Gained(int64_t elapsed_ms, int64_t ppm) {
    constexpr int64_t kMillion = 1000000;
    return (elapsed_ms / kMillion) * ppm + (elapsed_ms % kMillion) * ppm / kMillion;
}

}  // namespace

int64_t HostNowMs() {
    const int64_t fixed = g_fixed_host_seconds.load(std::memory_order_acquire);
    if (fixed != 0) return fixed * 1000;
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void SetHostTime(int64_t unix_seconds) {
    g_fixed_host_seconds.store(unix_seconds, std::memory_order_release);
}

int64_t BoardClock::OffsetAt(int64_t host_ms) const {
    return offset_ms + Gained(host_ms - anchor_ms, drift_ppm);
}

int64_t BoardClock::Seconds(int64_t host_ms) const {
    return FloorDiv(host_ms + OffsetAt(host_ms), 1000);
}

void BoardClock::Set(int64_t unix_seconds, int64_t host_ms) {
    offset_ms = (unix_seconds - FloorDiv(host_ms, 1000)) * 1000;
    anchor_ms = host_ms;
}

int64_t BoardClock::OffsetSeconds(int64_t host_ms) const {
    return Seconds(host_ms) - FloorDiv(host_ms, 1000);
}

void BoardClock::SetOffsetSeconds(int64_t seconds, int64_t host_ms) {
    offset_ms = seconds * 1000;
    anchor_ms = host_ms;
}

void BoardClock::SetDrift(int32_t ppm, int64_t host_ms) {
    offset_ms = OffsetAt(host_ms);
    anchor_ms = host_ms;
    drift_ppm = ppm;
}

}  // namespace sdvr_sim
