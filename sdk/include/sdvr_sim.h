/*
 * sdvr_sim.h - control interface of the simulated SDVR SDK (libsdvr_sdk.so).
 *
 * For tests and the reference core only; the module never includes it. A
 * vendor SDK does not have these calls.
 *
 * Thread rules: every call may be made from any thread, also while other
 * threads are inside SDK calls. The deliver calls run the registered callback
 * on the caller's thread, with no simulator lock held, so the callback may call
 * back into the SDK.
 *
 * Error codes of this interface are sdvr_err_t values; sdvr_get_error_text
 * gives their texts.
 */
#ifndef SDVR_SIM_H
#define SDVR_SIM_H

#include "sdvr_sdk.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Codes of the simulator itself. */
#define SDVR_ERR_SIM_SCENARIO      0x1000 /* scenario not valid; the text says what and where */
#define SDVR_ERR_SIM_UNKNOWN_FIELD 0x1001 /* no modelled field of that name */
#define SDVR_ERR_SIM_BAD_VALUE     0x1002 /* value not valid for the field */
#define SDVR_ERR_SIM_UNKNOWN_CALL  0x1003 /* no SDK call of that name */
#define SDVR_ERR_SIM_NO_CALLBACK   0x1004 /* nothing registered to deliver to */
#define SDVR_ERR_SIM_BUFFER_SMALL  0x1005 /* the caller's text buffer is too small */
#define SDVR_ERR_SIM_SDK_OPEN      0x1006 /* not allowed while the SDK is initialised */
#define SDVR_ERR_SIM_FILE          0x1010 /* a file could not be written */
/* A call the simulator does not model yet answers SDVR_ERR_SIM_NOT_MODELLED +
 * the call's number; its text names the call. */
#define SDVR_ERR_SIM_NOT_MODELLED      0x1100
#define SDVR_ERR_SIM_NOT_MODELLED_LAST 0x11FF
#define SDVR_SIM_IS_NOT_MODELLED(code) \
    ((code) >= SDVR_ERR_SIM_NOT_MODELLED && (code) <= SDVR_ERR_SIM_NOT_MODELLED_LAST)

/* ---- Scenario ------------------------------------------------------------
 * The scenario describes the boards and faults (format: docs/sdk-simulator.md).
 * sdvr_sdk_init builds the model afresh from the scenario in force: the one
 * last loaded here, else the file named by SDVR_SIM_CONFIG, else the embedded
 * default of two boards. Loading here checks the scenario at once, and while
 * the SDK is initialised also replaces the model and the scenario's faults
 * (channels, grids and overlays are then dropped). A scenario that does not
 * load changes nothing and gives SDVR_ERR_SIM_SCENARIO. */
SDVR_API sdvr_err_t sdvr_sim_load_scenario_file(const char* path);
SDVR_API sdvr_err_t sdvr_sim_load_scenario_text(const char* xml);
/* The embedded default scenario (a NUL-terminated XML text). */
SDVR_API const char* sdvr_sim_default_scenario(void);
/* Back to the state of a fresh process: the scenario choice returns to
 * SDVR_SIM_CONFIG or the default, faults, journal and call counts are cleared,
 * the journal file is closed. Fails with SDVR_ERR_SIM_SDK_OPEN while the SDK is
 * initialised. */
SDVR_API sdvr_err_t sdvr_sim_reset(void);

/* ---- Board model ---------------------------------------------------------
 * Every modelled field of a board has a name, the same as its scenario
 * attribute ("serial", "num_cameras", "supported_vstd", "smo.1.width", ...).
 * Values are texts: decimal or 0x hexadecimal numbers, versions as
 * "a.b.c.d", flags as 0 or 1. Reading and setting work whether or not the SDK
 * is initialised (a model is built on first use). After sdvr_sdk_close the
 * model keeps the end state of the run for reading; the next set, load or
 * init starts from a fresh model. The board index SDVR_SIM_SDK_FIELDS
 * addresses the SDK-wide fields ("sdk_version", "debug_flags", ...). */
#define SDVR_SIM_SDK_FIELDS 0xFFFFFFFFu
SDVR_API uint32_t sdvr_sim_board_count(void);
/* Writes the value into value[0..size); SDVR_ERR_SIM_BUFFER_SMALL when it does
 * not fit (nothing written then). */
SDVR_API sdvr_err_t sdvr_sim_get_field(uint32_t board_index, const char* field, char* value,
                                       size_t size);
SDVR_API sdvr_err_t sdvr_sim_set_field(uint32_t board_index, const char* field, const char* value);

/* ---- Host clock ------------------------------------------------------------
 * Every board clock runs against the host clock (board fields clock_offset,
 * board minus host in seconds, and clock_drift, millionths of a second gained
 * per host second). The host clock is the system clock until it is fixed here:
 * it then stands at unix_seconds (1 to 253402300799) until it is set again, so
 * that board readings do not depend on when a test runs. 0 returns to the
 * system clock; sdvr_sim_reset does too. Another value is
 * SDVR_ERR_SIM_BAD_VALUE. */
