// simulator.h - Simulator, the simulator's state, and Call, every call's first check.
//
// The simulator's state and the check every SDK call makes first.
//
// Locks. The model is guarded by two kinds of lock:
// - Simulator::mutex, the model lock: the SDK's life (open), the model as a
//   whole (built, replaced), the SDK-wide fields, the board table and the
//   channel table's entries being added or removed, the live engine's
//   table of threads.
// - BoardLane::mutex, one per board index: that board's stream and overlay
//   buffers, the deliveries its threads run, its live threads' state and
//   counts. The per-buffer calls (taking, reading and giving back a buffer,
//   a channel's board and number) and the board's live threads take only
//   this lock, so that the boards stream side by side.
// A field of a board or of one of its channels that the per-buffer path
// reads is changed only while both the model lock and the board's lock are
// held; what the per-buffer path of every board reads (open, the model
// itself, the SDK-wide fields, the channel table's entries) only while the
// model lock and every board's lock are held. So either lock is enough to
// read such a field. Lock order: Simulator::mutex, then board locks by
// ascending index, then the fault table's, the journal's, the buffer
// registry's and the loop cache's own mutexes (leaves: never held while
// taking another). No callback is ever run while one of these is held, so
// a callback may call into the SDK.
#ifndef SDVR_SIM_MODEL_SIMULATOR_H
#define SDVR_SIM_MODEL_SIMULATOR_H

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "calls/call_table.h"
#include "calls/journal.h"
#include "model/board_model.h"
#include "model/faults.h"
#include "sdvr_sdk.h"
#include "sdvr_sim.h"

namespace sdvr_sim {

// Where the scenario comes from at the next build of the model.
struct ScenarioSource {
    enum class Kind { kEnvironment, kFile, kText } kind = Kind::kEnvironment;
    std::string value;  // path or text
};

// Board indexes have a lane each up to this many boards; from there on
// board b shares the lane of board b mod kLanes (a thread that holds every
// lane then still holds fewer locks than ThreadSanitizer follows at once).
constexpr uint32_t kLanes = 32;

// What the calls and threads of one board index share beside the model
// (guarded by mutex); outlives every model, so that a lock of a board can
// be taken before the model is looked at.
struct BoardLane {
    std::mutex mutex;
    // The board's live threads wait here; woken by a change to the board,
    // a stop, and, while someone waits for them to be idle, the end of a
    // callback.
    std::condition_variable changed;
    // Callers waiting for the board's threads to be idle or to end.
    int idle_waiters = 0;
    // Calls that may have changed what the board streams (every call on
    // the board but the per-buffer ones): its threads look at the model
    // afresh when it moved.
    std::atomic<uint64_t> generation{0};
    // The board's stream and overlay buffers by the address handed out:
    // pending while the delivery that made them runs its callback and
    // nothing took them, held from the take until they are given back.
    std::map<const sdvr_av_buffer_t*, AvBufferModel*> buffers;
    // Given-back buffers, made again by the next delivery.
    std::vector<AvBufferModel*> spare;
    // The stream delivery each thread runs the callback of (stream_buffers.h).
    std::map<std::thread::id, uint64_t> thread_deliveries;
};

class Simulator {
public:
    static Simulator& Get();

    // The model lock (see the top of this file). Guards everything below
    // except the atomics, the lanes, faults and journal.
    std::mutex mutex;
    bool open = false;
    ScenarioSource source;
    std::optional<SdkModel> model;
    // The model holds the end state of a closed run; the next init or change
    // builds it afresh from the scenario.
    bool model_stale = false;

    FaultTable faults;
    Journal journal{SDVR_SIM_JOURNAL_CAPACITY};
    std::array<std::atomic<uint32_t>, kCallCount> call_counts{};
    // Number of the next stream delivery, over all boards.
    std::atomic<uint64_t> next_delivery{1};

