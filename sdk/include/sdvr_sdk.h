/*
 * sdvr_sdk.h - the SDVR board SDK interface as the Corvane module uses it.
 *
 * Every call returns an sdvr_err_t: SDVR_ERR_NONE (0) on success, another
 * code on failure, which sdvr_get_error_text() turns into a printable text.
 * Board-level calls take the SDK board index first (0 to
 * sdvr_get_board_count() - 1); channel-level calls take the channel handle
 * that sdvr_create_chan() gave.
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

typedef uint32_t sdvr_chan_handle_t;

/* The record handed to the signals callback. */
typedef struct sdvr_signal_info_s sdvr_signal_info_t;

typedef void (*sdvr_signals_callback_t)(uint32_t board_index, sdvr_signal_info_t *signal_info);
typedef void (*sdvr_stream_callback_t)(sdvr_chan_handle_t handle, uint8_t frame_type, uint32_t context);
typedef void (*sdvr_sensor_callback_t)(uint32_t board_index, uint32_t sensor_map);

/* SDK life cycle. */
SDVR_API sdvr_err_t sdvr_sdk_init(void);
SDVR_API sdvr_err_t sdvr_sdk_close(void);
SDVR_API const char *sdvr_get_error_text(sdvr_err_t code);

/* Callback registration; a null function switches the callback off. */
SDVR_API sdvr_err_t sdvr_set_signals_callback(sdvr_signals_callback_t callback);
SDVR_API sdvr_err_t sdvr_set_stream_callback(sdvr_stream_callback_t callback);
SDVR_API sdvr_err_t sdvr_set_sensor_callback(sdvr_sensor_callback_t callback);

#ifdef __cplusplus
}
#endif

#endif /* SDVR_SDK_H */