SDVR_API sdvr_err_t sdvr_sim_set_host_time(int64_t unix_seconds);
/* The host clock the boards run against now, in Unix seconds. */
SDVR_API int64_t sdvr_sim_host_time(void);

/* ---- Fault injection -----------------------------------------------------
 * A fault makes a named call fail with a chosen code. It matches a call made
 * with a valid SDK state and valid arguments (misuse is reported as misuse
 * first). Calls that answer a value instead of a code answer their "cannot
 * answer" value (see sdvr_sdk.h) when a fault fires. */
#define SDVR_SIM_ANY_BOARD (-1)
typedef struct sdvr_sim_fault_s {
    const char* call;   /* "sdvr_get_pci_attrib", ...; "*" for every call */
    int32_t board;      /* board index, or SDVR_SIM_ANY_BOARD; channel and overlay
                           calls match the board of their handle; calls without
                           a board match only SDVR_SIM_ANY_BOARD */
    sdvr_err_t code;    /* the code the call answers (non-zero) */
    uint32_t from_call; /* the first matching call that fails, from 1; 0 = 1 */
    uint32_t times;     /* how many calls fail from there; 0 = every one */
} sdvr_sim_fault_t;
SDVR_API sdvr_err_t sdvr_sim_add_fault(const sdvr_sim_fault_t* fault);
/* A random fault: each call the fault matches (from from_call, times of
 * them) fails only with probability rate (above 0, at most 1), drawn from a
 * generator of the rule's own started from seed, so that a run with one
 * order of calls fails the same calls. SDVR_ERR_INVALID_ARG for a rate out
 * of range. */
SDVR_API sdvr_err_t sdvr_sim_add_random_fault(const sdvr_sim_fault_t* fault, double rate,
                                              uint64_t seed);
/* The next `times` matching calls fail (0 = every one). */
SDVR_API sdvr_err_t sdvr_sim_fail_call(const char* call, int32_t board, sdvr_err_t code,
                                       uint32_t times);
/* Every matching call from the kth (counted from 1) on fails. */
SDVR_API sdvr_err_t sdvr_sim_fail_from(const char* call, int32_t board, sdvr_err_t code,
                                       uint32_t kth);
SDVR_API void sdvr_sim_clear_faults(void);
/* How many calls of the named kind a fault made fail since the faults were
 * last cleared (or the SDK reset); 0 for an unknown name. */
SDVR_API uint64_t sdvr_sim_fault_fired(const char* call);
/* How many times the named call was made since the last reset (misuse and
 * failed calls included); 0 for an unknown name. */
SDVR_API uint32_t sdvr_sim_call_count(const char* call);

/* ---- Call journal ----------------------------------------------------------
 * One line per call: name, arguments, result and what the call handed out
 * (format: docs/sdk-simulator.md). Kept in process (the last
 * SDVR_SIM_JOURNAL_CAPACITY lines) and, with SDVR_SIM_JOURNAL=path or a file
 * set here, written to the file as well. */
#define SDVR_SIM_JOURNAL_CAPACITY 100000u
/* Lines held in process. */
SDVR_API size_t sdvr_sim_journal_size(void);
/* Lines written since the last clear, those dropped from the process copy
 * included. */
SDVR_API uint64_t sdvr_sim_journal_total(void);
/* Copies line index (0 = oldest held) without its line break into
 * line[0..size); returns the length of the line, or (size_t)-1 when index is
 * not held. Nothing is written when size is not above the length. */
SDVR_API size_t sdvr_sim_journal_line(size_t index, char* line, size_t size);
SDVR_API void sdvr_sim_journal_clear(void);
/* Writes the journal to this file from now on (truncated first); null stops
 * writing to a file. */
SDVR_API sdvr_err_t sdvr_sim_journal_set_file(const char* path);
/* 0 switches the journal off: no line is formatted, kept or written (the
 * call counts go on), so that a long run of frames measures the module and
 * not the journal; non-zero switches it on again. On at load and after
 * sdvr_sim_reset. */
SDVR_API void sdvr_sim_journal_enable(int on);

/* ---- Callback delivery (synchronous, on the caller's thread) -------------
 * Each call runs the registered callback once and returns after it; the
 * board index is passed as given, in range or not, so that a test can check
 * how the callback treats an unknown board. SDVR_ERR_SDK_NOT_INIT before
 * init, SDVR_ERR_SIM_NO_CALLBACK when none is registered. */
SDVR_API sdvr_err_t sdvr_sim_deliver_sensors(uint32_t board_index, uint32_t sensor_map);
SDVR_API sdvr_err_t sdvr_sim_deliver_signal(uint32_t board_index, const SignalRecord* signal);
/* One stream buffer: makes an SDK buffer of the channel (header fields from
 * the record, a copy of the payload) and runs the stream callback with
 * (handle, frame_type, context). The callback may take the buffer with
 * sdvr_get_stream_buffer; one it did not take is dropped when it returns.
 * A handle that is no live channel reaches the callback with nothing to
 * take. SDVR_ERR_INVALID_ARG for a null record, a null payload with a
 * non-zero size or a payload above stream_buffer_size; SDVR_ERR_NO_BUFFER
 * (no callback run) while the channel already holds stream_buffer_count
 * buffers. */