    std::array<BoardLane, kLanes> lanes;
    // The lane of a board index (also of indexes no board has).
    BoardLane& lane(uint32_t board) { return lanes[board % kLanes]; }

    std::atomic<sdvr_signals_callback_t> signals_callback{nullptr};
    std::atomic<sdvr_stream_callback_t> stream_callback{nullptr};
    std::atomic<sdvr_sensor_callback_t> sensor_callback{nullptr};

    // REQUIRES: mutex held. Builds the model from the scenario source when
    // there is none or it is stale; installs the scenario's faults. On
    // failure answers SDVR_ERR_SIM_SCENARIO (detail in its error text) and
    // leaves the model as it was.
    sdvr_err_t EnsureModel();
    // REQUIRES: mutex held. As EnsureModel, but a stale model is kept, so
    // that the end state of a closed run can be read.
    sdvr_err_t EnsureModelForRead() { return model ? SDVR_ERR_NONE : RebuildModel(); }
    // REQUIRES: mutex held. Builds the model afresh from the scenario source.
    sdvr_err_t RebuildModel();
    // REQUIRES: mutex and every lane held. Frees every board's buffers;
    // answers how many were held.
    std::size_t DropBuffers();

private:
    Simulator() = default;
};

// The locks a thread holds on the model: none, the model lock with one
// board's lock or with every board's, or one board's lock alone; taken
// and given back in the lock order. The calls that wait (for the live
// threads) give them all back meanwhile and take the same again.
class SimLocks {
public:
    SimLocks() = default;
    ~SimLocks() { Release(); }
    SimLocks(const SimLocks&) = delete;
    SimLocks& operator=(const SimLocks&) = delete;

    // The model lock and every board's lock.
    void LockAll();
    // The model lock (when not held yet).
    void LockModel();
    // One board's lock: after the model lock, or alone (the per-buffer
    // path). At most one board's lock is taken this way.
    void LockBoard(uint32_t board);
    bool HoldsModel() const { return model_; }
    bool HoldsAll() const { return all_; }
    // The board whose lock is held alone or with the model lock; none when
    // every board's or none is.
    std::optional<uint32_t> board() const { return board_; }
    // Gives back every lock held and forgets them.
    void Release();
    // Gives back every lock held for a wait, and takes the same again.
    void Suspend();
    void Resume();

private:
    bool model_ = false;
    bool all_ = false;
    std::optional<uint32_t> board_;
    bool suspended_ = false;
};

// One SDK call in progress: collects the arguments and results for the
// journal line, makes the common checks and holds the model's locks from the
// checks to Finish: the per-buffer calls their board's lock alone, the calls
// on one board (or one of its channels or ports) the model lock and that
// board's lock, the others the model lock and every board's lock. Use:
//   Call call(CallId::sdvr_get_pci_attrib);
//   call.Arg("board_index", board_index);
//   if (!call.Ready(board_index, {attrib})) return call.Finish();
//   ... read or change call.model() ...
//   call.Out("attrib", text);
//   return call.Finish();
class Call {
public:
    explicit Call(CallId id);
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    void Arg(const char* name, uint64_t value);
    void ArgHex(const char* name, uint64_t value);
    void ArgSigned(const char* name, int64_t value);
    void ArgText(const char* name, const char* text);  // null shown as null
    void ArgPointer(const char* name, const void* pointer);
    void ArgRaw(const char* name, const std::string& text);
    void Out(const char* name, const std::string& text);
    void OutNumber(const char* name, uint64_t value);
    void OutPointer(const char* name, const void* pointer);

