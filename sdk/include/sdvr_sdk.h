/*
 * sdvr_sdk.h - the SDVR board SDK interface as the Corvane module uses it.
 *
 * Every call returns an sdvr_err_t: SDVR_ERR_NONE (0) on success, another
 * code on failure, which sdvr_get_error_text() turns into a printable text.
 * Board-level calls take the SDK board index first (0 to
 * sdvr_get_board_count() - 1); channel-level calls take the channel handle
 * that sdvr_create_chan() gave.
 *
 * Common contract of every call:
 * - Before sdvr_sdk_init() and after sdvr_sdk_close() every call except
 *   sdvr_sdk_init and sdvr_get_error_text fails with SDVR_ERR_SDK_NOT_INIT.
 * - A board index not below the board count gives SDVR_ERR_INVALID_BOARD, a
 *   null pointer argument SDVR_ERR_INVALID_ARG, an unknown or destroyed
 *   handle SDVR_ERR_INVALID_HANDLE.
 * - On failure nothing is changed on the board and output records are left as
 *   the caller passed them.
 * - Calls may come from any thread at the same time. Calls that answer a
 *   value instead of a code (counts, indices, picture sizes) answer 0 or
 *   SDVR_INVALID_* when they cannot answer.
 *
 * The callbacks are called on the SDK's own threads.
 */
#ifndef SDVR_SDK_H
#define SDVR_SDK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define SDVR_API __attribute__((visibility("default")))
#else
#define SDVR_API
#endif

typedef int32_t sdvr_err_t;
#define SDVR_ERR_NONE 0

/* Result codes. */
#define SDVR_ERR_FAILURE             1 /* the operation failed on the board */
#define SDVR_ERR_SDK_NOT_INIT        2 /* sdvr_sdk_init not called, or the SDK closed */
#define SDVR_ERR_SDK_ALREADY_INIT    3 /* sdvr_sdk_init called twice */
#define SDVR_ERR_INVALID_BOARD       4 /* board index out of range */
#define SDVR_ERR_INVALID_ARG         5 /* null pointer or value out of range */
#define SDVR_ERR_INVALID_HANDLE      6 /* unknown or destroyed channel handle */
#define SDVR_ERR_INVALID_CHANNEL     7 /* channel number out of range, or in use */
#define SDVR_ERR_BOARD_NOT_CONNECTED 8
#define SDVR_ERR_BOARD_CONNECTED     9  /* the board is already connected */
#define SDVR_ERR_TIMEOUT             10 /* the board did not answer in time */
#define SDVR_ERR_NO_MEMORY           11
#define SDVR_ERR_NO_BUFFER           12 /* no stream or overlay buffer available */
#define SDVR_ERR_FIRMWARE            13 /* firmware file missing or not valid */
#define SDVR_ERR_UNSUPPORTED         14 /* not supported by this board */
#define SDVR_ERR_BUSY                15
#define SDVR_ERR_INVALID_SMO_PORT    16 /* spot-monitor output port out of range */
#define SDVR_ERR_INVALID_OVERLAY     17 /* unknown overlay handle or number */
#define SDVR_ERR_INVALID_BUFFER      18 /* unknown buffer, or already given back */
#define SDVR_ERR_BUFFER_NOT_RETURNED 19 /* buffers still held at close */

typedef uint32_t sdvr_chan_handle_t;

/* The record handed to the signals callback (SignalRecord). */
typedef struct sdvr_signal_info_s sdvr_signal_info_t;

typedef void (*sdvr_signals_callback_t)(uint32_t board_index, sdvr_signal_info_t* signal_info);
typedef void (*sdvr_stream_callback_t)(sdvr_chan_handle_t handle, uint8_t frame_type,
                                       uint32_t context);
typedef void (*sdvr_sensor_callback_t)(uint32_t board_index, uint32_t sensor_map);

#ifdef __cplusplus
}
#endif

#include "sdvr_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ==== SDK life cycle, parameters, versions ================================ */

/* Starts the SDK and finds the boards. Fails with SDVR_ERR_SDK_ALREADY_INIT
 * when already started; the SDK then stays as it was. */
SDVR_API sdvr_err_t sdvr_sdk_init(void);
/* Closes the SDK: every board is disconnected, every callback is dropped.
 * Fails with SDVR_ERR_SDK_NOT_INIT when the SDK is not started. */
SDVR_API sdvr_err_t sdvr_sdk_close(void);
/* A printable, NUL-terminated text for any code, known or not; never null.
 * The text stays valid until the process ends. */
