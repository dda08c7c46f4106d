// stream_world.h - the module as an integrator runs it, for the stream
// benchmarks: the simulated SDK with 8 boards of 16 cameras each, the
// module's boards built as Open builds them and stored in BoardList
// (device numbers 1 to 8), the stream callback registered, BenchCore as
// the core's callback, and every camera recording (a record hold without
// end), so that every frame takes the record-flag path.
//
// Built once per process, before the benchmarks run, and torn down after
// them; the SDK's per-frame calls are then answered by the simulator or by
// the prepared buffer (prepared_sdk.h) as each benchmark chooses.
#ifndef CORVANE_BENCH_STREAM_WORLD_H
#define CORVANE_BENCH_STREAM_WORLD_H

#include <cstdint>
#include <string>

#include "sdvr_sdk.h"

class CCorvaneInput;

namespace bench {

inline constexpr int kWorldBoards = 8;
inline constexpr int kWorldCameras = 16;

// On success true; on failure false with the reason in *error (the world
// is then torn down again).
bool BuildStreamWorld(std::string* error);
// Empties BoardList and closes the SDK; true when no stream buffer was left
// held at the close.
bool TearDownStreamWorld(std::string* error);

sdvr_chan_handle_t WorldHandle(int board, int camera);
CCorvaneInput& WorldInput(int board, int camera);
// The Address of the camera's video frames, as the core must see it.
std::uint64_t WorldVideoAddress(int board, int camera);

}  // namespace bench

#endif  // CORVANE_BENCH_STREAM_WORLD_H