    // The checks of every call that needs the SDK initialised, in this order:
    // initialised, board index in range (when one is given), no null among
    // the pointers, then fault injection for the board. Takes the lock.
    // False when the call must end: its code is then set.
    bool Ready(std::optional<uint32_t> board, std::initializer_list<const void*> pointers = {});
    // The same for a call that may run without the SDK initialised.
    bool ReadyClosed(std::initializer_list<const void*> pointers = {});
    // The checks of a call on an encoder channel: initialised, no null among
    // the pointers, a live channel of that handle (else
    // SDVR_ERR_INVALID_HANDLE), then fault injection for the channel's
    // board. Takes the lock. When true, channel() is that channel.
    bool ReadyChannel(sdvr_chan_handle_t handle, std::initializer_list<const void*> pointers = {});
    ChannelModel& channel() { return *channel_; }
    // The checks of a call on a buffer handed out: initialised, no null
    // among the pointers, a buffer taken and not given back (else
    // SDVR_ERR_INVALID_BUFFER), then fault injection for the board of the
    // buffer's channel. Takes the lock. When true, buffer() is that buffer.
    bool ReadyBuffer(const sdvr_av_buffer_t* buffer,
                     std::initializer_list<const void*> pointers = {});
    AvBufferModel& buffer() { return *buffer_; }
    // The checks of a call on an overlay handle: initialised, no null among
    // the pointers, a handle some port started (else
    // SDVR_ERR_INVALID_OVERLAY), then fault injection for that port's
    // board. Takes the lock. When true, port() is that port and
    // port_board() its board index.
    bool ReadyOverlay(sdvr_overlay_handle_t handle,
                      std::initializer_list<const void*> pointers = {});
    SmoPortModel& port() { return *port_; }
    uint32_t port_board() const { return port_board_; }
    // The lane of the board whose lock the call holds (for a call holding
    // every board's, the board it was made for).
    BoardLane& lane() { return sim_.lane(lane_board_); }
    // The lane a buffer address belongs to, its lock taken when the call
    // holds none yet (the model lock then held); the lane of board 0 for an
    // address the SDK never handed out.
    BoardLane& BufferLane(const void* buffer);

    SdkModel& model() { return *sim_.model; }
    BoardModel& board(uint32_t index) { return sim_.model->boards[index]; }
    Simulator& sim() { return sim_; }
    void Unlock();
    // The call's locks, for the calls that wait for the live threads (they
    // give them back meanwhile and hold them again).
    SimLocks& lock() { return lock_; }

    sdvr_err_t code() const { return code_; }
    // Ends the call: writes the journal line and answers the code.
    sdvr_err_t Finish(sdvr_err_t code);
    sdvr_err_t Finish() { return Finish(code_); }

private:
    void Append(std::string* to, const char* name, std::string_view value);
    void AppendNumber(std::string* to, const char* name, uint64_t value, int base,
                      const char* prefix, bool capitals = false);
    // Takes the locks of the call's kind: for a call on a board, the model
    // lock and that board's (or, for board none, the model lock alone until
    // LockBoardOf names it).
    void Lock(std::optional<uint32_t> board);
    void LockAll();
    bool Refuse(sdvr_err_t code);
    bool PointersGiven(std::initializer_list<const void*> pointers);
    bool NoFault(std::optional<uint32_t> board);

    Simulator& sim_;
    CallId id_;
    SimLocks lock_;
    // Per-buffer calls take their board's lock alone; calls that add or
    // remove channels or start and stop threads take every board's.
    enum class Scope { kBoard, kModelBoard, kAll } scope_;
    std::string args_;  // "<call>(" and the arguments
    std::size_t args_start_ = 0;
    std::string outs_;
    sdvr_err_t code_ = SDVR_ERR_NONE;
    bool finished_ = false;
    bool journal_on_;                  // the journal was on when the call began: format its line
    ChannelModel* channel_ = nullptr;  // set by ReadyChannel
    AvBufferModel* buffer_ = nullptr;  // set by ReadyBuffer
    SmoPortModel* port_ = nullptr;     // set by ReadyOverlay
    uint32_t port_board_ = 0;
    uint32_t lane_board_ = 0;
};

// Scope of a call's locks by its kind.
bool IsBufferCall(CallId id);

}  // namespace sdvr_sim

#endif  // SDVR_SIM_MODEL_SIMULATOR_H
