// stream_gate.h - the stream callback's way to a board: a count per board
// slot of stream callbacks in flight, instead of the BoardList lock.
//
// Every encoded frame passes here, so the way in must cost about one atomic
// increment and one decrement, with no lock shared by all boards and no
// thread-local bookkeeping; the BoardList lock (board_access.h) stays the
// way of the core's threads and of the SDK's rarer callbacks (signals,
// sensors).
//
// Rules
//   - A StreamBoardPass counts itself in its slot, then looks at the gate.
//     While the gate is open the pass reads BoardList's slot directly: no
//     writer changes the list while a pass is counted.
//   - A writer of BoardList (Open's ResizeBoardList and StoreBoard, Close's
//     CloseBoardLists) shuts the gate, waits until no pass is counted, and
//     only then takes the BoardList lock and changes the list; it opens the
//     gate when it is done. Close sets ClosingFlag before it shuts the gate,
//     so that from then on every pass gives up: Close waits out the stream
//     callbacks in flight (and the core's callbacks they are in), then frees
//     the boards.
//   - A pass that meets a shut gate uncounts itself and retries after a short
//     pause; it gives up at once once ClosingFlag is set. A pass on a thread
//     that already holds the BoardList lock shared goes on without counting:
//     the lock already keeps the list steady, and waiting for the writer,
//     which waits for that lock, would never end.
//   - The writer waits for the passes before it takes the BoardList lock and
//     holds no lock a pass needs, so a stream callback that reaches into the
//     module again from inside the core's callback (Write, IOCTL) never
//     deadlocks against it.
//
// Lock order: a pass is taken before any lock; while it is held the stream
// thread may take the BoardList lock shared, a board's lock, an input's
// locks.
#ifndef CORVANE_MODULE_STREAM_GATE_H
#define CORVANE_MODULE_STREAM_GATE_H

#include <cstdint>

class CCorvaneBoard;

// Keeps the board at one SDK board index alive for its lifetime.
class StreamBoardPass {
public:
    // Enters for boardIndex. board() is then the board in that slot, or null
    // (index beyond the list, empty slot, ClosingFlag set).
    explicit StreamBoardPass(std::uint32_t boardIndex);
    ~StreamBoardPass();
    StreamBoardPass(const StreamBoardPass&) = delete;
    StreamBoardPass& operator=(const StreamBoardPass&) = delete;

    CCorvaneBoard* board() const { return board_; }

private:
    CCorvaneBoard* board_ = nullptr;
    std::uint32_t counted_ = NotCounted;  // the slot counted in
    static constexpr std::uint32_t NotCounted = ~0u;
};

// Shuts the gate for its lifetime: on return of the constructor no pass is
// counted and none can be until the destructor opens the gate again. For
// the writers of BoardList only; REQUIRES: the calling thread holds no
// BoardList lock and no pass. Writers are serialised among themselves.
class StreamGateShut {
public:
    StreamGateShut();
    ~StreamGateShut();
    StreamGateShut(const StreamGateShut&) = delete;
    StreamGateShut& operator=(const StreamGateShut&) = delete;
};

#endif  // CORVANE_MODULE_STREAM_GATE_H
