// The captions of a spot-monitor page: one overlay per pane, every caption
// rendered and sent again on each pass.
#include "output/output_captions.h"

#include <cstring>

#include "base/log_message.h"
#include "base/sdk_error.h"
#include "channel/corvane_input.h"
#include "output/caption.h"
#include "output/corvane_output.h"
#include "overlay/osd_bitmap.h"
#include "overlay/overlay_frame.h"
#include "overlay/render_text.h"
#include "sdvr_sdk.h"

namespace {

struct PaneGeometry {
    std::int32_t Columns;  // n
    std::int32_t Width;    // PW
    std::int32_t Height;   // PH
};

// Deletes every overlay of the port and adds `target` new ones, one per
// pane, placed and shown.
void RecreateOverlays(std::uint8_t boardIndex, CCorvaneOutput& output, std::uint8_t port,
                      std::int32_t target, const PaneGeometry& pane) {
    const unsigned b = boardIndex;
    const unsigned p = port;
    for (std::size_t i = 0; i < output.OverlayIds.size(); ++i) {
        if (sdvr_err_t code = sdvr_smo_delete_overlay(output.OverlayHandle, output.OverlayIds[i]))
            LogMessage(LogError, "board %u smo %u delete overlay %u error %s", b, p,
                       static_cast<unsigned>(i), SdkErrorText(code));
    }
    output.OverlayIds.clear();
    for (std::int32_t k = 0; k < target; ++k) {
        std::uint8_t id = 0;
        if (sdvr_err_t code =
                sdvr_smo_add_overlay(output.OverlayHandle, static_cast<std::uint16_t>(pane.Width),
                                     static_cast<std::uint16_t>(pane.Height),
                                     SDVR_OVERLAY_FORMAT_YUV420, &id)) {
            LogMessage(LogError, "board %u smo %u add overlay %u error %s", b, p,
                       static_cast<unsigned>(k), SdkErrorText(code));
            continue;
        }
        output.OverlayIds.push_back(id);
        const auto x = static_cast<std::uint16_t>((k % pane.Columns) * pane.Width);
        const auto y = static_cast<std::uint16_t>((k / pane.Columns) * pane.Height);
        if (sdvr_err_t code = sdvr_smo_set_overlay_pos(output.OverlayHandle, id, x, y))
            LogMessage(LogError, "board %u smo %u position overlay %u error %s", b, p,
                       static_cast<unsigned>(k), SdkErrorText(code));
        if (sdvr_err_t code = sdvr_smo_show_overlay(output.OverlayHandle, id, 128))
            LogMessage(LogError, "board %u smo %u show overlay %u error %s", b, p,
                       static_cast<unsigned>(k), SdkErrorText(code));
    }
}

// Where a caption of w x h stands in pane (col, row): by the column and row
// of its keypad position; outer picture edges keep 42 pixels, inner pane
// edges 10, and a caption centred or at the far side of the last column or
// row moves 32 more.
void PlaceCaption(std::int32_t position, std::int32_t col, std::int32_t row, std::int32_t w,
                  std::int32_t h, const PaneGeometry& pane, OverlayPlacement* placement) {
    const std::int32_t last = pane.Columns - 1;
    std::int32_t x = 0;
    switch ((position - 1) % 3) {
    case 0:
        x = col == 0 ? 42 : 10;
        break;
    case 1:
        x = (pane.Width - w) / 2 - (col == last ? 32 : 0);
        break;
    default:
        x = pane.Width - w - 10 - (col == last ? 32 : 0);
        break;
    }
    std::int32_t y = 0;
    if (position <= 3) {
        y = row == 0 ? 42 : 10;
    } else if (position <= 6) {
        y = (pane.Height - h) / 2 - (row == last ? 32 : 0);
    } else {
        y = pane.Height - h - 10 - (row == last ? 32 : 0);
    }
    placement->x = static_cast<std::int16_t>(x);
    placement->y = static_cast<std::int16_t>(y);
}

// Whether rectangle `outer` contains rectangle `inner`.
bool Contains(const OverlayPlacement& outer, const OverlayPlacement& inner) {
    return inner.x >= outer.x && inner.y >= outer.y &&
           inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

// Clears overlay id of pane k; on success the pane's placement is forgotten.
void ClearPane(std::uint8_t boardIndex, CCorvaneOutput& output, std::uint8_t port, std::int32_t k,
               std::uint8_t id) {
    if (sdvr_err_t code = sdvr_smo_clear_overlay(output.OverlayHandle, id)) {
        LogMessage(LogError, "board %u smo %u clear overlay %u error %s", unsigned{boardIndex},
                   unsigned{port}, static_cast<unsigned>(k), SdkErrorText(code));
        return;
    }
    output.Placements.erase(k);
}

// Renders the caption of pane k into an overlay buffer and sends it.
void DrawCaption(std::uint8_t boardIndex, CCorvaneOutput& output, std::uint8_t port, std::int32_t k,
                 std::uint8_t id, const Caption& caption, const PaneGeometry& pane) {
    const unsigned b = boardIndex;
    const unsigned p = port;
    const auto pane_k = static_cast<unsigned>(k);
    OsdBitmap measure;
    CreateCanvas(&measure, static_cast<std::uint16_t>(pane.Width),
                 static_cast<std::uint16_t>(pane.Height));
    const TextSize size = MeasureText(&measure, caption.Text, caption.FontSize);
    OsdBitmap canvas;
    CreateCanvas(&canvas, static_cast<std::uint16_t>(size.Width),
                 static_cast<std::uint16_t>(size.Height));
    SetColours(&canvas, caption.Colour, "CLEAR");
    ClearBitmap(&canvas);

    OverlayPlacement placement;
    std::memset(&placement, 0, sizeof placement);
    placement.overlay_num = id;
    placement.width = canvas.Width;
    placement.height = canvas.Height;
    PlaceCaption(caption.Position, k % pane.Columns, k / pane.Columns, canvas.Width, canvas.Height,
                 pane, &placement);

    // A caption that no longer covers the last one sent on the pane would
    // leave parts of it behind: clear the overlay first.
    auto last = output.Placements.find(k);
    if (last != output.Placements.end() && !Contains(placement, last->second))
        ClearPane(boardIndex, output, port, k, id);

    sdvr_av_buffer_t* buffer = nullptr;
    if (sdvr_err_t refused =
            sdvr_get_video_overlay_buffer(output.OverlayHandle, &placement, &buffer, 1)) {
        LogMessage(LogAttention, "board %u smo %u get overlay %u error %s", b, p, pane_k,
                   SdkErrorText(refused));
    } else {
        DrawText(&canvas, caption.Text, caption.FontSize, 0, 0);
        std::uint8_t* payload = nullptr;
        std::uint32_t payloadSize = 0;
        if (sdvr_err_t code = sdvr_av_buf_payload(buffer, &payload, &payloadSize)) {
            LogMessage(LogError, "board %u smo %u overlay %u payload error %s", b, p, pane_k,
                       SdkErrorText(code));
        } else {
            (void)ToOverlayFrame(canvas, payload, payloadSize);
        }
        if (sdvr_err_t code = sdvr_set_buffer_frame_type(buffer, SDVR_FRAME_VIDEO_OVERLAY))
            LogMessage(LogError, "board %u smo %u overlay %u frame type error %s", b, p, pane_k,
                       SdkErrorText(code));
        // The buffer goes back to the SDK through the send, whatever
        // happened to it before.
        if (sdvr_err_t code = sdvr_send_video_overlay(output.OverlayHandle, buffer)) {
            LogMessage(LogError, "board %u smo %u send overlay %u error %s", b, p, pane_k,
                       SdkErrorText(code));
        } else {
            output.Placements[k] = placement;
        }
    }
    ReleaseBitmap(&canvas);
    ReleaseBitmap(&measure);
}

}  // namespace

void RefreshOverlays(std::uint8_t boardIndex, const pt::tobjlist<CCorvaneInput>& inputs,
                     CCorvaneOutput& output, std::uint8_t port,
                     const std::vector<std::int32_t>& page, std::int32_t columns,
                     pt::datetime nowLocal) {
    // The service pass calls this only for outputs with overlays; an output
    // without a handle makes no overlay call at all.
    if (output.OverlayHandle == 0) return;
    if (columns < 1) columns = 1;
    const PaneGeometry pane{columns, output.Width / columns, output.Height / columns};
    const std::int32_t target = page.empty() ? 0 : columns * columns;
    if (static_cast<std::size_t>(target) != output.OverlayIds.size())
        RecreateOverlays(boardIndex, output, port, target, pane);

    for (std::size_t i = 0; i < output.OverlayIds.size(); ++i) {
        const auto k = static_cast<std::int32_t>(i);
        const std::uint8_t id = output.OverlayIds[i];
        Caption caption;
        if (i < page.size() && page[i] >= 0 && page[i] < inputs.get_count()) {
            if (const CCorvaneInput* input = inputs[page[i]])
                caption = ComposeCaption(*input, nowLocal);
        }
        if (Shown(caption)) {
            DrawCaption(boardIndex, output, port, k, id, caption, pane);
        } else if (output.Placements.count(k) != 0) {
            ClearPane(boardIndex, output, port, k, id);
        }
    }
}