SDVR_API const char* sdvr_get_error_text(sdvr_err_t code);

/* Callback registration; a null function switches the callback off. A
 * callback may be replaced while the SDK calls it: each call uses either the
 * old or the new function. */
SDVR_API sdvr_err_t sdvr_set_signals_callback(sdvr_signals_callback_t callback);
SDVR_API sdvr_err_t sdvr_set_stream_callback(sdvr_stream_callback_t callback);
SDVR_API sdvr_err_t sdvr_set_sensor_callback(sdvr_sensor_callback_t callback);

/* Reads the SDK parameters into *params. debug_file_name points at the SDK's
 * own copy of the name (or is null) and stays valid until the next
 * sdvr_set_sdk_params or sdvr_sdk_close. */
SDVR_API sdvr_err_t sdvr_get_sdk_params(SdkParameters* params);
/* Sets the SDK parameters; the debug file name is copied. */
SDVR_API sdvr_err_t sdvr_set_sdk_params(const SdkParameters* params);

/* The SDK's version, one byte per part. */
SDVR_API sdvr_err_t sdvr_get_sdk_version(uint8_t* major, uint8_t* minor, uint8_t* revision,
                                         uint8_t* build);
/* The SDK's version with the full build number. */
SDVR_API sdvr_err_t sdvr_get_sdk_version_ex(uint8_t* major, uint8_t* minor, uint8_t* revision,
                                            uint32_t* build);

/* Number of boards found by sdvr_sdk_init; 0 before it or after close. */
SDVR_API uint32_t sdvr_get_board_count(void);

/* ==== Board identity, firmware, connection ================================ */

SDVR_API sdvr_err_t sdvr_get_pci_attrib(uint32_t board_index, PciAttributes* attrib);
/* The driver's version for a board: one byte per part, full build number. */
SDVR_API sdvr_err_t sdvr_get_driver_version_ex(uint32_t board_index, uint8_t* major, uint8_t* minor,
                                               uint8_t* revision, uint32_t* build);
/* Loads the named firmware file into the board before it is connected; the
 * empty text keeps the firmware the board has. A file that cannot be read
 * gives SDVR_ERR_FIRMWARE and leaves the firmware unchanged. */
SDVR_API sdvr_err_t sdvr_upgrade_firmware(uint32_t board_index, const char* file_name);
SDVR_API sdvr_err_t sdvr_get_firmware_version(uint32_t board_index, FirmwareVersion* version);
SDVR_API sdvr_err_t sdvr_get_firmware_version_ex(uint32_t board_index, FirmwareVersionEx* version);
/* Mask of the SDVR_VSTD_* standards the board can be connected with. */
SDVR_API sdvr_err_t sdvr_get_supported_vstd(uint32_t board_index, uint32_t* vstd_mask);
/* Connects the board with the given settings; a video_std the board does not
 * support gives SDVR_ERR_UNSUPPORTED. */
SDVR_API sdvr_err_t sdvr_board_connect_ex(uint32_t board_index, const BoardSettings* settings);
/* Disconnects the board: its channels are destroyed, its overlays stopped. */
SDVR_API sdvr_err_t sdvr_board_disconnect(uint32_t board_index);
SDVR_API sdvr_err_t sdvr_get_board_config(uint32_t board_index, BoardConfiguration* config);
SDVR_API sdvr_err_t sdvr_get_board_attributes(uint32_t board_index, BoardAttributes* attributes);

/* Board clock, Unix seconds (UTC). */
SDVR_API sdvr_err_t sdvr_get_date_time(uint32_t board_index, int64_t* unix_seconds);
SDVR_API sdvr_err_t sdvr_set_date_time(uint32_t board_index, int64_t unix_seconds);

/* ==== Health, alarm inputs and outputs ==================================== */

/* Watchdog: state SDVR_WATCHDOG_OFF, _ARM or _REFRESH; timeout_ms 0 keeps the
 * board's default expiry time. */
SDVR_API sdvr_err_t sdvr_set_watchdog_state_ex(uint32_t board_index, uint32_t state,
                                               uint32_t timeout_ms);
/* Temperature watch: the board checks every interval_seconds and raises a
 * temperature signal once threshold_degrees (Celsius) is reached. */
SDVR_API sdvr_err_t sdvr_enable_temperature_signal(uint32_t board_index, uint32_t interval_seconds,
                                                   uint32_t threshold_degrees);
