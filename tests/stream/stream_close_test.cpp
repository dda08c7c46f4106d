// Close against frames in flight: Close waits until a stream callback that
// is inside the core's callback has returned, the board stays whole until
// then, the callback may reach into the module meanwhile, and frames racing
// Close end with every buffer given back and nothing posted after it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/host_records.h"
#include "module/exports.h"
#include "stream_fixture.h"

namespace corvane_test {
namespace {

// A core whose callback, for the first PES event, tells the test it is
// inside and then waits until the test lets it go; every event is counted.
struct HeldCore {
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    bool letGo = false;
    std::function<void()> whileInside;  // run inside, before waiting
    std::atomic<int> frames{0};

    static HeldCore*& Active() {
        static HeldCore* active = nullptr;
        return active;
    }
    static std::int32_t Callback(const HostEvent* event, std::uint64_t) {
        HeldCore& core = *Active();
        if (event->Kind != KindVideoFrame) return 0;
        if (core.frames.fetch_add(1) != 0) return 0;
        if (core.whileInside) core.whileInside();
        std::unique_lock lock(core.mutex);
        core.inside = true;
        core.changed.notify_all();
        // The limit is a safety net against a broken module, not a timing.
        core.changed.wait_for(lock, std::chrono::seconds(10), [&] { return core.letGo; });
        return 0;
    }
    void WaitInside() {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return inside; }));
    }
    void LetGo() {
        std::lock_guard lock(mutex);
        letGo = true;
        changed.notify_all();
    }
};

class StreamCloseTest : public StreamTest {
protected:
    void SetUp() override {
        StreamTest::SetUp();
        clock.reset();  // real time: Close's teardown and the frames run on real threads
        HeldCore::Active() = &core;
    }
    void TearDown() override {
        EventCallback.store(nullptr);
        HeldCore::Active() = nullptr;
        StreamTest::TearDown();
    }
    HeldCore core;
};

TEST_F(StreamCloseTest, CloseWaitsForAFrameInsideTheCore) {
    StartBoard();
    EventCallback.store(&HeldCore::Callback);
    const sdvr_chan_handle_t handle = Handle(2);
    std::thread sdk([&] {
        Buffer b;
        b.type = 5;
        EXPECT_EQ(DeliverTo(handle, b), SDVR_ERR_NONE);
    });
    core.WaitInside();
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        Close();
        closed = true;
    });
    // Give Close every chance to run ahead if it could.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(closed.load());
    EXPECT_EQ(board->Inputs.get_count(), 4);  // a freed board trips ASan here
    EXPECT_EQ(sdvr_sim_held_buffers(), 1u);   // the frame's buffer, still held
    core.LetGo();
    sdk.join();
    closer.join();
    EXPECT_TRUE(closed.load());
    EXPECT_EQ(sdvr_sim_held_buffers(), 0u);
    EXPECT_EQ(BoardList.get_count(), 0);
    board = nullptr;
}

// The core's callback, run by the frame Close is waiting for, sends a
// device command through Write (a core thread's way into the boards): it
// gets in and takes effect, and Close then completes.
TEST_F(StreamCloseTest, AFrameCloseWaitsForMayStillCallTheModule) {
    StartBoard();
    std::atomic<bool> closeStarted{false};
    bool recorded = false;
    std::thread closer;
    core.whileInside = [&] {
        closer = std::thread([&] {
            closeStarted = true;
            Close();
        });
        while (!closeStarted) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // Close now waits
        const std::string text =
            "<Qvor><Devices ID=\"2555904\"><Device Number=\"" + std::to_string(kDevice) +
            "\"><Video><Input Number=\"1\" Context=\"0\" Time=\"0\" Milliseconds=\"0\" "
            "Action=\"9\" Record=\"1\"/></Video></Device></Devices></Qvor>";
        HostMessage command{};
        command.Length = static_cast<std::int32_t>(text.size());
        command.Data = text.data();
        command.Kind = MessageKindDeviceCommands;
        command.Code = MessageCodeXmlBit;
        Write(&command);
        std::lock_guard lock(Input(1).Lock);
        recorded = Input(1).RecordHolds.count(9) == 1;
    };
    core.letGo = true;
    EventCallback.store(&HeldCore::Callback);
    Buffer b;
    b.type = 5;
    EXPECT_EQ(Deliver(b), SDVR_ERR_NONE);
    ASSERT_TRUE(closer.joinable());
    closer.join();
    EXPECT_TRUE(recorded);
    EXPECT_EQ(BoardList.get_count(), 0);
    EXPECT_EQ(sdvr_sim_held_buffers(), 0u);
    board = nullptr;
}

// SDK threads deliver to every input while Close runs: no buffer is left
// held, and once Close has returned no frame reaches the core.
TEST_F(StreamCloseTest, FramesRacingCloseGiveEveryBufferBack) {
    StartBoard();
    core.letGo = true;
    EventCallback.store(&HeldCore::Callback);
    std::vector<sdvr_chan_handle_t> handles;
    for (int c = 0; c < 4; ++c) handles.push_back(Handle(c));
    std::atomic<bool> stop{false};
    std::vector<std::thread> sdk;
    for (int t = 0; t < 2; ++t) {
        sdk.emplace_back([&, t] {
            Buffer b;
            for (std::uint64_t i = 0; !stop; ++i) {
                b.type = i % 8 == 0 ? 4 : 5;
                b.stamp = i * 4000;
                (void)DeliverTo(handles[(i + t) % handles.size()], b);
            }
        });
    }
    while (core.frames.load() < 200) std::this_thread::yield();
    Close();
    const int atClose = core.frames.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(core.frames.load(), atClose);
    stop = true;
    for (auto& t : sdk) t.join();
    EXPECT_EQ(sdvr_sim_held_buffers(), 0u);
    EXPECT_EQ(BoardList.get_count(), 0);
    board = nullptr;
}

}  // namespace
}  // namespace corvane_test
