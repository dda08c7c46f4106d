// smo_picture.h - the picture a spot-monitor port shows.
//
// The picture a spot-monitor port shows, as an RGB image: what a person
// would see on the monitor.
//
// The picture is composed from the port's state at the moment it is drawn:
// the background colour (black while none was set); every pane of a channel on the port (each a test
// pattern that names its board and camera, plain slate in its top and bottom
// quarters); then every shown overlay, keyed
// on its transparent colour (luma 0) and blended by its alpha.
//
// Panes: a pane with a non-zero size and show 1 is drawn at its place; a
// pane of zero size that is not paused fills the whole picture (the one-pane
// layout); paused panes and hidden panes (show 0 with a size) are not drawn.
// Panes are drawn in channel-handle order, later ones over earlier ones.
#ifndef SDVR_SIM_PICTURE_SMO_PICTURE_H
#define SDVR_SIM_PICTURE_SMO_PICTURE_H

#include <cstdint>
#include <string>
#include <vector>

#include "model/board_model.h"

namespace sdvr_sim {

struct RgbPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;  // width x height x 3, rows top to bottom
};

// REQUIRES: the model lock held; port is a port of the board.
RgbPicture RenderPort(const SdkModel& model, uint32_t board_index, const SmoPortModel& port);

// BT.601 studio range to RGB.
void YCbCrToRgb(uint8_t y, uint8_t cb, uint8_t cr, uint8_t* rgb);

// The picture as the bytes of an 8-bit RGB PNG file.
std::vector<uint8_t> EncodePng(const RgbPicture& picture);

// Writes the picture as an 8-bit RGB PNG file. On failure answers false and
// sets *error.
bool WritePng(const RgbPicture& picture, const std::string& path, std::string* error);

}  // namespace sdvr_sim

#endif  // SDVR_SIM_PICTURE_SMO_PICTURE_H
