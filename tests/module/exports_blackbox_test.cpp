// CorvanePI.so as a core sees it: dlopen, the six exports, nothing else.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "base/host_records.h"
#include "event_recorder.h"

namespace corvane_test {
namespace {

using LoadFn = std::int32_t (*)(const CoreInfo*, ModuleInfo*);
using VoidFn = std::int32_t (*)();
using WriteFn = std::int32_t (*)(const HostMessage*);
using IoctlFn = std::int32_t (*)(const IoctlRequest*);

class BlackBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* dir = std::getenv("CORVANE_BIN_DIR");
        ASSERT_NE(dir, nullptr) << "CORVANE_BIN_DIR is not set";
        const std::string path = std::string(dir) + "/CorvanePI.so";
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
    }
    void TearDown() override {
        if (handle_ != nullptr) dlclose(handle_);
    }
    template <class F>
    F Resolve(const char* name) {
        void* sym = dlsym(handle_, name);
        EXPECT_NE(sym, nullptr) << name;
        return reinterpret_cast<F>(sym);
    }
    void* handle_ = nullptr;
};

TEST_F(BlackBoxTest, OnlyTheSixEntryPointsResolve) {
    for (const char* name : {"Load", "Unload", "Open", "Close", "Write", "IOCTL"})
        EXPECT_NE(dlsym(handle_, name), nullptr) << name;
    for (const char* name : {"LogMessage", "BoardList", "ClosingFlag", "EventCallback",
                             "PostXmlEvent", "_Z10LogMessagejPKcz", "SignalsCallback"})
        EXPECT_EQ(dlsym(handle_, name), nullptr) << name;
}

TEST_F(BlackBoxTest, ACoreLoadsOpensBeatsKicksClosesAndUnloads) {
    auto load = Resolve<LoadFn>("Load");
    auto unload = Resolve<VoidFn>("Unload");
    auto open = Resolve<VoidFn>("Open");
    auto close = Resolve<VoidFn>("Close");
    auto write = Resolve<WriteFn>("Write");
    auto ioctl = Resolve<IoctlFn>("IOCTL");
    ASSERT_TRUE(load && unload && open && close && write && ioctl);

    EventRecorder recorder;
    recorder.Install();
    CoreInfo core;
    std::memset(&core, 0, sizeof core);
    core.InterfaceVersion = 4;
    core.EventCallback = &EventRecorder::Callback;
    unsigned char info[100];
    std::memset(info, 0, sizeof info);
    ASSERT_EQ(load(&core, reinterpret_cast<ModuleInfo*>(info)), 0);
    std::uint64_t id = 0;
    std::memcpy(&id, info + 8, 8);
    EXPECT_EQ(id, 0x270000u);
    ASSERT_EQ(open(), 0);

    std::thread heartbeat([&] {
        IoctlRequest r;
        std::memset(&r, 0, sizeof r);
        r.RequestCode = 1;
        EXPECT_EQ(ioctl(&r), 0);  // returns only after Close
    });

    HostMessage kick;
    std::memset(&kick, 0, sizeof kick);
    kick.Address = 0x270000;
    kick.Kind = 32;
    EXPECT_EQ(write(&kick), 0);

    // The first heartbeat comes one (real) second after the loop started.
    // Open's own events (log lines, the start-up report) are already there,
    // so wait for events until one of them is a heartbeat.
    for (std::size_t n = recorder.Count() + 1;
         recorder.OfKind(32).empty() && recorder.WaitForCount(n); ++n) {
    }
    EXPECT_FALSE(recorder.OfKind(32).empty());
    EXPECT_EQ(close(), 0);
    heartbeat.join();  // IOCTL code 1 returns once Close is done
    EXPECT_EQ(unload(), 0);
    recorder.Uninstall();

    // Whether one more heartbeat follows Close depends on where in its loop
    // the heartbeat thread was (in its sleep or just past a post); that rule
    // is pinned on the controlled clock in the in-process heartbeat tests.
    const auto beats = recorder.OfKind(32);
    ASSERT_GE(beats.size(), 1u);
    for (const auto& b : beats) {
        EXPECT_EQ(b.record.Length, 0u);
        EXPECT_EQ(b.record.Data, nullptr);
    }
    EXPECT_EQ(beats[0].record.RecordSize, 224u);
    EXPECT_EQ(beats[0].record.Address, 0x270000u);
    EXPECT_EQ(beats[0].record.Code, 0x1000000u);
    EXPECT_FALSE(recorder.SawNonZeroReserved());
}

}  // namespace
}  // namespace corvane_test