typedef struct sdvr_sim_stream_s {
    uint8_t frame_type;   /* SDVR_FRAME_* (any value is delivered) */
    uint8_t motion_value; /* header byte 12 */
    uint8_t signal_flags; /* header byte 15: SDVR_AV_FLAG_* */
    uint8_t reserved;
    uint32_t context; /* handed to the callback and checked at the take */
    const void* payload;
    uint32_t payload_size;
    uint64_t timestamp; /* 100 units per millisecond */
} sdvr_sim_stream_t;
SDVR_API sdvr_err_t sdvr_sim_deliver_stream(sdvr_chan_handle_t handle,
                                            const sdvr_sim_stream_t* stream);
/* Stream buffers taken and not given back yet, over all channels. */
SDVR_API uint32_t sdvr_sim_held_buffers(void);
/* ---- Spot-monitor ports: overlays and pictures ---------------------------
 * What a port shows: the overlays added on it, and its picture composed of
 * the background colour, the panes of its channels (a test pattern naming
 * board and camera) and the shown overlays keyed on their transparent
 * colour (format: docs/sdk-simulator.md). Ports count from 1. These calls
 * read the model whether or not the SDK is initialised; they are not
 * journalled, except a PNG written. */
typedef struct sdvr_sim_overlay_s {
    uint8_t overlay_num; /* as sdvr_smo_add_overlay handed it out */
    uint8_t alpha;       /* last sdvr_smo_show_overlay; 0 = hidden */
    uint16_t width;
    uint16_t height;
    uint16_t x; /* position in the port's picture */
    uint16_t y;
    uint32_t visible_pixels; /* pixels that are not transparent */
} sdvr_sim_overlay_t;
/* The overlays of the port in number order: *count gets how many there are,
 * the first `capacity` of them are written to overlays. */
SDVR_API sdvr_err_t sdvr_sim_get_overlays(uint32_t board_index, uint32_t port,
                                          sdvr_sim_overlay_t* overlays, uint32_t capacity,
                                          uint32_t* count);
/* The port's picture as 8-bit RGB, rows top to bottom: *width and *height
 * get its size; with a null rgb only the size is answered. size below
 * width x height x 3 is SDVR_ERR_SIM_BUFFER_SMALL. */
SDVR_API sdvr_err_t sdvr_sim_render_smo(uint32_t board_index, uint32_t port, uint8_t* rgb,
                                        size_t size, uint32_t* width, uint32_t* height);
/* The port's picture written as an RGB PNG file (replaced when it exists);
 * SDVR_ERR_SIM_FILE when the file cannot be written. */
SDVR_API sdvr_err_t sdvr_sim_write_smo_png(uint32_t board_index, uint32_t port, const char* path);

/* ---- Live mode -------------------------------------------------------------
 * In the live mode SDK threads of the simulator deliver on their own, as a
 * vendor SDK does: one thread per connected board streams encoded video
 * (and audio, for channels that carry it) of every channel whose encoder is
 * on, and runs the board's timed events of the scenario (format:
 * docs/sdk-simulator.md). The scenario's <Sdk live="1"/> switches it on; the
 * embedded default scenario has it on, a scenario without the attribute off.
 * sdvr_sim_set_live switches it at any time: off, it returns once no live
 * callback runs any more (except one the calling thread runs in). */
SDVR_API sdvr_err_t sdvr_sim_set_live(int on);
/* 1 when the live mode is on in the model in force, else 0. */
SDVR_API int sdvr_sim_live(void);
/* What the live threads of a board did since sdvr_sdk_init. */
typedef struct sdvr_sim_live_stats_s {
    uint64_t frames;         /* video frames delivered whole (headers and picture) */
    uint64_t key_frames;     /* of which key frames and JPEG pictures */
    uint64_t audio_buffers;  /* audio buffers delivered */
    uint64_t buffers;        /* stream callbacks run, every buffer counted */
    uint64_t dropped_frames; /* frames and audio buffers dropped: the channel held
                                 stream_buffer_count buffers, or the stream waited for
                                 the next key frame after such a drop */
    uint64_t late_frames;    /* frames skipped because the thread fell more than a
                                 second behind */
    uint64_t events;         /* timed events run */
} sdvr_sim_live_stats_t;
/* SDVR_ERR_INVALID_BOARD for a board index not in the model. */
SDVR_API sdvr_err_t sdvr_sim_live_stats(uint32_t board_index, sdvr_sim_live_stats_t* stats);

#ifdef __cplusplus
}
#endif

#endif /* SDVR_SIM_H */
