/*
 * Translates between CallId values and call names. The name array and the enum are both expanded
 * from calls.def, so a CallId is also the index of its name, and FindCall can turn a loop index
 * straight back into an id.
 */
#include "calls/call_table.h"

#include <array>

#include "sdvr_sim.h"

namespace sdvr_sim {
namespace {

constexpr std::array<std::string_view, kCallCount> kNames = {
#define SDVR_CALL(name) #name,
#include "calls/calls.def"
#undef SDVR_CALL
};

static_assert(kCallCount <= SDVR_ERR_SIM_NOT_MODELLED_LAST - SDVR_ERR_SIM_NOT_MODELLED + 1,
              "every call needs a not-modelled code of its own");

}  // namespace

// The id must be a real enumerator, as the index is not checked.
std::string_view CallName(CallId id) { return kNames[static_cast<std::size_t>(id)]; }

std::optional<CallId> FindCall(std::string_view name) {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i] == name) return static_cast<CallId>(i);
    }
    return std::nullopt;
}

}  // namespace sdvr_sim
