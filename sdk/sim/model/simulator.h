// simulator.h - Simulator, the simulator's state, and Call, every call's first check.
//
// The simulator's state and the check every SDK call makes first.
//
// Lock order: Simulator::mutex, then the fault table's and the journal's own
// mutexes (which are never held while taking another). No callback is ever
// run while Simulator::mutex is held, so a callback may call into the SDK.
#ifndef SDVR_SIM_MODEL_SIMULATOR_H
#define SDVR_SIM_MODEL_SIMULATOR_H

#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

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

class Simulator {
public:
    static Simulator& Get();

    // Guards everything below except the atomics, faults and journal.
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
    // Counts the calls that may have changed what the live threads stream
    // (every call but the per-buffer ones); a live thread looks at the model
    // afresh when it moved.
    std::atomic<uint64_t> generation{0};

    // The stream delivery each thread runs the callback of (stream_buffers.h).
    std::map<std::thread::id, uint64_t> thread_deliveries;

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

private:
    Simulator() = default;
};

// One SDK call in progress: collects the arguments and results for the
// journal line, makes the common checks and holds the simulator lock from the
// checks to Finish. Use:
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

    SdkModel& model() { return *sim_.model; }
    BoardModel& board(uint32_t index) { return sim_.model->boards[index]; }
    Simulator& sim() { return sim_; }
    void Unlock();
    // The call's hold of the simulator lock, for the calls that wait for the
    // live threads (they release it meanwhile and hold it again).
    std::unique_lock<std::mutex>& lock() { return lock_; }

    sdvr_err_t code() const { return code_; }
    // Ends the call: writes the journal line and answers the code.
    sdvr_err_t Finish(sdvr_err_t code);
    sdvr_err_t Finish() { return Finish(code_); }

private:
    void Append(std::string* to, const char* name, const std::string& value);
    void Lock();
    bool Refuse(sdvr_err_t code);
    bool PointersGiven(std::initializer_list<const void*> pointers);
    bool NoFault(std::optional<uint32_t> board);

    Simulator& sim_;
    CallId id_;
    std::unique_lock<std::mutex> lock_;
    std::string args_;
    std::string outs_;
    sdvr_err_t code_ = SDVR_ERR_NONE;
    bool finished_ = false;
    bool journal_on_;                  // the journal was on when the call began: format its line
    ChannelModel* channel_ = nullptr;  // set by ReadyChannel
    AvBufferModel* buffer_ = nullptr;  // set by ReadyBuffer
    SmoPortModel* port_ = nullptr;     // set by ReadyOverlay
    uint32_t port_board_ = 0;
};

}  // namespace sdvr_sim

#endif  // SDVR_SIM_MODEL_SIMULATOR_H
