// SDK-wide calls: life cycle, error texts, callbacks, parameters, versions,
// board count and the standard utilities.
#include <cstdlib>

#include "calls/error_text.h"
#include "calls/record_format.h"
#include "live/live_engine.h"
#include "model/simulator.h"
#include "sdvr_sdk.h"

using sdvr_sim::Call;
using sdvr_sim::CallId;

namespace {

// The file named by SDVR_SIM_JOURNAL, opened (truncated) when the name
// differs from the file being written.
void FollowJournalEnvironment(sdvr_sim::Simulator& sim) {
    const char* path = std::getenv("SDVR_SIM_JOURNAL");
    // An unset or empty variable leaves the current journal as it is, so it cannot switch one off.
    // The null test has to come before the dereference. When the name is unchanged the early
    // return keeps SetFile from truncating what earlier init and close cycles of the process
    // wrote.
    if (path == nullptr || *path == '\0' || sim.journal.FilePath() == path) return;
    sim.journal.SetFile(path);
}

// The one body behind the three callback setters. The slot is atomic because it is also read
// elsewhere, as in sdvr_sim_deliver_stream. A null callback is stored like any other value and so
// unregisters the previous one.
template <class Callback>
sdvr_err_t RegisterCallback(CallId id, std::atomic<Callback>& slot, Callback callback) {
    Call call(id);
    call.ArgPointer("callback", reinterpret_cast<const void*>(callback));
    if (!call.Ready(std::nullopt)) return call.Finish();
    slot.store(callback);
    return call.Finish(SDVR_ERR_NONE);
}

// Both SDK version calls answer the same model; they differ only in the
// width of the build number (the short form keeps its low 8 bits).
template <class Build>
sdvr_err_t AnswerSdkVersion(CallId id, uint8_t* major, uint8_t* minor, uint8_t* revision,
                            Build* build) {
    Call call(id);
    // All four pointers are checked before anything is written, so a null one leaves the other
    // outputs untouched.
    if (!call.Ready(std::nullopt, {major, minor, revision, build})) return call.Finish();
    // With a model build number of 300, the uint8_t form answers 44 (300 - 256) and the uint32_t
    // form answers 300.
    const auto& v = call.model().sdk_version;
    *major = v.major;
    *minor = v.minor;
    *revision = v.revision;
    *build = static_cast<Build>(v.build);
    call.OutNumber("major", *major);
    call.OutNumber("minor", *minor);
    call.OutNumber("revision", *revision);
    call.OutNumber("build", *build);
    return call.Finish(SDVR_ERR_NONE);
}

}  // namespace

