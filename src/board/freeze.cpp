// Freezing a spot-monitor output around a recomposition of its panes.
#include "base/log_message.h"
#include "base/sdk_error.h"
#include "board/corvane_board.h"

void CCorvaneBoard::FreezeOutput(std::uint8_t port, std::uint32_t value) {
    if (sdvr_err_t code = sdvr_freeze_smo_output(BoardIndex, port, value)) {
        LogMessage(LogError, "board %u freeze smo %u error %s", static_cast<unsigned>(BoardIndex),
                   static_cast<unsigned>(port), SdkErrorText(code));
    }
}
