#include "module/board_access.h"

#include <tinyxml.h>

#include <cassert>
#include <chrono>
#include <thread>

#include "module/held_config.h"
#include "module/stream_gate.h"

// The BoardList lock (see board_access.h for its rules, base/lock_order.h
// for the order).
SharedMutex BoardListLock;

namespace {

// Depth of shared holds on this thread; a nested hold does not lock again
// (taking a shared lock twice on one thread is not allowed for the mutex).
// Initial-exec: the module is loaded once, early, and this one int then
// costs a plain load instead of a call into the dynamic loader.
[[gnu::tls_model("initial-exec")]] thread_local int t_readDepth = 0;

// How long a callback pauses between attempts at the lock while a writer
// holds it. Short, so that a callback racing Close gives up quickly. (A
// plain try-lock in a loop rather than a timed lock: the timed shared lock
// goes through a call that ThreadSanitizer does not see.)
constexpr auto kCallbackRetry = std::chrono::microseconds(200);

}  // namespace

// Not checked by the compiler: whether the lock is taken depends on the
// nesting depth and, for callbacks, on ClosingFlag; owns_ and locked_ record
// what was done and the destructor undoes exactly that.
BoardListReadLock::BoardListReadLock(WaitMode mode) NO_THREAD_SAFETY_ANALYSIS {
    if (t_readDepth > 0) {
        ++t_readDepth;
        owns_ = true;
        return;
    }
    if (mode == WaitMode::UntilFree) {
        BoardListLock.LockShared();
    } else {
        for (;;) {
            if (ClosingFlag.load(std::memory_order_acquire)) return;
            if (BoardListLock.TryLockShared()) break;
            std::this_thread::sleep_for(kCallbackRetry);
        }
        // Close may have set the flag while this thread waited; it is then
        // about to empty the list, and callbacks stop at once.
        if (ClosingFlag.load(std::memory_order_acquire)) {
            BoardListLock.UnlockShared();
            return;
        }
    }
    locked_ = true;
    owns_ = true;
    ++t_readDepth;
}

BoardListReadLock::~BoardListReadLock() NO_THREAD_SAFETY_ANALYSIS {
    if (!owns_) return;
    --t_readDepth;
    if (locked_) BoardListLock.UnlockShared();
}

bool HoldsBoardListReadLock() { return t_readDepth > 0; }

CCorvaneBoard* BoardAt(std::uint32_t index) {
    assert(HoldsBoardListReadLock());
    if (index >= static_cast<std::uint32_t>(BoardList.get_count())) return nullptr;
    return BoardList[static_cast<int>(index)];
}

int BoardCount() {
    assert(HoldsBoardListReadLock());
    return BoardList.get_count();
}

CCorvaneBoard* FindBoardByDeviceNumber(std::uint32_t number) {
    assert(HoldsBoardListReadLock());
    const int count = BoardList.get_count();
    for (int i = 0; i < count; ++i) {
        CCorvaneBoard* board = BoardList[i];
        if (board != nullptr && board->DeviceNumber.load() == number) return board;
    }
    return nullptr;
}

void ResizeBoardList(int count) {
    assert(!HoldsBoardListReadLock());
    // A negative count (an SDK board count past the int range) empties the
    // list; it must not become a slot index below 0.
    if (count < 0) count = 0;
    pt::tobjlist<CCorvaneBoard> dropped;
    {
        const StreamGateShut shut;
        WriterLock lock(BoardListLock);
        // Boards beyond the new count move out and are deleted unlocked.
        for (int i = count; i < BoardList.get_count(); ++i) dropped.add(BoardList.release(i));
        BoardList.set_count(count);
    }
}

bool StoreBoard(std::uint32_t index, std::unique_ptr<CCorvaneBoard> board) {
    assert(!HoldsBoardListReadLock());
    std::unique_ptr<CCorvaneBoard> replaced;
    {
        const StreamGateShut shut;
        WriterLock lock(BoardListLock);
        if (index >= static_cast<std::uint32_t>(BoardList.get_count())) return false;
        const int slot = static_cast<int>(index);
        replaced.reset(BoardList.release(slot));
        BoardList.doput(slot, board.release());
    }
    return true;  // a replaced board is deleted here, outside the lock
}

void ResizeDeviceConfigList(int count) {
    assert(!HoldsBoardListReadLock());
    if (count < 0) count = 0;  // as in ResizeBoardList
    pt::tobjlist<TiXmlNode> dropped;
    WriterLock lock(BoardListLock);
    for (int i = count; i < DeviceConfigList.get_count(); ++i)
        dropped.add(DeviceConfigList.release(i));
    DeviceConfigList.set_count(count);
}

bool StoreDeviceConfig(int slot, std::unique_ptr<TiXmlNode> node) {
    assert(!HoldsBoardListReadLock());
    std::unique_ptr<TiXmlNode> replaced;
    WriterLock lock(BoardListLock);
    if (slot < 0 || slot >= DeviceConfigList.get_count()) return false;
    replaced.reset(DeviceConfigList.release(slot));
    DeviceConfigList.doput(slot, node.release());
    return true;
}

void CloseBoardLists() {
    assert(!HoldsBoardListReadLock());
    pt::tobjlist<CCorvaneBoard> boards;
    pt::tobjlist<TiXmlNode> stored;
    {
        // Close has set ClosingFlag: the stream callbacks in flight are
        // waited out here, and none comes in again.
        const StreamGateShut shut;
        WriterLock lock(BoardListLock);
        boards.swap(BoardList);
        stored.swap(DeviceConfigList);
    }
    // Teardown runs unlocked: a board's disconnect may wait for SDK threads
    // that are on their way into a callback; they find the list empty.
    // Boards go in index order, then the stored elements in slot order.
    for (int i = 0; i < boards.get_count(); ++i) boards.doput(i, nullptr);
    boards.set_count(0);
    for (int i = 0; i < stored.get_count(); ++i) stored.doput(i, nullptr);
    stored.set_count(0);
    // What degraded boards held goes with them.
    ClearHeldConfigs();
}
