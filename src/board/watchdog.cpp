// The board's SDK watchdog, kicked at every watchdog message of the core.
#include "base/log_message.h"
#include "base/sdk_error.h"
#include "board/corvane_board.h"
#include "port/mutex.h"

void CCorvaneBoard::KickWatchdog(bool on) {
    MutexLock guard(BoardLock);
    if (WatchdogEnabled) {
        // Arm while the SDK has not yet accepted an arming, refresh after.
        // A failed kick leaves WatchdogArmed as it was, so the next kick
        // arms again.
        const std::uint32_t state =
            !on ? SDVR_WATCHDOG_OFF
                : (WatchdogArmed.load() == 0 ? SDVR_WATCHDOG_ARM : SDVR_WATCHDOG_REFRESH);
        // Time-out 0: the board keeps its own expiry time.
        if (sdvr_err_t code = sdvr_set_watchdog_state_ex(BoardIndex, state, 0)) {
            LogMessage(LogError, "board %u set watch dog %u error %s",
                       static_cast<unsigned>(BoardIndex), on ? 1u : 0u, SdkErrorText(code));
        } else if ((on ? 1u : 0u) != WatchdogArmed.load()) {
            LogMessage(LogInfo, "board %u watch dog %s", static_cast<unsigned>(BoardIndex),
                       on ? "enabled" : "disabled");
            WatchdogArmed = on ? 1u : 0u;
        }
    }
    // The service runs at every kick, whatever the watchdog did: the core's
    // kick period is its only period.
    BoardService(pt::now(true));
}