/* Alarm inputs: *enable_map gets bit i set for every alarm input i that is
 * switched on; *edge_map the trigger mode word, handed back as it is to
 * sdvr_config_sensors. */
SDVR_API sdvr_err_t sdvr_get_sensors(uint32_t board_index, uint32_t* enable_map,
                                     uint32_t* edge_map);
SDVR_API sdvr_err_t sdvr_config_sensors(uint32_t board_index, uint32_t enable_map,
                                        uint32_t edge_map);
/* Drives alarm output relay_index (from 0) to level 0 or 1. */
SDVR_API sdvr_err_t sdvr_trigger_relay(uint32_t board_index, uint32_t relay_index, uint32_t level);

/* ==== Channels, encoders, motion, picture ================================= */

/* Creates an encoder channel; *handle gets its non-zero handle. */
SDVR_API sdvr_err_t sdvr_create_chan(const ChannelDefinition* definition,
                                     sdvr_chan_handle_t* handle);
SDVR_API sdvr_err_t sdvr_destroy_chan(sdvr_chan_handle_t handle);
/* Board index and channel number of a handle; SDVR_INVALID_BOARD_INDEX and
 * SDVR_INVALID_CHAN_NUM for an unknown handle (0 included). */
SDVR_API uint32_t sdvr_get_board_index(sdvr_chan_handle_t handle);
SDVR_API uint32_t sdvr_get_chan_num(sdvr_chan_handle_t handle);
/* Switches sub-encoder sub_encoder (0 = primary) of the channel on (1) or off (0). */
SDVR_API sdvr_err_t sdvr_enable_encoder(sdvr_chan_handle_t handle, uint32_t sub_encoder,
                                        uint32_t enable);
SDVR_API sdvr_err_t sdvr_get_video_encoder_channel_params(sdvr_chan_handle_t handle,
                                                          uint32_t sub_encoder,
                                                          EncoderParams* params);
SDVR_API sdvr_err_t sdvr_set_video_encoder_channel_params(sdvr_chan_handle_t handle,
                                                          uint32_t sub_encoder,
                                                          const EncoderParams* params);
/* Motion detection on (1) or off (0); a frame whose motion value is above
 * threshold counts as motion. */
SDVR_API sdvr_err_t sdvr_enable_motion_detection(sdvr_chan_handle_t handle, uint32_t enable,
                                                 uint32_t threshold);
/* Writes the motion threshold into *query->threshold (which must not be null). */
SDVR_API sdvr_err_t sdvr_get_motion_detection(sdvr_chan_handle_t handle, MotionQuery* query);
/* Region map of kind SDVR_REGION_MOTION or SDVR_REGION_PRIVACY: one byte per
 * 16 x 16 block of the board's picture, row after row, 1 = selected. The SDK
 * reads (width / 16) x (height / 16) bytes. */
SDVR_API sdvr_err_t sdvr_set_regions_map(sdvr_chan_handle_t handle, uint32_t kind,
                                         const uint8_t* map);
SDVR_API sdvr_err_t sdvr_enable_privacy_regions(sdvr_chan_handle_t handle, uint32_t enable);
SDVR_API sdvr_err_t sdvr_get_video_in_params(sdvr_chan_handle_t handle, VideoInParams* params);
/* Sets the fields named by mask (SDVR_VIN_* bits) from *params. */
SDVR_API sdvr_err_t sdvr_set_video_in_params(sdvr_chan_handle_t handle, uint32_t mask,
                                             const VideoInParams* params);

/* ==== Stream buffers ====================================================== */

/* Takes the buffer the stream callback announced (handle, frame type and the
 * callback's context). The buffer is the caller's until sdvr_release_av_buffer. */
SDVR_API sdvr_err_t sdvr_get_stream_buffer(sdvr_chan_handle_t handle, uint8_t frame_type,
                                           uint32_t context, sdvr_av_buffer_t** buffer);
/* Payload address and size of a stream or overlay buffer. */
SDVR_API sdvr_err_t sdvr_av_buf_payload(sdvr_av_buffer_t* buffer, uint8_t** payload,
                                        uint32_t* size);
/* Timestamp of the buffer, 100 units per millisecond. */
SDVR_API sdvr_err_t sdvr_get_buffer_timestamp(sdvr_av_buffer_t* buffer, uint64_t* timestamp);
/* Gives a stream buffer back; a buffer given back twice is SDVR_ERR_INVALID_BUFFER. */
SDVR_API sdvr_err_t sdvr_release_av_buffer(sdvr_av_buffer_t* buffer);
SDVR_API sdvr_err_t sdvr_set_buffer_frame_type(sdvr_av_buffer_t* buffer, uint8_t frame_type);

