/*
 * Turns UTC milliseconds into whole Unix seconds; 1999 ms past the epoch gives 1.
 */
#include "base/unix_time.h"

std::int64_t UnixSecondsNow() { return (pt::now(true) - pt::UnixEpoch) / 1000; }
