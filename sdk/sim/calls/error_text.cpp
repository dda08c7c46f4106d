/*
 * Maps result codes to texts, and names to codes. ErrorText tries, in this order, the stored
 * scenario detail, the fixed table kCodes, the generated not-modelled texts and last a numeric
 * fallback. Texts built at run time go through InternText, which keeps one copy of each in a set
 * guarded by a mutex, so plain pointers can be handed out. FindErrorCode reads only the table.
 */
#include "calls/error_text.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <set>

#include "sdvr_sim.h"

namespace sdvr_sim {
namespace {

struct CodeEntry {
    sdvr_err_t code;
    const char* name;
    const char* text;
};

// The name is stringised directly in this macro, so the table holds the spelling of the code and
// not its value; one more macro layer in between could expand it first.
#define CODE(name, text) \
    { name, #name, text }
const CodeEntry kCodes[] = {
    CODE(SDVR_ERR_NONE, "no error"),
    CODE(SDVR_ERR_FAILURE, "the operation failed on the board"),
    CODE(SDVR_ERR_SDK_NOT_INIT,
         "the SDK is not initialised (sdvr_sdk_init not called, or sdvr_sdk_close called)"),
    CODE(SDVR_ERR_SDK_ALREADY_INIT, "the SDK is already initialised"),
    CODE(SDVR_ERR_INVALID_BOARD, "board index out of range"),
    CODE(SDVR_ERR_INVALID_ARG, "invalid argument (a null pointer or a value out of range)"),
    CODE(SDVR_ERR_INVALID_HANDLE, "unknown or destroyed channel handle"),
    CODE(SDVR_ERR_INVALID_CHANNEL, "channel number out of range or already in use"),
    CODE(SDVR_ERR_BOARD_NOT_CONNECTED, "the board is not connected"),
    CODE(SDVR_ERR_BOARD_CONNECTED, "the board is already connected"),
    CODE(SDVR_ERR_TIMEOUT, "the board did not answer in time"),
    CODE(SDVR_ERR_NO_MEMORY, "out of memory"),
    CODE(SDVR_ERR_NO_BUFFER, "no buffer available"),
    CODE(SDVR_ERR_FIRMWARE, "firmware file missing or not valid"),
    CODE(SDVR_ERR_UNSUPPORTED, "not supported by this board"),
    CODE(SDVR_ERR_BUSY, "the board is busy"),
    CODE(SDVR_ERR_INVALID_SMO_PORT, "spot-monitor output port out of range"),
    CODE(SDVR_ERR_INVALID_OVERLAY, "unknown overlay handle or overlay number"),
    CODE(SDVR_ERR_INVALID_BUFFER, "unknown buffer, or a buffer already given back"),
    CODE(SDVR_ERR_BUFFER_NOT_RETURNED, "buffers were still held when the SDK closed"),
    CODE(SDVR_ERR_SIM_SCENARIO, "simulator scenario error"),
    CODE(SDVR_ERR_SIM_UNKNOWN_FIELD, "simulator: no modelled field of that name"),
    CODE(SDVR_ERR_SIM_BAD_VALUE, "simulator: value not valid for the field"),
    CODE(SDVR_ERR_SIM_UNKNOWN_CALL, "simulator: no SDK call of that name"),
    CODE(SDVR_ERR_SIM_NO_CALLBACK, "simulator: no callback registered to deliver to"),
    CODE(SDVR_ERR_SIM_BUFFER_SMALL, "simulator: the text buffer is too small"),
    CODE(SDVR_ERR_SIM_SDK_OPEN, "simulator: not allowed while the SDK is initialised"),
    CODE(SDVR_ERR_SIM_FILE, "simulator: the file could not be written"),
};
#undef CODE

std::mutex& TextMutex() {
    static std::mutex mutex;
    return mutex;
}

// Texts made at run time; never freed, so handed-out pointers stay valid.
std::set<std::string>& Texts() {
    // Only the pointer is static, so no destructor runs at exit. A std::set never moves its
    // elements on insert, which a vector of strings would do when it grows.
    static auto* texts = new std::set<std::string>;
    return *texts;
}

std::atomic<const char*> g_scenario_text{nullptr};

const char* NotModelledText(sdvr_err_t code) {
    static const char* texts[kCallCount] = {};
    static std::once_flag once;
    // The table is filled once, on first use. InternText takes the text mutex in here, so a caller
    // must not already hold it.
    std::call_once(once, [] {
        for (std::size_t i = 0; i < kCallCount; ++i) {
            texts[i] = InternText(std::string(CallName(static_cast<CallId>(i))) +
                                  ": not modelled by the simulator yet");
        }
    });
    // A code below the first not-modelled one gives a negative difference, which the cast turns
    // into a huge index; the one range check therefore covers both ends.
    auto index = static_cast<std::size_t>(code - SDVR_ERR_SIM_NOT_MODELLED);
    return index < kCallCount ? texts[index] : nullptr;
}

}  // namespace

const char* InternText(const std::string& text) {
    std::lock_guard lock(TextMutex());
    // Inserting a text that is already there yields the existing element, so asking for the same
    // unknown code again adds nothing to the set.
    return Texts().insert(text).first->c_str();
}

void SetScenarioErrorDetail(const std::string& detail) {
    g_scenario_text.store(InternText("simulator scenario error: " + detail));
}

const char* ErrorText(sdvr_err_t code) {
    // Must come before the table scan, because kCodes also lists this code and would answer with
    // its general text. That text is used only until a first detail has been stored.
    if (code == SDVR_ERR_SIM_SCENARIO) {
        if (const char* text = g_scenario_text.load()) return text;
    }
    for (const auto& entry : kCodes) {
        if (entry.code == code) return entry.text;
    }
    if (SDVR_SIM_IS_NOT_MODELLED(code)) {
        if (const char* text = NotModelledText(code)) return text;
    }
    // The longest result, for a ten-digit negative number, is 47 characters, so 64 bytes are
    // enough. An unlisted -1 would read "unknown SDK error code -1 (0xFFFFFFFF)".
    char text[64];
    std::snprintf(text, sizeof text, "unknown SDK error code %" PRId32 " (0x%" PRIX32 ")", code,
                  static_cast<uint32_t>(code));
    return InternText(text);
}

// The match is exact and case-sensitive. The generated not-modelled codes have no name here.
std::optional<sdvr_err_t> FindErrorCode(std::string_view name) {
    for (const auto& entry : kCodes) {
        if (name == entry.name) return entry.code;
    }
    return std::nullopt;
}

}  // namespace sdvr_sim
