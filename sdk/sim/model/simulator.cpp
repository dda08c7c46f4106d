/*
 * Runs every SDK call against one process-wide simulated model. A Call object wraps each call: its
 * constructor picks the lock scope, the argument methods build the journal line, one of the Ready
 * methods takes the locks and makes the checks, and Finish writes the line and unlocks. Locks are
 * taken in a fixed order, the model mutex first and then the board lanes in rising order, which
 * keeps threads from deadlocking. Calls made for each stream buffer skip the model mutex and hold
 * one lane, so whatever they read may change only while all lanes are held.
 */
#include "model/simulator.h"

#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "calls/error_text.h"
#include "calls/record_format.h"
#include "model/scenario.h"
#include "model/stream_buffers.h"

namespace sdvr_sim {

Simulator& Simulator::Get() {
    // Never destroyed: SDK calls may come from threads that outlive static
    // destruction at process exit.
    static auto* simulator = new Simulator;
    return *simulator;
}

// Builds the new model completely before touching the current one. On failure the model, its stale
// mark and the fault rules stay as they were, so the next EnsureModel tries again.
sdvr_err_t Simulator::RebuildModel() {
    std::string error;
    std::optional<Scenario> scenario;
    switch (source.kind) {
    case ScenarioSource::Kind::kText:
        scenario = ParseScenarioText(source.value, "scenario text", &error);
        break;
    case ScenarioSource::Kind::kFile:
        scenario = ParseScenarioFile(source.value, &error);
        break;
    case ScenarioSource::Kind::kEnvironment: {
        const char* path = std::getenv("SDVR_SIM_CONFIG");
        // A variable that is set but empty counts as unset and leads to the embedded default.
        if (path != nullptr && *path != '\0') {
            scenario = ParseScenarioFile(path, &error);
            if (!scenario) error = "SDVR_SIM_CONFIG: " + error;
        } else {
            scenario = ParseScenarioText(DefaultScenarioText(), "default scenario", &error);
        }
        break;
    }
    }
    if (!scenario) {
        SetScenarioErrorDetail(error);
        return SDVR_ERR_SIM_SCENARIO;
    }
    model = std::move(scenario->model);
    model_stale = false;
    faults.ReplaceScenarioRules(scenario->faults);
    return SDVR_ERR_NONE;
}

// Frees every buffer and returns how many were still held. It takes no lock itself although it
// empties all lanes, so the caller has to hold them. The map is cleared after its loop because
// erasing the current entry would break the iteration.
std::size_t Simulator::DropBuffers() {
    std::size_t held = 0;
    for (BoardLane& l : lanes) {
        for (const auto& [address, buffer] : l.buffers) {
            if (buffer->held) ++held;
            FreeBuffer(l, buffer);
        }
        l.buffers.clear();
        l.thread_deliveries.clear();
    }
    return held;
}

sdvr_err_t Simulator::EnsureModel() {
    if (model && !model_stale) return SDVR_ERR_NONE;
    return RebuildModel();
}

void SimLocks::LockModel() {
    if (model_) return;
    Simulator::Get().mutex.lock();
    model_ = true;
}

// Gives up a single held lane before taking all of them, as locking it twice or out of order could
// deadlock. Other threads can use that lane in the gap, so what was read from it earlier may be
// out of date.
void SimLocks::LockAll() {
    if (all_) return;
    LockModel();
    if (board_) {
        // Only taken after the model lock: the lower boards come first.
        Simulator::Get().lane(*board_).mutex.unlock();
        board_.reset();
    }
    for (BoardLane& lane : Simulator::Get().lanes) lane.mutex.lock();
    all_ = true;
}

// Does nothing when a lane is already held, even one of another board: this object holds one lane
// or all of them. board_ keeps the lane number, so boards that differ by a multiple of kLanes
// share it.
void SimLocks::LockBoard(uint32_t board) {
    if (all_ || board_) return;
    Simulator::Get().lane(board).mutex.lock();
    board_ = board % kLanes;
}

// Unlocks in reverse order but leaves the flags set, since Resume reads them to know what to take
// back.
void SimLocks::Suspend() {
    if (suspended_) return;
    Simulator& sim = Simulator::Get();
    if (all_)
        for (auto lane = sim.lanes.rbegin(); lane != sim.lanes.rend(); ++lane) lane->mutex.unlock();
    if (board_) sim.lane(*board_).mutex.unlock();
    if (model_) sim.mutex.unlock();
    suspended_ = true;
}

// Retakes the same locks in the usual order. The model may have changed in between, so pointers
// found before Suspend must be looked up again.
void SimLocks::Resume() {
    if (!suspended_) return;
    Simulator& sim = Simulator::Get();
    if (model_) sim.mutex.lock();
    if (board_) sim.lane(*board_).mutex.lock();
    if (all_)
        for (BoardLane& lane : sim.lanes) lane.mutex.lock();
    suspended_ = false;
}

// Suspend returns early when the locks are already given up, so nothing is unlocked twice.
// Clearing the flags lets the object lock afresh.
void SimLocks::Release() {
    Suspend();
    model_ = false;
    all_ = false;
    board_.reset();
    suspended_ = false;
}

// The calls a stream callback makes for every buffer: they change nothing
// that decides what the live threads stream.
bool IsBufferCall(CallId id) {
    // A call listed here gets the scope without the model mutex, and Finish does not bump the lane
    // generation for it. A call that changes the model therefore does not belong in this list.
    switch (id) {
    case CallId::sdvr_get_stream_buffer:
    case CallId::sdvr_av_buf_payload:
    case CallId::sdvr_get_buffer_timestamp:
    case CallId::sdvr_release_av_buffer:
    case CallId::sdvr_get_board_index:
    case CallId::sdvr_get_chan_num:
        return true;
    default:
        return false;
    }
}

namespace {

// The calls that add or remove channels of the channel table, or start and
// stop live threads: they take every board's lock.
bool TakesEveryBoard(CallId id) {
    // Buffer calls read the open flag and the channel table under a single lane lock. A call that
    // changes either must hold all lanes to keep them out.
    switch (id) {
    case CallId::sdvr_sdk_init:
    case CallId::sdvr_sdk_close:
    case CallId::sdvr_board_connect_ex:
    case CallId::sdvr_board_disconnect:
    case CallId::sdvr_create_chan:
    case CallId::sdvr_destroy_chan:
        return true;
    default:
        return false;
    }
}

// The board a channel handle names (bits 8 to 15, api_channel.cpp).
uint32_t BoardOfHandle(sdvr_chan_handle_t handle) { return (handle >> 8) & 0xFF; }

}  // namespace

// Scope and journal state are fixed here for the whole call, so switching the journal on halfway
// cannot produce a partial line.
Call::Call(CallId id)
    : sim_(Simulator::Get()),
      id_(id),
      scope_(IsBufferCall(id)      ? Scope::kBoard
             : TakesEveryBoard(id) ? Scope::kAll
                                   : Scope::kModelBoard),
      journal_on_(sim_.journal.On()) {
    if (journal_on_) {
        args_.reserve(192);
        args_ = CallName(id_);
        args_ += '(';
        args_start_ = args_.size();
    }
    // Counted before any check, so refused calls are included. Relaxed order is enough for a plain
    // counter.
    sim_.call_counts[static_cast<std::size_t>(id)].fetch_add(1, std::memory_order_relaxed);
}

// Covers methods that return early: the call is still recorded with the code left in code_, and
// its locks are released.
Call::~Call() {
    if (!finished_) Finish(code_);
}

// The journal line is built in place: args_ holds "<call>(" and the
// arguments as they come, outs_ the outputs; numbers are written without a
// temporary text (the same digits as std::to_string and printf's "%p" and
// "0x%X" give).
void Call::Append(std::string* to, const char* name, std::string_view value) {
    // args_ already holds "name(" before its first argument, so the comma test starts behind that
    // prefix; outs_ starts empty. This gives "f(a=1, b=2".
    if (to->size() > (to == &args_ ? args_start_ : 0)) *to += ", ";
    *to += name;
    *to += '=';
    *to += value;
}

void Call::AppendNumber(std::string* to, const char* name, uint64_t value, int base,
                        const char* prefix, bool capitals) {
    // The longest results are 20 decimal digits, or 16 hexadecimal digits behind "0x", so to_chars
    // cannot run out of room and its error code is not examined.
    char text[32];
    std::size_t length = std::strlen(prefix);
    std::memcpy(text, prefix, length);
    const auto result = std::to_chars(text + length, text + sizeof text, value, base);
    // Starts behind the prefix, so 255 becomes "0xFF" and not "0XFF".
    if (capitals)
        for (char* c = text + length; c < result.ptr; ++c)
            if (*c >= 'a' && *c <= 'f') *c = static_cast<char>(*c - 'a' + 'A');
    Append(to, name, std::string_view(text, static_cast<std::size_t>(result.ptr - text)));
}

void Call::Arg(const char* name, uint64_t value) {
    if (!journal_on_) return;
    AppendNumber(&args_, name, value, 10, "");
}

void Call::ArgHex(const char* name, uint64_t value) {
    if (!journal_on_) return;
    AppendNumber(&args_, name, value, 16, "0x", true);
}

void Call::ArgSigned(const char* name, int64_t value) {
    if (!journal_on_) return;
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    Append(&args_, name, std::string_view(text, static_cast<std::size_t>(result.ptr - text)));
}

void Call::ArgText(const char* name, const char* text) {
    if (!journal_on_) return;
    Append(&args_, name, QuoteText(text));
}

void Call::ArgPointer(const char* name, const void* pointer) {
    if (!journal_on_) return;
    if (pointer == nullptr) {
        Append(&args_, name, "null");
        return;
    }
    AppendNumber(&args_, name, reinterpret_cast<uintptr_t>(pointer), 16, "0x");
}

void Call::OutPointer(const char* name, const void* pointer) {
    if (!journal_on_) return;
    if (pointer == nullptr) {
        Append(&outs_, name, "(nil)");  // as printf's "%p" writes it
        return;
    }
    AppendNumber(&outs_, name, reinterpret_cast<uintptr_t>(pointer), 16, "0x");
}

// The text goes in as it stands, without quotes; a caller that wants them adds them first.
void Call::ArgRaw(const char* name, const std::string& text) {
    if (!journal_on_) return;
    Append(&args_, name, text);
}

void Call::Out(const char* name, const std::string& text) {
    if (!journal_on_) return;
    Append(&outs_, name, text);
}

void Call::OutNumber(const char* name, uint64_t value) {
    if (!journal_on_) return;
    AppendNumber(&outs_, name, value, 10, "");
}

// The checks every Ready* makes, each in the order its contract gives.
// Each answers false with code_ set when the call is refused.
bool Call::Refuse(sdvr_err_t code) {
    code_ = code;
    return false;
}

// Without a board, a buffer call locks nothing here and every other call locks everything. With a
// board, the scope decides whether the model mutex comes first.
void Call::Lock(std::optional<uint32_t> board) {
    if (board) lane_board_ = *board % kLanes;
    if (scope_ == Scope::kAll || (!board && scope_ != Scope::kBoard)) return LockAll();
    if (scope_ == Scope::kModelBoard) lock_.LockModel();
    if (board) lock_.LockBoard(*board);
}

void Call::LockAll() { lock_.LockAll(); }

BoardLane& Call::BufferLane(const void* buffer) {
    const uint32_t board = BufferBoard(buffer).value_or(0);
    // If one lane is held already, that lane is returned whatever board the buffer came from,
    // since a call cannot take a second one.
    if (!lock_.HoldsAll() && !lock_.board()) {
        lock_.LockBoard(board);
        lane_board_ = board;
    }
    return sim_.lane(lock_.HoldsAll() ? board : lane_board_);
}

bool Call::PointersGiven(std::initializer_list<const void*> pointers) {
    for (const void* pointer : pointers)
        if (pointer == nullptr) return Refuse(SDVR_ERR_INVALID_ARG);
    return true;
}

// The Ready methods ask this last, so a call that is refused for a real reason never reaches the
// fault rules.
bool Call::NoFault(std::optional<uint32_t> board) {
    if (auto fault = sim_.faults.Check(id_, board)) return Refuse(*fault);
    return true;
}

bool Call::Ready(std::optional<uint32_t> board, std::initializer_list<const void*> pointers) {
    if (scope_ == Scope::kAll || !board)
        LockAll();
    else
        lock_.LockModel();
    // Must precede the board test, which dereferences the model. The lane is locked only once the
    // index is known to be valid: with two boards, 2 is refused here.
    if (!sim_.open) return Refuse(SDVR_ERR_SDK_NOT_INIT);
    if (board && *board >= sim_.model->boards.size()) return Refuse(SDVR_ERR_INVALID_BOARD);
    if (board) {
        lane_board_ = *board;
        if (!lock_.HoldsAll()) lock_.LockBoard(*board);
    }
    return PointersGiven(pointers) && NoFault(board);
}

// Leaves out the open test, for calls that are valid while the SDK is not initialised.
bool Call::ReadyClosed(std::initializer_list<const void*> pointers) {
    LockAll();
    return PointersGiven(pointers) && NoFault(std::nullopt);
}

bool Call::ReadyChannel(sdvr_chan_handle_t handle, std::initializer_list<const void*> pointers) {
    // Handle 0x0205 gives board 2. The lane is chosen before the handle is verified; an invented
    // handle locks some lane and then fails the lookup.
    Lock(BoardOfHandle(handle));
    if (!sim_.open) return Refuse(SDVR_ERR_SDK_NOT_INIT);
    if (!PointersGiven(pointers)) return false;
    auto found = sim_.model->channels.find(handle);
    if (found == sim_.model->channels.end()) return Refuse(SDVR_ERR_INVALID_HANDLE);
    if (!NoFault(found->second.board_index)) return false;
    channel_ = &found->second;
    return true;
}

bool Call::ReadyBuffer(const sdvr_av_buffer_t* buffer,
                       std::initializer_list<const void*> pointers) {
    // The board of a buffer comes from where it was made, not from the
    // caller's bytes: an address never handed out belongs to none.
    Lock(BufferBoard(buffer).value_or(0));
    if (!sim_.open) return Refuse(SDVR_ERR_SDK_NOT_INIT);
    if (!PointersGiven(pointers)) return false;
    const auto& buffers = lane().buffers;
    auto found = buffers.find(buffer);
    // A buffer that exists but is not held by the caller is refused just like an unknown address.
    if (found == buffers.end() || !found->second->held) return Refuse(SDVR_ERR_INVALID_BUFFER);
    if (!NoFault(found->second->header.board_index)) return false;
    buffer_ = found->second;
    return true;
}

bool Call::ReadyOverlay(sdvr_overlay_handle_t handle, std::initializer_list<const void*> pointers) {
    lock_.LockModel();
    if (!sim_.open) return Refuse(SDVR_ERR_SDK_NOT_INIT);
    if (!PointersGiven(pointers)) return false;
    auto& boards = sim_.model->boards;
    // Handle 0 skips the search, so a port whose handle field is 0 cannot match. The model lock
    // covers the search, and the lane is taken once the port is found.
    for (uint32_t b = 0; handle != 0 && b < boards.size(); ++b) {
        for (auto& port : boards[b].smo_ports) {
            if (port.overlay_handle != handle) continue;
            lock_.LockBoard(b);
            lane_board_ = b;
            if (!NoFault(b)) return false;
            port_ = &port;
            port_board_ = b;
            return true;
        }
    }
    return Refuse(SDVR_ERR_INVALID_OVERLAY);
}

void Call::Unlock() { lock_.Release(); }

// The first call does the work; a later one just replaces and returns code_. It has to run while
// the locks are held, because they tell which lanes get a new generation.
sdvr_err_t Call::Finish(sdvr_err_t code) {
    code_ = code;
    if (finished_) return code_;
    finished_ = true;
    if (!IsBufferCall(id_)) {
        // The live threads of the boards the call may have changed look
        // at the model afresh.
        if (lock_.HoldsAll())
            for (BoardLane& lane : sim_.lanes)
                lane.generation.fetch_add(1, std::memory_order_release);
        else if (lock_.board())
            sim_.lane(*lock_.board()).generation.fetch_add(1, std::memory_order_release);
    }
    if (!journal_on_) {
        Unlock();
        return code_;
    }
    std::string line = std::move(args_);
    line += ") = ";
    char code_text[16];
    const auto written =
        std::to_chars(code_text, code_text + sizeof code_text, static_cast<int64_t>(code_));
    line.append(code_text, written.ptr);
    if (code_ != SDVR_ERR_NONE) {
        line += ' ';
        line += QuoteText(ErrorText(code_));
    }
    if (!outs_.empty()) {
        line += " => ";
        line += outs_;
    }
    // Writing before the unlock keeps the lines of calls that share a lock in the order they ran.
    // A finished line looks like "f(a=1) = 0 => n=2", with the error text after a non-zero code.
    sim_.journal.Write(std::move(line));
    Unlock();
    return code_;
}

}  // namespace sdvr_sim