extern "C" {

SDVR_API sdvr_err_t sdvr_sdk_init(void) {
    auto& sim = sdvr_sim::Simulator::Get();
    // The journal is chosen before the Call is constructed, so that this init is itself recorded
    // in the new file.
    FollowJournalEnvironment(sim);
    Call call(CallId::sdvr_sdk_init);
    // ReadyClosed is used instead of Ready because the SDK is not open yet; Ready would refuse the
    // call.
    if (!call.ReadyClosed()) return call.Finish();
    if (sim.open) return call.Finish(SDVR_ERR_SDK_ALREADY_INIT);
    // A failure here returns while sim.open is still false, so the caller may simply try init
    // again.
    if (sdvr_err_t code = sim.EnsureModel()) return call.Finish(code);
    sim.open = true;
    auto& live = sdvr_sim::LiveEngine::Get();
    // The statistics are cleared before the boards start, so nothing the new run counts is wiped.
    live.ResetStats();
    live.StartBoards(call.lock());  // boards the scenario has connected already
    call.OutNumber("board_count", sim.model->boards.size());
    return call.Finish(SDVR_ERR_NONE);
}

SDVR_API sdvr_err_t sdvr_sdk_close(void) {
    Call call(CallId::sdvr_sdk_close);
    if (!call.Ready(std::nullopt)) return call.Finish();
    auto& sim = call.sim();
    // The live threads end first (the lock is released meanwhile): no
    // callback runs once the close returns.
    sdvr_sim::LiveEngine::Get().StopAll(call.lock());
    // Tested again because StopAll gave up the lock: another thread may have completed its own
    // close meanwhile. The later one then answers not initialised instead of tearing down twice.
    if (!sim.open) return call.Finish(SDVR_ERR_SDK_NOT_INIT);
    // Registrations do not survive a close; the application has to set its callbacks again after
    // the next init.
    sim.signals_callback.store(nullptr);
    sim.stream_callback.store(nullptr);
    sim.sensor_callback.store(nullptr);
    for (auto& board : sim.model->boards) board.connected = false;
    sim.model->channels.clear();
    // Stream buffers never given back are reported, then freed with the run.
    const std::size_t held = sim.DropBuffers();
    sim.open = false;
    sim.model_stale = true;
    // The close is complete by now whichever code is answered. With two buffers still held the
    // journal gets held_buffers=2 and the caller an error, yet the SDK is closed and a second
    // close would answer SDVR_ERR_SDK_NOT_INIT.
    if (held != 0) {
        call.OutNumber("held_buffers", held);
        return call.Finish(SDVR_ERR_BUFFER_NOT_RETURNED);
    }
    return call.Finish(SDVR_ERR_NONE);
}

// No readiness check is made, so texts can be asked for before init or after close. The journal
// records the lookup as SDVR_ERR_NONE whatever code was asked about.
SDVR_API const char* sdvr_get_error_text(sdvr_err_t code) {
    Call call(CallId::sdvr_get_error_text);
    call.ArgSigned("code", code);
    const char* text = sdvr_sim::ErrorText(code);
    call.Out("text", sdvr_sim::QuoteText(text));
    call.Finish(SDVR_ERR_NONE);
    return text;
}

SDVR_API sdvr_err_t sdvr_set_signals_callback(sdvr_signals_callback_t callback) {
    return RegisterCallback(CallId::sdvr_set_signals_callback,
                            sdvr_sim::Simulator::Get().signals_callback, callback);
}

SDVR_API sdvr_err_t sdvr_set_stream_callback(sdvr_stream_callback_t callback) {
    return RegisterCallback(CallId::sdvr_set_stream_callback,
                            sdvr_sim::Simulator::Get().stream_callback, callback);
}

SDVR_API sdvr_err_t sdvr_set_sensor_callback(sdvr_sensor_callback_t callback) {
    return RegisterCallback(CallId::sdvr_set_sensor_callback,
                            sdvr_sim::Simulator::Get().sensor_callback, callback);
}

SDVR_API sdvr_err_t sdvr_get_sdk_params(SdkParameters* params) {
    Call call(CallId::sdvr_get_sdk_params);
    call.ArgPointer("params", params);
    if (!call.Ready(std::nullopt, {params})) return call.Finish();
    const auto& m = call.model();
    SdkParameters r{};
    r.timeout_seconds = m.timeout_seconds;
    r.stream_buffer_count = m.stream_buffer_count;
    r.stream_buffer_size = m.stream_buffer_size;
    r.overlay_buffer_count = m.overlay_buffer_count;
    r.debug_flags = m.debug_flags;
    // The name is lent, not copied: the pointer leads into the model's string and holds only until
    // that string is changed or destroyed. An empty name is reported as null, which
    // sdvr_set_sdk_params turns back into an empty one.
    r.debug_file_name = m.debug_file_name.empty() ? nullptr : m.debug_file_name.c_str();
    *params = r;
    call.Out("params", sdvr_sim::FormatRecord(r));
    return call.Finish(SDVR_ERR_NONE);
}

SDVR_API sdvr_err_t sdvr_set_sdk_params(const SdkParameters* params) {
    Call call(CallId::sdvr_set_sdk_params);
    // The arguments are recorded before Ready refuses a null pointer, so the record may be
    // formatted only when there is one.
    if (params == nullptr) {
        call.ArgPointer("params", params);
    } else {
        call.ArgRaw("params", sdvr_sim::FormatRecord(*params));
    }
    if (!call.Ready(std::nullopt, {params})) return call.Finish();
    // The name is copied before the model is touched, so a record obtained from
    // sdvr_get_sdk_params, whose name points into the model, can be passed straight back. A name
    // of 255 characters is accepted; 256 is refused with every parameter unchanged.
    std::string file = params->debug_file_name == nullptr ? "" : params->debug_file_name;
    if (file.size() > 255) return call.Finish(SDVR_ERR_INVALID_ARG);
    auto& m = call.model();
    m.timeout_seconds = params->timeout_seconds;
    m.stream_buffer_count = params->stream_buffer_count;
    m.stream_buffer_size = params->stream_buffer_size;
    m.overlay_buffer_count = params->overlay_buffer_count;
    m.debug_flags = params->debug_flags;
    m.debug_file_name = file;
    return call.Finish(SDVR_ERR_NONE);
}

SDVR_API sdvr_err_t sdvr_get_sdk_version(uint8_t* major, uint8_t* minor, uint8_t* revision,
                                         uint8_t* build) {
    return AnswerSdkVersion(CallId::sdvr_get_sdk_version, major, minor, revision, build);
}

SDVR_API sdvr_err_t sdvr_get_sdk_version_ex(uint8_t* major, uint8_t* minor, uint8_t* revision,
                                            uint32_t* build) {
    return AnswerSdkVersion(CallId::sdvr_get_sdk_version_ex, major, minor, revision, build);
}

SDVR_API uint32_t sdvr_get_board_count(void) {
    Call call(CallId::sdvr_get_board_count);
    uint32_t count = 0;
    // When Ready refuses, the count stays 0, since this call has no way to return a code; the bare
    // Finish below puts the outcome in the journal.
    if (call.Ready(std::nullopt)) count = static_cast<uint32_t>(call.model().boards.size());
    call.OutNumber("count", count);
    call.Finish();
    return count;
}

}  // extern "C"
