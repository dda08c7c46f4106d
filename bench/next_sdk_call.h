// next_sdk_call.h - the simulated SDK's own definition of an SDK call, for
// the benchmark programs that define some SDK calls themselves and forward
// them to the simulated SDK behind them.
#ifndef CORVANE_BENCH_NEXT_SDK_CALL_H
#define CORVANE_BENCH_NEXT_SDK_CALL_H

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

// The definition of name next after this program's in the process's lookup
// order (the simulated SDK's), as a pointer of type Fn. A call the SDK does
// not define ends the program with a message: the benchmark cannot run.
template <class Fn>
Fn NextSdkCall(const char* name) {
    void* found = dlsym(RTLD_NEXT, name);
    if (found == nullptr) {
        std::fprintf(stderr, "bench: %s not found in the SDK\n", name);
        std::abort();
    }
    return reinterpret_cast<Fn>(found);
}

#endif  // CORVANE_BENCH_NEXT_SDK_CALL_H
