// instant_sdk.h - the floor of the service benchmark: the SDK calls of a
// service pass answered at once.
//
// The benchmark program defines the pass's SDK calls itself (the board
// clock, the relays, the freeze, the panes). While InstantSdk is false each
// forwards to the simulated SDK it stands in front of; while it is true each
// answers success at once without reaching the SDK, so that a pass measures
// the module's own work alone. The instant board clock reads what was last
// set (SetInstantBoardClock, or the pass's own set), as the simulated board
// does while its host clock stands still.
#ifndef CORVANE_BENCH_INSTANT_SDK_H
#define CORVANE_BENCH_INSTANT_SDK_H

#include <atomic>
#include <cstdint>

extern std::atomic<bool> InstantSdk;

void SetInstantBoardClock(std::int64_t unixSeconds);

#endif  // CORVANE_BENCH_INSTANT_SDK_H
