// log_message.h - the module's one way to report.
#ifndef CORVANE_BASE_LOG_MESSAGE_H
#define CORVANE_BASE_LOG_MESSAGE_H

#include <cstdint>

// Levels in use.
inline constexpr std::uint32_t LogFatal = 100;     // fatal board errors from the SDK
inline constexpr std::uint32_t LogError = 75;      // failed SDK calls, other errors
inline constexpr std::uint32_t LogAttention = 50;  // conditions needing attention, health
inline constexpr std::uint32_t LogInfo = 25;       // configuration and state information
inline constexpr std::uint32_t LogDebug = 0;       // standard output only

// The message is formatted into at most 509 characters (longer ones are
// cut). Above level 0 it goes to the core as a log_msg document (kind 64):
// the empty declaration, then log_msg with the integer attribute level and
// the message as its one text child. Then it is written to standard output
// followed by a line break and an empty line.
// Keeps no state but the count below; may be called from any thread, the
// SDK's included.
void LogMessage(std::uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// How many messages of level LogError or above the calling thread has
// logged so far. A step that compares the count before and after knows
// whether anything it did failed (every refused SDK call is logged), without
// every operation below it reporting back: start-up uses it to tell a board
// that came up degraded.
std::uint64_t ErrorsLoggedOnThisThread();

#endif  // CORVANE_BASE_LOG_MESSAGE_H