/* ==== Spot-monitor outputs (ports counted from 1) ========================= */

SDVR_API sdvr_err_t sdvr_get_smo_attributes(uint32_t board_index, uint32_t port,
                                            SmoAttributes* attributes);
/* Background colour of the port as Y, Cb, Cr. */
SDVR_API sdvr_err_t sdvr_set_smo_bkg_color(uint32_t board_index, uint32_t port, uint8_t y,
                                           uint8_t cb, uint8_t cr);
/* While frozen (1) the port keeps showing its last picture; 0 releases it. */
SDVR_API sdvr_err_t sdvr_freeze_smo_output(uint32_t board_index, uint32_t port, uint32_t freeze);
/* Places (enable 1) or removes (enable 0) the channel's pane on the port. */
SDVR_API sdvr_err_t sdvr_set_smo_grid_ex(sdvr_chan_handle_t handle, uint32_t port,
                                         const SmoGridRecord* grid);
SDVR_API sdvr_err_t sdvr_pause_smo_grid(sdvr_chan_handle_t handle, uint32_t port, uint32_t pause);

/* ==== Overlays on spot-monitor outputs ==================================== */

/* Starts overlays on the port in the given layer (1); *overlay_handle gets a
 * non-zero handle. */
SDVR_API sdvr_err_t sdvr_start_video_overlay(uint32_t board_index, uint32_t port, uint32_t layer,
                                             sdvr_overlay_handle_t* overlay_handle);
/* Stops the overlays of the handle; every overlay of it is deleted. */
SDVR_API sdvr_err_t sdvr_stop_video_overlay(sdvr_overlay_handle_t overlay_handle);
/* Adds an overlay of width x height pixels in the format (1 = YUV 4:2:0);
 * *overlay_num gets its number. */
SDVR_API sdvr_err_t sdvr_smo_add_overlay(sdvr_overlay_handle_t overlay_handle, uint16_t width,
                                         uint16_t height, uint32_t format, uint8_t* overlay_num);
SDVR_API sdvr_err_t sdvr_smo_delete_overlay(sdvr_overlay_handle_t overlay_handle,
                                            uint8_t overlay_num);
SDVR_API sdvr_err_t sdvr_smo_set_overlay_pos(sdvr_overlay_handle_t overlay_handle,
                                             uint8_t overlay_num, uint16_t x, uint16_t y);
/* Shows the overlay with the alpha level (0 hidden to 255 opaque). */
SDVR_API sdvr_err_t sdvr_smo_show_overlay(sdvr_overlay_handle_t overlay_handle, uint8_t overlay_num,
                                          uint8_t alpha);
/* Clears the overlay to transparent. */
SDVR_API sdvr_err_t sdvr_smo_clear_overlay(sdvr_overlay_handle_t overlay_handle,
                                           uint8_t overlay_num);
/* Hands out a buffer for the placement's rectangle (width x height, YUV 4:2:0
 * payload); wait 1 waits for a free buffer. The buffer must go back through
 * sdvr_send_video_overlay. */
SDVR_API sdvr_err_t sdvr_get_video_overlay_buffer(sdvr_overlay_handle_t overlay_handle,
                                                  const OverlayPlacement* placement,
                                                  sdvr_av_buffer_t** buffer, uint32_t wait);
/* Draws the buffer (frame type SDVR_FRAME_VIDEO_OVERLAY) and takes it back;
 * the buffer is given back also when the call fails. */
SDVR_API sdvr_err_t sdvr_send_video_overlay(sdvr_overlay_handle_t overlay_handle,
                                            sdvr_av_buffer_t* buffer);

/* ==== Utilities =========================================================== */

/* Frame rate of a standard (one SDVR_VSTD_* bit); 0 for an unknown value. */
SDVR_API uint32_t sutil_vstd_frame_rate(uint32_t video_std);
/* Picture width of a standard at a decimation (SDVR_RES_DECIMATION_*). */
SDVR_API uint32_t sutil_vres_width(uint32_t video_std, uint32_t res_decimation);
/* Picture height of a standard at a decimation; frame 1 gives the frame
 * height, 0 the height of one field of an interlaced standard. */
SDVR_API uint32_t sutil_vres_height(uint32_t video_std, uint32_t res_decimation, uint32_t frame);

#ifdef __cplusplus
}
#endif

#endif /* SDVR_SDK_H */
