#include "board/corvane_board.h"

void CCorvaneBoard::OnSignal(sdvr_signal_info_t* signalInfo) {
    // Hand-off (SDK signals): decode the signal record and report it.
    (void)signalInfo;
}
