// The periodic board service: one pass per watchdog kick keeps the board
// clock, drives the relays from their holds and reports what was sent, and
// recomposes every spot-monitor output with its captions; stream buffers the
// SDK refused to take back are offered to it again. The core's kick
// period is the service's only period; whatever failed is tried again on the
// next kick, because every state kept here changes only on SDK success.
#include <tinyxml.h>

#include <cstdint>

#include "base/hold_expiry.h"
#include "base/log_message.h"
#include "base/posting.h"
#include "base/sdk_error.h"
#include "board/corvane_board.h"
#include "board/output_layout.h"
#include "output/output_captions.h"
#include "output/output_page.h"

namespace {

// Keeps the board clock on the host's: any difference of a second or more
// sets it, at most once per pass. A failed read leaves the clock alone.
void ServiceClock(const CCorvaneBoard& board, std::int32_t nowSeconds) {
    const auto index = static_cast<unsigned>(board.BoardIndex);
    std::int64_t boardSeconds = 0;
    if (sdvr_err_t code = sdvr_get_date_time(board.BoardIndex, &boardSeconds)) {
        LogMessage(LogError, "board %u get date time error %s", index, SdkErrorText(code));
        return;
    }
    if (boardSeconds == static_cast<std::int64_t>(nowSeconds)) return;
    if (sdvr_err_t code = sdvr_set_date_time(board.BoardIndex, nowSeconds)) {
        LogMessage(LogError, "board %u set date time error %s", index, SdkErrorText(code));
    }
}

// Prunes every relay's holds and drives each relay whose level differs from
// the one last driven; posts one Trigger report with an Output per relay
// driven (or tried), none when nothing changed.
void ServiceRelays(CCorvaneBoard& board, pt::datetime nowUtc, std::int32_t nowSeconds,
                   std::int32_t nowMillis) REQUIRES(board.BoardLock) {
    TiXmlElement trigger("Trigger");
    for (int r = 0; r < board.Relays.get_count(); ++r) {
        CCorvaneRelay* relay = board.Relays[r];
        if (relay == nullptr) continue;
        EraseExpiredHolds(relay->Holds, nowUtc);
        const bool active = !relay->Holds.empty();
        const std::uint8_t level = active != relay->NormallyLow ? 1 : 0;
        if (level == relay->State) continue;
        if (sdvr_err_t code =
                sdvr_trigger_relay(board.BoardIndex, static_cast<std::uint32_t>(r), level)) {
            // State stays as it was, so the same call is made on the next pass.
            LogMessage(LogError, "board %u %s relay %d error %s",
                       static_cast<unsigned>(board.BoardIndex), level != 0 ? "trigger" : "reset", r,
                       SdkErrorText(code));
        } else {
            relay->State = level;
        }
        // Reported whether or not the board took the level; Alarm is the
        // relay's logical state, before NormallyLow.
        TiXmlElement output("Output");
        output.SetAttribute("Number", r);
        output.SetAttribute("Alarm", active ? 1 : 0);
        output.SetAttribute("Time", nowSeconds);
        output.SetAttribute("Milliseconds", nowMillis);
        trigger.InsertEndChild(output);
    }
    // Posted with the board's lock held, as every log line of the pass is:
    // the report then leaves before anything else can change the relays.
    // The core must not call into the module from its callback (see
    // docs/module-interface.md).
    if (trigger.FirstChildElement() != nullptr) {
        PostDeviceElement(board.DeviceNumber.load(), trigger);
    }
}

// Recomposes every output: its page from its holds or its tour, laid out as
// panes on its port, then its captions. A port that can show more than one
// pane is frozen around the recomposition on every pass, changed or not, so
// that its monitor never shows a page half built.
void ServiceOutputs(CCorvaneBoard& board, pt::datetime nowUtc, pt::datetime nowLocal)
    REQUIRES(board.BoardLock) {
    for (int i = 0; i < board.Outputs.get_count(); ++i) {
        CCorvaneOutput* output = board.Outputs[i];
        if (output == nullptr) continue;
        // The port the output was built from: its position plus one, unless
        // an earlier port of the board could not be read at connection.
        const std::uint8_t port = output->Port;
        const bool grid = output->MaxCount > 1;
        if (grid) board.FreezeOutput(port, 1);
        const OutputPage page = ComposeOutputPage(*output, nowUtc);
        ApplyOutputLayout(board, *output, port, page.Inputs, page.Columns);
        if (output->OverlayHandle != 0) {
            // Caption step.
            RefreshOverlays(board.BoardIndex, board.Inputs, *output, port, page.Inputs,
                            page.Columns, nowLocal);
        }
        if (grid) board.FreezeOutput(port, 0);
    }
}

// Offers the SDK again every stream buffer it refused to take back: a
// channel whose buffers are all held gets no frame that would do it.
void ServiceRefusedBuffers(CCorvaneBoard& board) {
    for (int i = 0; i < board.Inputs.get_count(); ++i) {
        CCorvaneInput* input = board.Inputs[i];
        if (input != nullptr && input->Refused.Pending()) (void)input->Refused.Retry();
    }
}

}  // namespace

void CCorvaneBoard::BoardService(pt::datetime nowUtc) {
    // Unix seconds in 32 bits, as in every time the core receives; the
    // millisecond part is the same from either epoch.
    const auto nowSeconds = static_cast<std::int32_t>((nowUtc - pt::UnixEpoch) / 1000);
    const auto nowMillis = static_cast<std::int32_t>(nowUtc - 1000 * (nowUtc / 1000));
    ServiceClock(*this, nowSeconds);
    ServiceRelays(*this, nowUtc, nowSeconds, nowMillis);
    ServiceRefusedBuffers(*this);
    // Local time serves only caption text; taken after the relays.
    ServiceOutputs(*this, nowUtc, pt::now(false));
}

// Freezing a spot-monitor output around a recomposition of its panes.
void CCorvaneBoard::FreezeOutput(std::uint8_t port, std::uint32_t value) {
    if (sdvr_err_t code = sdvr_freeze_smo_output(BoardIndex, port, value)) {
        LogMessage(LogError, "board %u freeze smo %u error %s", static_cast<unsigned>(BoardIndex),
                   static_cast<unsigned>(port), SdkErrorText(code));
    }
}
