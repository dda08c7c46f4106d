// board_model.h - BoardModel, the simulated boards.
//
// The simulated boards: every property an SDK call reads or changes. The
// SDK calls read and write this model under the simulator's locks
// (model/simulator.h says which); the scenario
// and the control interface set it through the field tables of
// model_fields.h.
#ifndef SDVR_SIM_MODEL_BOARD_MODEL_H
#define SDVR_SIM_MODEL_BOARD_MODEL_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/board_clock.h"
#include "model/live_anomaly.h"
#include "model/live_events.h"
#include "model/overlay_model.h"
#include "sdvr_sdk.h"

namespace sdvr_sim {

struct Version {
    uint8_t major = 0;
    uint8_t minor = 0;
    uint8_t revision = 0;
    uint32_t build = 0;
    bool operator==(const Version&) const = default;
};

// One spot-monitor output port (ports count from 1; index 0 is port 1).
struct SmoPortModel {
    // What sdvr_get_smo_attributes reports.
    uint16_t video_formats = 0;
    uint16_t width = 704;
    uint16_t height = 576;
    uint16_t capabilities = SDVR_SMO_CAP_OVERLAY | SDVR_SMO_CAP_GRID;
    // State set by the SMO calls.
    uint8_t bkg_y = 0;
    uint8_t bkg_cb = 0;
    uint8_t bkg_cr = 0;
    bool frozen = false;
    // Panes placed with sdvr_set_smo_grid_ex (enable 1), by channel handle,
    // and the pause flag last set per channel with sdvr_pause_smo_grid.
    std::map<sdvr_chan_handle_t, SmoGridRecord> grid;
    std::map<sdvr_chan_handle_t, bool> paused;
    // Handle of the overlays started on the port; 0 while none are started.
    sdvr_overlay_handle_t overlay_handle = 0;
    uint32_t overlay_layer = 0;
    // The overlays of that handle; emptied when it is stopped.
    OverlaySetModel overlay_set;
};

// An encoder channel created with sdvr_create_chan.
struct ChannelModel {
    uint32_t board_index = 0;
    uint32_t chan_num = 0;
    uint32_t video_format = SDVR_VIDEO_ENC_NONE;
    bool audio = false;
    bool encoder_enabled[2] = {false, false};
    EncoderParams encoder{};
    bool motion_enabled = false;
    uint32_t motion_threshold = 0;
    bool privacy_enabled = false;
    VideoInParams video_in{128, 128, 128, 128, 8};  // picture settings
    std::vector<uint8_t> motion_map;
    std::vector<uint8_t> privacy_map;
};

struct BoardModel {
    // PCI attributes.
    uint8_t pci_bus = 1;
    uint8_t pci_slot = 0;
    uint16_t vendor_id = 0x18A2;
    uint16_t device_id = 0x0020;
    uint16_t board_type = 0x0001;
    std::string serial;  // at most 19 characters

    Version driver_version{7, 14, 0, 5};
    Version firmware_version{7, 14, 0, 5};
    uint16_t firmware_year = 2024;
    uint8_t firmware_month = 1;
    uint8_t firmware_day = 15;

    uint32_t supported_vstd = SDVR_VSTD_D1_PAL | SDVR_VSTD_D1_NTSC | SDVR_VSTD_4CIF_PAL |
                              SDVR_VSTD_4CIF_NTSC | SDVR_VSTD_2CIF_PAL | SDVR_VSTD_2CIF_NTSC |
                              SDVR_VSTD_CIF_PAL | SDVR_VSTD_CIF_NTSC;

    // Board configuration record.
    uint32_t num_cameras = 4;
    uint32_t num_microphones = 4;
    bool has_smo = true;
    uint32_t num_sensors = 4;
    uint32_t num_relays = 4;
    uint32_t video_std = SDVR_VSTD_4CIF_PAL;
    uint32_t num_encoders = 4;
    uint32_t num_smos = 1;

    // Board attributes record.
    uint32_t board_revision = 1;
    uint32_t chip_count = 1;
    int32_t attribute_level = 64;

    // Attributes of the spot-monitor ports that exist; may differ from
    // num_smos, so that a port the configuration names can be missing.
    std::vector<SmoPortModel> smo_ports{1};

    // Run-time state, changed by the calls.
    bool connected = false;
    uint32_t connect_vstd = 0;  // video_std of the last accepted connect
    std::string firmware_file;  // file of the last accepted upgrade
    BoardClock clock;           // board clock: offset from the host and drift
    uint32_t watchdog_state = SDVR_WATCHDOG_OFF;
    uint32_t watchdog_timeout_ms = 0;
    uint32_t temperature_interval = 0;  // 0 = temperature signal off
    uint32_t temperature_threshold = 0;
    uint32_t sensors_enabled = 0;
    uint32_t sensors_edge = 0;
    uint32_t relay_levels = 0;  // bit i = level of alarm output i (sdvr_trigger_relay)

    // What the board does on its own in the live mode, in scenario order.
    std::vector<LiveEvent> live_events;
    std::vector<Anomaly> anomalies;  // <Anomaly> elements, model/live_anomaly.h
    std::vector<Wire> wires;         // <Wire> elements: inputs following relays
    uint32_t wired_sensors = 0;      // the wired inputs' bits, as the relays put them
    bool wired_pending = false;      // a relay moved: the board's thread reports the inputs
};

// A stream buffer of the SDK: the header the caller reads through the
// pointer handed out, then the payload. Made in blocks per board
// (stream_buffers.h); the address of `header` is the buffer's identity.
struct AvBufferModel {
    sdvr_av_buffer_t header{};
    std::vector<uint8_t> payload;
    uint32_t context = 0;   // the context the delivery announced
    uint64_t delivery = 0;  // the delivery that made it
    bool held = false;      // taken by the callback, not given back yet
    // An overlay buffer (sdvr_get_video_overlay_buffer, held from the start):
    // its handle and placement. It goes back through sdvr_send_video_overlay
    // only.
    sdvr_overlay_handle_t overlay_handle = 0;
    OverlayPlacement placement{};
};

struct SdkModel {
    Version sdk_version{7, 14, 0, 5};
    // SDK parameters record.
    uint32_t timeout_seconds = 10;
    uint32_t stream_buffer_count = 16;
    uint32_t stream_buffer_size = 512 * 1024;
    uint32_t overlay_buffer_count = 4;
    uint32_t debug_flags = 0;
    std::string debug_file_name;
    // Live mode: SDK threads deliver frames, audio and the boards' timed
    // events on their own.
    bool live = false;
    // Which threads deliver in the live mode (docs/sdk-simulator.md).
    enum class Delivery : uint32_t { kBoard, kChannel, kPool };
    Delivery delivery = Delivery::kBoard;
    // kPool: the threads of the process's one pool.
    uint32_t delivery_threads = 4;

    std::vector<BoardModel> boards;
    std::map<sdvr_chan_handle_t, ChannelModel> channels;
    // Serial part of the next channel handle (bits 16 to 31); never 0, so no
    // handle is 0, and a destroyed handle is not given out again soon.
    uint32_t next_channel_serial = 1;
    // Overlay handles are handed out from here, unique over all boards.
    sdvr_overlay_handle_t next_overlay_handle = 0x0A000001;
    // The stream and overlay buffers are kept by board outside the model
    // (BoardLane in simulator.h), so that a board's buffers are reached
    // under that board's lock alone.
};

}  // namespace sdvr_sim

#endif  // SDVR_SIM_MODEL_BOARD_MODEL_H
