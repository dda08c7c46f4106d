// stream_world.h - the module as a core runs it, for the stream benchmarks:
// CorvanePI.so (beside the program) loaded with dlopen and driven through
// its exports on the simulated SDK with 8 boards of 16 cameras each: Load
// with BenchCore as the event callback, Open (every board brought up,
// numbered 1 to 8, encoders on), and a record command for every camera (a
// record hold without end), so that every frame takes the record-flag
// path.
//
// The module runs in a scratch folder of its own (it keeps its registry
// in the working folder) and its log lines, which go to standard output,
// are sent to /dev/null while the world is built and torn down. Built once
// per process, before the benchmarks run; the SDK's per-frame calls are then
// answered by the simulator or by the prepared buffer (prepared_sdk.h) as
// each benchmark chooses.
#ifndef CORVANE_BENCH_STREAM_WORLD_H
#define CORVANE_BENCH_STREAM_WORLD_H

#include <cstdint>
#include <string>

#include "sdvr_sdk.h"

namespace bench {

inline constexpr int kWorldBoards = 8;
inline constexpr int kWorldCameras = 16;

// On success true; on failure false with the reason in *error.
bool BuildStreamWorld(std::string* error);
// Close and Unload; true when every stream buffer was given back and the
// SDK closed cleanly.
bool TearDownStreamWorld(std::string* error);

// The module's stream callback, as it registered it with the SDK.
sdvr_stream_callback_t WorldStreamCallback();
sdvr_chan_handle_t WorldHandle(int board, int camera);
// The Address of the camera's video frames, as the core must see it.
std::uint64_t WorldVideoAddress(int board, int camera);

}  // namespace bench

#endif  // CORVANE_BENCH_STREAM_WORLD_H
