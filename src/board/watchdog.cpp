#include "board/corvane_board.h"

void CCorvaneBoard::KickWatchdog(bool on) {
    // Hand-off (board health): when the watchdog option is on, set the SDK
    // watchdog (WatchdogArmed after the SDK accepts); then always run
    // BoardService(pt::now(true)).
    (void)on;
}
