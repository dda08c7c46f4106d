// Control calls on spot-monitor ports: the overlays a port has, and its
// picture as RGB or as a PNG file (smo_picture.h).
#include <cstring>
#include <string>

#include "calls/record_format.h"
#include "model/simulator.h"
#include "picture/smo_picture.h"
#include "sdvr_sim.h"

using sdvr_sim::Simulator;
using sdvr_sim::SmoPortModel;

namespace {

// The port, or the code to answer. REQUIRES: the model lock held.
sdvr_err_t FindSimPort(Simulator& sim, uint32_t board_index, uint32_t port,
                       const SmoPortModel** found) {
    // Loads the model if need be, so the board and port checks below have one to look at.
    if (sdvr_err_t code = sim.EnsureModelForRead()) return code;
    if (board_index >= sim.model->boards.size()) return SDVR_ERR_INVALID_BOARD;
    const auto& ports = sim.model->boards[board_index].smo_ports;
    // Ports count from 1, so port 1 is element 0. Port 0 needs its own test, because port - 1
    // would wrap round.
    if (port == 0 || port > ports.size()) return SDVR_ERR_INVALID_SMO_PORT;
    *found = &ports[port - 1];
    return SDVR_ERR_NONE;
}

}  // namespace

extern "C" {

SDVR_API sdvr_err_t sdvr_sim_get_overlays(uint32_t board_index, uint32_t port,
                                          sdvr_sim_overlay_t* overlays, uint32_t capacity,
                                          uint32_t* count) {
    // A null array is accepted with capacity 0, which lets a caller ask for the count alone.
    if (count == nullptr || (overlays == nullptr && capacity != 0)) return SDVR_ERR_INVALID_ARG;
    auto& sim = Simulator::Get();
    // Held to the end, since p points into the model and must not outlive the lock.
    std::lock_guard lock(sim.mutex);
    const SmoPortModel* p = nullptr;
    if (sdvr_err_t code = FindSimPort(sim, board_index, port, &p)) return code;
    *count = static_cast<uint32_t>(p->overlay_set.overlays.size());
    uint32_t i = 0;
    for (const auto& [number, overlay] : p->overlay_set.overlays) {
        // The count stored above is the full number, even when the array is shorter: with 5
        // overlays and capacity 2, two entries are filled and the count is 5.
        if (i == capacity) break;
        sdvr_sim_overlay_t& out = overlays[i++];
        // Clears the entry first, so visible_pixels counts up from zero below.
        std::memset(&out, 0, sizeof out);
        out.overlay_num = number;
        out.alpha = overlay.alpha;
        out.width = overlay.width;
        out.height = overlay.height;
        out.x = overlay.x;
        out.y = overlay.y;
        // A pixel counts as visible when its luma is not 0, whatever the overlay's alpha is.
        for (uint8_t luma : overlay.luma)
            if (luma != 0) ++out.visible_pixels;
    }
    return SDVR_ERR_NONE;
}

// Copies the port's picture into rgb, three bytes a pixel. Width and height are set as soon as the
// port is found, so a caller can pass a null rgb to learn the size, and also gets it when the
// buffer proves too small.
SDVR_API sdvr_err_t sdvr_sim_render_smo(uint32_t board_index, uint32_t port, uint8_t* rgb,
                                        size_t size, uint32_t* width, uint32_t* height) {
    if (width == nullptr || height == nullptr) return SDVR_ERR_INVALID_ARG;
    auto& sim = Simulator::Get();
    sdvr_sim::RgbPicture picture;
    {
        std::lock_guard lock(sim.mutex);
        const SmoPortModel* p = nullptr;
        if (sdvr_err_t code = FindSimPort(sim, board_index, port, &p)) return code;
        *width = p->width;
        *height = p->height;
        if (rgb == nullptr) return SDVR_ERR_NONE;
        // The first factor is widened to size_t, so the product is not computed in a narrower
        // type. A 720 by 576 port needs 1244160 bytes.
        if (size < std::size_t{p->width} * p->height * 3) return SDVR_ERR_SIM_BUFFER_SMALL;
        // Rendering reads the model and needs the lock; the result is a picture of its own, so the
        // copy to the caller can wait until the lock is released.
        picture = sdvr_sim::RenderPort(*sim.model, board_index, *p);
    }
    std::memcpy(rgb, picture.rgb.data(), picture.rgb.size());
    return SDVR_ERR_NONE;
}

// Renders under the lock like sdvr_sim_render_smo, but writes the picture to a file. An empty path
// is refused along with a null one.
SDVR_API sdvr_err_t sdvr_sim_write_smo_png(uint32_t board_index, uint32_t port, const char* path) {
    if (path == nullptr || *path == '\0') return SDVR_ERR_INVALID_ARG;
    auto& sim = Simulator::Get();
    sdvr_sim::RgbPicture picture;
    {
        std::lock_guard lock(sim.mutex);
        const SmoPortModel* p = nullptr;
        if (sdvr_err_t code = FindSimPort(sim, board_index, port, &p)) return code;
        picture = sdvr_sim::RenderPort(*sim.model, board_index, *p);
    }
    // The file is written with no simulator lock held.
    std::string error;
    if (!sdvr_sim::WritePng(picture, path, &error)) {
        // This line carries the writer's own message, while the caller gets only the general file
        // error.
        sim.journal.Write("sim: write_smo_png: " + error);
        return SDVR_ERR_SIM_FILE;
    }
    sim.journal.Write("sim: write_smo_png(board_index=" + std::to_string(board_index) + ", port=" +
                      std::to_string(port) + ", path=" + sdvr_sim::QuoteText(path) + ") = 0");
    return SDVR_ERR_NONE;
}

}  // extern "C"
