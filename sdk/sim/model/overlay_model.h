// overlay_model.h - the overlays of a spot-monitor port.
//
// The overlays of a spot-monitor port: what sdvr_smo_add_overlay and the
// calls after it keep, and the overlay buffers handed out for captions.
#ifndef SDVR_SIM_MODEL_OVERLAY_MODEL_H
#define SDVR_SIM_MODEL_OVERLAY_MODEL_H

#include <cstdint>
#include <map>
#include <vector>

namespace sdvr_sim {

// One overlay added on a port: a YUV 4:2:0 surface of its own size, placed
// at (x, y) of the port's picture. Luma 0 is the transparent key; a chroma
// pair of 0 means the block has no colour of its own (shown grey).
struct OverlayModel {
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t x = 0;
    uint16_t y = 0;
    uint8_t alpha = 0;          // 0 hidden (the state after add) to 255 opaque
    std::vector<uint8_t> luma;  // width x height
    std::vector<uint8_t> cb;    // (width / 2) x (height / 2)
    std::vector<uint8_t> cr;

    void Clear();  // every pixel transparent
};

// The overlay set of one overlay handle (one port). Numbers are handed out
// lowest free first, from 0, at most kMaxOverlays at a time.
struct OverlaySetModel {
    static constexpr uint32_t kMaxOverlays = 16;
    std::map<uint8_t, OverlayModel> overlays;
};

}  // namespace sdvr_sim

#endif  // SDVR_SIM_MODEL_OVERLAY_MODEL_H
