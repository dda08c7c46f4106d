// call_table.h - CallId, the SDK's calls by number and name.
//
// The SDK's calls by number and name.
#ifndef SDVR_SIM_CALLS_CALL_TABLE_H
#define SDVR_SIM_CALLS_CALL_TABLE_H

#include <cstddef>
#include <optional>
#include <string_view>

namespace sdvr_sim {

enum class CallId : unsigned {
#define SDVR_CALL(name) name,
#include "calls/calls.def"
#undef SDVR_CALL
};

inline constexpr std::size_t kCallCount = 0
#define SDVR_CALL(name) +1
#include "calls/calls.def"
#undef SDVR_CALL
    ;

// The call's name as the SDK exports it.
std::string_view CallName(CallId id);
// The call of that exact name, if there is one.
std::optional<CallId> FindCall(std::string_view name);

}  // namespace sdvr_sim

#endif  // SDVR_SIM_CALLS_CALL_TABLE_H
