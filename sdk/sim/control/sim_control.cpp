// The simulator's control interface (sdvr_sim.h).
#include <cstring>

#include "calls/error_text.h"
#include "calls/record_format.h"
#include "model/board_clock.h"
#include "model/model_fields.h"
#include "model/scenario.h"
#include "model/simulator.h"
#include "sdvr_sim.h"

using sdvr_sim::Simulator;

namespace {

// Control calls are journalled too, so that a journal shows what a test did
// to the boards between the module's calls.
void JournalControl(const std::string& text, sdvr_err_t code) {
    // Saves building the line when nobody keeps it; Write would drop it anyway. The text argument
    // has already been formatted by the caller.
    if (!Simulator::Get().journal.On()) return;
    // A success reads "sim: clear_faults() = 0"; a failure adds the quoted error text after the
    // number.
    std::string line = "sim: " + text + " = " + std::to_string(code);
    if (code != SDVR_ERR_NONE) line += " " + sdvr_sim::QuoteText(sdvr_sim::ErrorText(code));
    Simulator::Get().journal.Write(line);
}

// Parses first, without the simulator locks, and takes them only to swap the result in. A scenario
// that does not parse therefore leaves the current source, model and faults as they were. Unlike
// sdvr_sim_reset, it does not refuse while the SDK is open.
sdvr_err_t LoadScenario(sdvr_sim::ScenarioSource source, const std::string& what) {
    auto& sim = Simulator::Get();
    std::string error;
    std::optional<sdvr_sim::Scenario> scenario =
        source.kind == sdvr_sim::ScenarioSource::Kind::kFile
            ? sdvr_sim::ParseScenarioFile(source.value, &error)
            : sdvr_sim::ParseScenarioText(source.value, "scenario text", &error);
    sdvr_err_t code = SDVR_ERR_NONE;
    if (!scenario) {
        // Has to happen before JournalControl below, which asks ErrorText for this code and so
        // picks up the detail.
        sdvr_sim::SetScenarioErrorDetail(error);
        code = SDVR_ERR_SIM_SCENARIO;
    } else {
        sdvr_sim::SimLocks locks;
        locks.LockAll();
        // Safe to move from only here, since the parser has finished with source.value.
        sim.source = std::move(source);
        // The buffers of the model being replaced go with it.
        sim.DropBuffers();
        sim.model = std::move(scenario->model);
        sim.model_stale = false;
        sim.faults.ReplaceScenarioRules(scenario->faults);
    }
    // The locks ended with the block above, so formatting and writing the journal line does not
    // hold up calls that need the model.
    JournalControl(what, code);
    return code;
}

// The marker stands in place of a board index, so callers test it before they compare the index
// with the number of boards.
bool SdkFields(uint32_t board_index) { return board_index == SDVR_SIM_SDK_FIELDS; }

}  // namespace

