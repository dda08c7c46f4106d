// board_access.h - the one way to reach boards safely.
//
// Close deletes the boards while the SDK's callback threads and other core
// threads may still be using them. The BoardList lock, a reader-writer lock,
// keeps a board alive while it is used:
//   - readers (Write's kicks and commands, IOCTL's deltas, the description,
//     the SDK's signals and sensor callbacks) hold it shared while they use
//     a board; the stream callback, which runs for every frame, keeps its
//     board alive with a count in flight instead (stream_gate.h), which every
//     writer below waits out before it takes the lock;
//   - Open takes it exclusive only to size the list and to store a finished
//     board in its slot (never while a board is being constructed);
//   - Close sets ClosingFlag, waits out the stream callbacks in flight,
//     takes it exclusive, moves every board and stored element out of the
//     lists, lets it go, and only then deletes them: from that moment no
//     reader can reach them.
// DeviceConfigList is guarded by the same lock.
//
// Lock order (base/lock_order.h): (a stream pass,) the BoardList lock, then
// a board's own lock, then an input's lock. Never take the BoardList lock while holding a
// board or input lock. The lock itself is BoardListLock, declared in
// base/lock_order.h so that every other lock can be declared after it.
//
// The core's callback runs while the shared lock is held: a board posts its
// events (frames, alarms, reports, log lines) from inside a reader, and the
// lock is what keeps that board alive until the posting returns. That is
// safe because the core never calls Close from inside its callback.
//
// Shared acquisitions nest: a thread that already reads (say a kick whose
// SDK call delivers a sensor callback on the same thread) does not lock
// again. A thread that reads must not call a writer (ResizeBoardList,
// StoreBoard, StoreDeviceConfig, CloseBoardLists).
//
// SDK callbacks must come in with WaitMode::GiveUpWhenClosing: a board's
// teardown may wait for SDK threads, and those threads must then give up
// instead of waiting for the lock for ever.
#ifndef CORVANE_MODULE_BOARD_ACCESS_H
#define CORVANE_MODULE_BOARD_ACCESS_H

#include <cstdint>
#include <memory>
#include <utility>

#include "board/corvane_board.h"
#include "module/module_state.h"

class TiXmlNode;

enum class WaitMode {
    UntilFree,          // core threads: wait for the lock, whatever happens
    GiveUpWhenClosing,  // SDK threads: stop trying once ClosingFlag is set
};

// Holds the BoardList lock shared for its lifetime (or nothing, see owns()).
// To the compiler's lock check it always holds it: with GiveUpWhenClosing
// the caller must test owns() before it touches a board.
class SCOPED_CAPABILITY BoardListReadLock {
public:
    explicit BoardListReadLock(WaitMode mode) ACQUIRE_SHARED(BoardListLock);
    ~BoardListReadLock() RELEASE();
    BoardListReadLock(const BoardListReadLock&) = delete;
    BoardListReadLock& operator=(const BoardListReadLock&) = delete;

    // False only with GiveUpWhenClosing once ClosingFlag was seen: the
    // caller must then not touch BoardList.
    bool owns() const { return owns_; }

private:
    bool owns_ = false;
    bool locked_ = false;  // false when nested inside another read lock
};

// True when the calling thread holds the BoardList lock shared.
bool HoldsBoardListReadLock();

// The functions below REQUIRE a BoardListReadLock held by the caller.
//
// The board at SDK index index, or null when the index is beyond the count
// or the slot is empty.
CCorvaneBoard* BoardAt(std::uint32_t index) REQUIRES_SHARED(BoardListLock);
int BoardCount() REQUIRES_SHARED(BoardListLock);
// The board in the first non-empty slot, in index order, whose DeviceNumber
// equals number; null when there is none.
CCorvaneBoard* FindBoardByDeviceNumber(std::uint32_t number) REQUIRES_SHARED(BoardListLock);

// Runs fn(board) for the board at SDK index index while it is kept alive.
// Returns false (fn not run) for an index beyond the count or an empty slot.
// Core threads only.
template <class Fn>
bool WithBoard(std::uint32_t index, Fn&& fn) {
    BoardListReadLock lock(WaitMode::UntilFree);
    CCorvaneBoard* board = BoardAt(index);
    if (board == nullptr) return false;
    std::forward<Fn>(fn)(*board);
    return true;
}

// The same for the SDK's callback threads: also false once ClosingFlag is
// set, without waiting.
template <class Fn>
bool WithBoardFromCallback(std::uint32_t index, Fn&& fn) {
    BoardListReadLock lock(WaitMode::GiveUpWhenClosing);
    if (!lock.owns()) return false;
    CCorvaneBoard* board = BoardAt(index);
    if (board == nullptr) return false;
    std::forward<Fn>(fn)(*board);
    return true;
}

// Runs fn(board) for every board in index order, empty slots skipped, all
// under one shared hold (a consistent view of the list). Core threads only.
template <class Fn>
void ForEachBoard(Fn&& fn) {
    BoardListReadLock lock(WaitMode::UntilFree);
    const int count = BoardCount();
    for (int i = 0; i < count; ++i)
        if (CCorvaneBoard* board = BoardAt(static_cast<std::uint32_t>(i))) fn(*board);
}

// Writers. REQUIRE: the calling thread holds no BoardList lock.
//
// Sets BoardList's count (Open; all new slots empty).
void ResizeBoardList(int count) EXCLUDES(BoardListLock);
// Stores a finished board in its slot (Open), deleting what was there.
// Returns false, deleting the board, when index is beyond the count.
bool StoreBoard(std::uint32_t index, std::unique_ptr<CCorvaneBoard> board) EXCLUDES(BoardListLock);
// Gives DeviceConfigList its slots (Open).
void ResizeDeviceConfigList(int count) EXCLUDES(BoardListLock);
// Stores node in DeviceConfigList slot (deleting what was there); slot must
// be below the count, else the node is deleted and false returned.
bool StoreDeviceConfig(int slot, std::unique_ptr<TiXmlNode> node) EXCLUDES(BoardListLock);
// Close's work after ClosingFlag is set: empties BoardList (every board is
// deleted, which runs its teardown), then DeviceConfigList, and forgets
// what degraded boards held (held_config.h).
void CloseBoardLists() EXCLUDES(BoardListLock);

#endif  // CORVANE_MODULE_BOARD_ACCESS_H