extern "C" {

SDVR_API sdvr_err_t sdvr_sim_load_scenario_file(const char* path) {
    if (path == nullptr) return SDVR_ERR_INVALID_ARG;
    return LoadScenario({sdvr_sim::ScenarioSource::Kind::kFile, path},
                        "load_scenario_file(path=" + sdvr_sim::QuoteText(path) + ")");
}

SDVR_API sdvr_err_t sdvr_sim_load_scenario_text(const char* xml) {
    if (xml == nullptr) return SDVR_ERR_INVALID_ARG;
    // The journal line leaves out the XML itself; the file variant does show its path.
    return LoadScenario({sdvr_sim::ScenarioSource::Kind::kText, xml}, "load_scenario_text()");
}

SDVR_API const char* sdvr_sim_default_scenario(void) { return sdvr_sim::DefaultScenarioText(); }

// Returns the simulator to its starting state: no scenario source, no model, no faults, zero
// counts, host time 0 and an empty journal that is on and writes to no file.
SDVR_API sdvr_err_t sdvr_sim_reset(void) {
    auto& sim = Simulator::Get();
    {
        sdvr_sim::SimLocks locks;
        locks.LockAll();
        // Tested under the locks and before the first change, so a refused reset alters nothing.
        if (sim.open) return SDVR_ERR_SIM_SDK_OPEN;
        sim.source = {};
        // Leaves no model behind; the functions here that need one first call EnsureModel or
        // EnsureModelForRead.
        sim.model.reset();
        sim.model_stale = false;
        sim.faults.Clear();
        for (auto& count : sim.call_counts) count.store(0);
    }
    sdvr_sim::SetHostTime(0);
    // Comes last and adds no line of its own, so the journal is empty after a successful reset.
    sim.journal.Clear();
    sim.journal.SetFile("");
    sim.journal.Enable(true);
    return SDVR_ERR_NONE;
}

SDVR_API uint32_t sdvr_sim_board_count(void) {
    auto& sim = Simulator::Get();
    sdvr_sim::SimLocks locks;
    locks.LockAll();
    // Zero can thus mean a scenario error as well as no boards; sdvr_sim_get_field returns the
    // code itself.
    if (sim.EnsureModelForRead() != SDVR_ERR_NONE) return 0;
    return static_cast<uint32_t>(sim.model->boards.size());
}

SDVR_API sdvr_err_t sdvr_sim_get_field(uint32_t board_index, const char* field, char* value,
                                       size_t size) {
    if (field == nullptr || value == nullptr) return SDVR_ERR_INVALID_ARG;
    auto& sim = Simulator::Get();
    sdvr_sim::SimLocks locks;
    locks.LockAll();
    // The short test relies on SDVR_ERR_NONE being zero.
    if (sdvr_err_t code = sim.EnsureModelForRead()) return code;
    std::optional<std::string> text;
    if (SdkFields(board_index)) {
        text = sdvr_sim::GetSdkField(*sim.model, field);
    } else if (board_index < sim.model->boards.size()) {
        text = sdvr_sim::GetBoardPath(sim.model->boards[board_index], field);
    } else {
        return SDVR_ERR_INVALID_BOARD;
    }
    if (!text) return SDVR_ERR_SIM_UNKNOWN_FIELD;
    // The NUL needs room too: a text of 4 characters takes a size of at least 5. On any error the
    // caller's buffer is left untouched.
    if (text->size() >= size) return SDVR_ERR_SIM_BUFFER_SMALL;
    std::memcpy(value, text->c_str(), text->size() + 1);
    return SDVR_ERR_NONE;
}

// Changes one field of the SDK or of a board and journals the attempt, successful or not; only
// null arguments return without a line.
SDVR_API sdvr_err_t sdvr_sim_set_field(uint32_t board_index, const char* field, const char* value) {
    if (field == nullptr || value == nullptr) return SDVR_ERR_INVALID_ARG;
    auto& sim = Simulator::Get();
    sdvr_err_t code = SDVR_ERR_NONE;
    std::string reason;
    {
        sdvr_sim::SimLocks locks;
        locks.LockAll();
        code = sim.EnsureModel();
        sdvr_sim::FieldResult result = sdvr_sim::FieldResult::kOk;
        if (code != SDVR_ERR_NONE) {
            // scenario error: code stands
        } else if (SdkFields(board_index)) {
            result = sdvr_sim::SetSdkField(*sim.model, field, value, &reason);
        } else if (board_index < sim.model->boards.size()) {
            // The change is made on a copy. It replaces the board only when the value was accepted
            // and CheckBoard finds no problem with the board as a whole, so a rejected value
            // cannot leave a half-changed board in the model.
            auto board = sim.model->boards[board_index];
            result = sdvr_sim::SetBoardPath(board, field, value, &reason);
            if (result == sdvr_sim::FieldResult::kOk) {
                if (auto problem = sdvr_sim::CheckBoard(board)) {
                    result = sdvr_sim::FieldResult::kBadValue;
                    reason = *problem;
                } else {
                    sim.model->boards[board_index] = std::move(board);
                }
            }
        } else {
            code = SDVR_ERR_INVALID_BOARD;
        }
        // When an earlier step has already set an error, result is still kOk, so these two lines
        // never overwrite that code.
        if (result == sdvr_sim::FieldResult::kUnknownField) code = SDVR_ERR_SIM_UNKNOWN_FIELD;
        if (result == sdvr_sim::FieldResult::kBadValue) code = SDVR_ERR_SIM_BAD_VALUE;
    }
    // A reason, if there is one, follows the call in square brackets, ahead of the result code.
    JournalControl("set_field(board_index=" + std::to_string(board_index) + ", field=" +
                       sdvr_sim::QuoteText(field) + ", value=" + sdvr_sim::QuoteText(value) + ")" +
                       (reason.empty() ? "" : " [" + reason + "]"),
                   code);
    return code;
}

SDVR_API sdvr_err_t sdvr_sim_set_host_time(int64_t unix_seconds) {
    // Both ends are allowed. A value outside the range leaves the clock alone but is still
    // journalled with its error.
    const bool valid = unix_seconds >= 0 && unix_seconds <= sdvr_sim::kLastClockSecond;
    if (valid) sdvr_sim::SetHostTime(unix_seconds);
    const sdvr_err_t code = valid ? SDVR_ERR_NONE : SDVR_ERR_SIM_BAD_VALUE;
    JournalControl("set_host_time(unix_seconds=" + std::to_string(unix_seconds) + ")", code);
    return code;
}

// The division drops the milliseconds: 1999 ms is second 1.
SDVR_API int64_t sdvr_sim_host_time(void) { return sdvr_sim::HostNowMs() / 1000; }

SDVR_API sdvr_err_t sdvr_sim_add_fault(const sdvr_sim_fault_t* fault) {
    // With rate 0 the journal line leaves out rate and seed.
    return sdvr_sim_add_random_fault(fault, 0, 1);
}

// Checks the fault, turns it into a FaultRule, adds it and journals it. The other fault functions
// end up here, so their arguments pass the same checks. A refused fault adds neither a rule nor a
// journal line.
SDVR_API sdvr_err_t sdvr_sim_add_random_fault(const sdvr_sim_fault_t* fault, double rate,
                                              uint64_t seed) {
    if (fault == nullptr || fault->call == nullptr) return SDVR_ERR_INVALID_ARG;
    // Written as a negation so that NaN is refused too: each comparison with NaN is false, and a
    // plain rate < 0 would let it through.
    if (!(rate >= 0) || rate > 1) return SDVR_ERR_INVALID_ARG;
    sdvr_sim::FaultRule rule;
    // For "*" the rule keeps its default call, as it keeps its default board for
    // SDVR_SIM_ANY_BOARD below.
    if (std::strcmp(fault->call, "*") != 0) {
        auto id = sdvr_sim::FindCall(fault->call);
        if (!id) return SDVR_ERR_SIM_UNKNOWN_CALL;
        rule.call = *id;
    }
    // SDVR_ERR_NONE is refused because a fault has to carry an error. The lower bound also keeps
    // other negative boards from becoming huge numbers in the cast to uint32_t.
    if (fault->board < SDVR_SIM_ANY_BOARD || fault->code == SDVR_ERR_NONE) {
        return SDVR_ERR_INVALID_ARG;
    }
    if (fault->board != SDVR_SIM_ANY_BOARD) rule.board = static_cast<uint32_t>(fault->board);
    rule.code = fault->code;
    rule.from_call = fault->from_call;
    rule.times = fault->times;
    rule.rate = rate;
    rule.seed = seed;
    Simulator::Get().faults.Add(rule);
    std::string line = "add_fault(call=" + sdvr_sim::QuoteText(fault->call) +
                       ", board=" + std::to_string(fault->board) +
                       ", code=" + std::to_string(fault->code) +
                       ", from_call=" + std::to_string(fault->from_call) +
                       ", times=" + std::to_string(fault->times);
    if (rate > 0) line += ", rate=" + std::to_string(rate) + ", seed=" + std::to_string(seed);
    JournalControl(line + ")", SDVR_ERR_NONE);
    return SDVR_ERR_NONE;
}

SDVR_API sdvr_err_t sdvr_sim_fail_call(const char* call, int32_t board, sdvr_err_t code,
                                       uint32_t times) {
    // The initialiser is positional and must follow the field order of sdvr_sim_fault_t. The start
    // is fixed at call 1 and the caller chooses the number of times; sdvr_sim_fail_from does the
    // reverse, passing its kth and a fixed 0.
    sdvr_sim_fault_t fault{call, board, code, 1, times};
    return sdvr_sim_add_fault(&fault);
}

SDVR_API sdvr_err_t sdvr_sim_fail_from(const char* call, int32_t board, sdvr_err_t code,
                                       uint32_t kth) {
    sdvr_sim_fault_t fault{call, board, code, kth, 0};
    return sdvr_sim_add_fault(&fault);
}

SDVR_API void sdvr_sim_clear_faults(void) {
    Simulator::Get().faults.Clear();
    JournalControl("clear_faults()", SDVR_ERR_NONE);
}

// Returns 0 for a null or unknown name as well. "*" is not the name of a call, so it gives 0 and
// no sum.
SDVR_API uint64_t sdvr_sim_fault_fired(const char* call) {
    if (call == nullptr) return 0;
    auto id = sdvr_sim::FindCall(call);
    return id ? Simulator::Get().faults.Fired(*id) : 0;
}

SDVR_API uint32_t sdvr_sim_call_count(const char* call) {
    if (call == nullptr) return 0;
    auto id = sdvr_sim::FindCall(call);
    if (!id) return 0;
    // The counters are indexed by CallId, as the name table is.
    return Simulator::Get().call_counts[static_cast<std::size_t>(*id)].load();
}

SDVR_API size_t sdvr_sim_journal_size(void) { return Simulator::Get().journal.Size(); }

SDVR_API uint64_t sdvr_sim_journal_total(void) { return Simulator::Get().journal.Total(); }

// Returns the length without the NUL, or the largest size_t when there is no such line. A caller
// can pass a null buffer to learn the length first: a line of 40 characters needs a size of 41. A
// buffer that is too small is left untouched, and the length is returned all the same.
SDVR_API size_t sdvr_sim_journal_line(size_t index, char* line, size_t size) {
    auto text = Simulator::Get().journal.Line(index);
    if (!text) return static_cast<size_t>(-1);
    if (line != nullptr && size > text->size()) std::memcpy(line, text->c_str(), text->size() + 1);
    return text->size();
}

SDVR_API void sdvr_sim_journal_clear(void) { Simulator::Get().journal.Clear(); }

SDVR_API void sdvr_sim_journal_enable(int on) { Simulator::Get().journal.Enable(on != 0); }

SDVR_API sdvr_err_t sdvr_sim_journal_set_file(const char* path) {
    // A null path counts as an empty one: it stops writing to a file and succeeds.
    return Simulator::Get().journal.SetFile(path == nullptr ? "" : path) ? SDVR_ERR_NONE
                                                                         : SDVR_ERR_INVALID_ARG;
}

SDVR_API sdvr_err_t sdvr_sim_deliver_sensors(uint32_t board_index, uint32_t sensor_map) {
    auto& sim = Simulator::Get();
    sdvr_err_t code = SDVR_ERR_NONE;
    sdvr_sensor_callback_t callback = nullptr;
    {
        sdvr_sim::SimLocks locks;
        locks.LockModel();
        // The callback and the open state are read under the same lock, and the decision rests on
        // this local copy, so a registration that changes later does not affect this delivery.
        callback = sim.sensor_callback.load();
        // Tested first, so a closed SDK is reported as such even when there is no callback either.
        if (!sim.open)
            code = SDVR_ERR_SDK_NOT_INIT;
        else if (callback == nullptr)
            code = SDVR_ERR_SIM_NO_CALLBACK;
    }
    char text[96];
    std::snprintf(text, sizeof text, "deliver_sensors(board_index=%u, sensor_map=0x%X)",
                  static_cast<unsigned>(board_index), static_cast<unsigned>(sensor_map));
    // Written before the callback runs, so that lines of SDK calls made inside it come after this
    // one.
    JournalControl(text, code);
    // The callback runs with no simulator lock held: it may call the SDK.
    if (code == SDVR_ERR_NONE) callback(board_index, sensor_map);
    return code;
}

// Works like sdvr_sim_deliver_sensors: decide under the model lock, journal, then call back with
// the lock released. The board index is handed on without being checked against the model.
SDVR_API sdvr_err_t sdvr_sim_deliver_signal(uint32_t board_index, const SignalRecord* signal) {
    if (signal == nullptr) return SDVR_ERR_INVALID_ARG;
    auto& sim = Simulator::Get();
    sdvr_err_t code = SDVR_ERR_NONE;
    sdvr_signals_callback_t callback = nullptr;
    {
        sdvr_sim::SimLocks locks;
        locks.LockModel();
        callback = sim.signals_callback.load();
        if (!sim.open)
            code = SDVR_ERR_SDK_NOT_INIT;
        else if (callback == nullptr)
            code = SDVR_ERR_SIM_NO_CALLBACK;
    }
    JournalControl("deliver_signal(board_index=" + std::to_string(board_index) +
                       ", signal=" + sdvr_sim::FormatRecord(*signal) + ")",
                   code);
    if (code == SDVR_ERR_NONE) {
        // The callback gets a copy of its own: the SDK's record, not the caller's.
        SignalRecord record = *signal;
        callback(board_index, &record);
    }
    return code;
}

}  // extern "C"
