/*
 * sdvr_records.h - records and constants of the SDVR board SDK interface.
 *
 * Included by sdvr_sdk.h; not meant to be included on its own. Every record
 * is little-endian with the layout fixed below (sizes and offsets are checked
 * at compile time). Bytes named reserved are zero when the SDK fills a record
 * and must be zero when a caller hands one in. A caller zero-fills a record
 * before a call that fills it.
 */
#ifndef SDVR_RECORDS_H
#define SDVR_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define SDVR_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define SDVR_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#define SDVR_CHECK_SIZE(type, size) SDVR_STATIC_ASSERT(sizeof(type) == (size), #type " size")
#define SDVR_CHECK_OFFSET(type, field, off) \
    SDVR_STATIC_ASSERT(offsetof(type, field) == (off), #type "." #field " offset")

/* Records that carry a pointer are laid out for 64-bit processes. */
SDVR_STATIC_ASSERT(sizeof(void*) == 8, "the SDK records are laid out for 64-bit pointers");

/* ---- Video standards (bit values; a board reports a mask of them) ------- */
#define SDVR_VSTD_D1_PAL    0x0001u /* 720 x 576, 25 fps */
#define SDVR_VSTD_D1_NTSC   0x0002u /* 720 x 480, 30 fps */
#define SDVR_VSTD_CIF_PAL   0x0004u /* 352 x 288, 25 fps */
#define SDVR_VSTD_CIF_NTSC  0x0008u /* 352 x 240, 30 fps */
#define SDVR_VSTD_2CIF_PAL  0x0010u /* 704 x 288, 25 fps */
#define SDVR_VSTD_2CIF_NTSC 0x0020u /* 704 x 240, 30 fps */
#define SDVR_VSTD_4CIF_PAL  0x0040u /* 704 x 576, 25 fps */
#define SDVR_VSTD_4CIF_NTSC 0x0080u /* 704 x 480, 30 fps */
#define SDVR_VSTD_1080P30   0x0100u /* 1920 x 1080, 30 fps */
#define SDVR_VSTD_1080P25   0x0200u /* 1920 x 1080, 25 fps */
#define SDVR_VSTD_720P60    0x0400u /* 1280 x 720, 60 fps */
#define SDVR_VSTD_720P50    0x0800u /* 1280 x 720, 50 fps */
#define SDVR_VSTD_1080I60   0x1000u /* 1920 x 1080, 60 fields per second */
#define SDVR_VSTD_1080I50   0x2000u /* 1920 x 1080, 50 fields per second */
#define SDVR_VSTD_1080P60   0x4000u /* 1920 x 1080, 60 fps */
#define SDVR_VSTD_1080P50   0x8000u /* 1920 x 1080, 50 fps */

/* ---- Resolution decimation (EncoderParams.res_decimation) --------------- */
#define SDVR_RES_DECIMATION_EQUAL       1u  /* full picture */
#define SDVR_RES_DECIMATION_HALF        2u  /* half width, half height */
#define SDVR_RES_DECIMATION_QUARTER     4u  /* quarter width, quarter height */
#define SDVR_RES_DECIMATION_HALF_HEIGHT 12u /* full width, half height */

/* ---- Encoder kinds (ChannelDefinition.video_format) ---------------------- */
#define SDVR_VIDEO_ENC_NONE  0u
#define SDVR_VIDEO_ENC_H264  1u
#define SDVR_VIDEO_ENC_JPEG  2u
#define SDVR_VIDEO_ENC_MPEG4 3u

/* ChannelDefinition.chan_type */
#define SDVR_CHAN_TYPE_ENCODER 0u

/* ---- Frame types (stream callback, stream buffers, overlay buffers) ----- */
#define SDVR_FRAME_H264_IDR      4u /* key frame, follows SPS and PPS */
#define SDVR_FRAME_H264_P        5u
#define SDVR_FRAME_H264_B        6u
#define SDVR_FRAME_H264_SEI      7u
#define SDVR_FRAME_H264_SPS      8u
#define SDVR_FRAME_H264_PPS      9u
#define SDVR_FRAME_JPEG          10u
#define SDVR_FRAME_MPEG4_I       12u /* key frame, follows the VOL header */
#define SDVR_FRAME_MPEG4_P       13u
#define SDVR_FRAME_MPEG4_VOL     15u
#define SDVR_FRAME_RAW_VIDEO     18u  /* uncompressed preview, not fetched */
#define SDVR_FRAME_VIDEO_OVERLAY 19u  /* an overlay buffer ready to be sent */
#define SDVR_FRAME_AUDIO_ENCODED 102u /* audio, two bytes per sample */

/* ---- Signals (SignalRecord.sig_type) ------------------------------------ */
#define SDVR_SIGNAL_NONE             0u
#define SDVR_SIGNAL_RUNTIME_ERROR    1u
#define SDVR_SIGNAL_FATAL_ERROR      2u
#define SDVR_SIGNAL_WATCHDOG_EXPIRED 3u
#define SDVR_SIGNAL_PCI_CONGESTION   4u
#define SDVR_SIGNAL_TEMPERATURE      5u
/* Run-time error code of an expired board watchdog; err_data then holds the
 * Unix time of the expiry in seconds. */
#define SDVR_RUNTIME_ERR_WATCHDOG_EXPIRED 0x23u

/* ---- Watchdog states (sdvr_set_watchdog_state_ex) ----------------------- */
#define SDVR_WATCHDOG_OFF     0u
#define SDVR_WATCHDOG_ARM     2u /* switch on and start counting */
#define SDVR_WATCHDOG_REFRESH 3u /* restart the count of an armed watchdog */

/* ---- Picture settings (sdvr_set_video_in_params mask bits) -------------- */
#define SDVR_VIN_HUE        0x01u
#define SDVR_VIN_SATURATION 0x02u
#define SDVR_VIN_BRIGHTNESS 0x04u
#define SDVR_VIN_CONTRAST   0x08u
#define SDVR_VIN_SHARPNESS  0x10u

/* ---- Region maps (sdvr_set_regions_map kind) ---------------------------- */
#define SDVR_REGION_MOTION  1u
#define SDVR_REGION_PRIVACY 4u
/* A region map has one byte per 16 x 16 block: (width / 16) x (height / 16). */
#define SDVR_REGION_BLOCK 16u

/* ---- Spot-monitor outputs ------------------------------------------------ */
#define SDVR_SMO_CAP_OVERLAY       0x0001u /* SmoAttributes.capabilities: overlays */
#define SDVR_SMO_CAP_GRID          0x0008u /* SmoAttributes.capabilities: grid of panes */
#define SDVR_OVERLAY_FORMAT_YUV420 1u      /* planar Y, then Cb, then Cr at half size */

/* ---- Stream buffer flags (sdvr_av_buffer_t.signal_flags) ---------------- */
#define SDVR_AV_FLAG_VIDEO_LOSS 0x01u
/* Timestamps of stream buffers count 100 units per millisecond. */
#define SDVR_TIMESTAMP_UNITS_PER_MS 100u

/* Answers of sdvr_get_board_index / sdvr_get_chan_num for an unknown handle. */
#define SDVR_INVALID_BOARD_INDEX 0xFFu
#define SDVR_INVALID_CHAN_NUM    0xFFu

typedef uint32_t sdvr_overlay_handle_t;

/* SDK parameters (sdvr_get_sdk_params / sdvr_set_sdk_params). */
typedef struct SdkParameters {
    uint32_t timeout_seconds;      /* board command timeout */
    uint32_t stream_buffer_count;  /* stream buffers per channel */
    uint32_t stream_buffer_size;   /* bytes per stream buffer */
    uint32_t overlay_buffer_count; /* overlay buffers per overlay handle */
    uint32_t reserved0;
    uint32_t debug_flags;        /* offset 20 */
    const char* debug_file_name; /* offset 24: NUL-terminated, or null */
} SdkParameters;
SDVR_CHECK_SIZE(SdkParameters, 32);
SDVR_CHECK_OFFSET(SdkParameters, debug_flags, 20);
SDVR_CHECK_OFFSET(SdkParameters, debug_file_name, 24);

/* PCI attributes of a board (sdvr_get_pci_attrib). */
typedef struct PciAttributes {
    uint8_t bus_number;
    uint8_t slot_number;
    uint16_t reserved0;
    uint32_t reserved1;
    uint16_t vendor_id;  /* offset 8 */
    uint16_t device_id;  /* offset 10 */
    uint16_t board_type; /* offset 12 */
    uint16_t reserved2;
    char serial_number[20]; /* offset 16: always NUL-terminated */
} PciAttributes;
SDVR_CHECK_SIZE(PciAttributes, 36);
SDVR_CHECK_OFFSET(PciAttributes, vendor_id, 8);
SDVR_CHECK_OFFSET(PciAttributes, device_id, 10);
SDVR_CHECK_OFFSET(PciAttributes, board_type, 12);
SDVR_CHECK_OFFSET(PciAttributes, serial_number, 16);

/* Firmware version (sdvr_get_firmware_version). */
typedef struct FirmwareVersion {
    uint8_t major;
    uint8_t minor;
    uint8_t revision;
    uint8_t reserved0;
    uint32_t build;
    uint32_t reserved1;
} FirmwareVersion;
SDVR_CHECK_SIZE(FirmwareVersion, 12);
SDVR_CHECK_OFFSET(FirmwareVersion, major, 0);
SDVR_CHECK_OFFSET(FirmwareVersion, minor, 1);
SDVR_CHECK_OFFSET(FirmwareVersion, revision, 2);

/* Firmware version with build date (sdvr_get_firmware_version_ex). */
typedef struct FirmwareVersionEx {
    uint8_t major;
    uint8_t minor;
    uint8_t revision;
    uint8_t reserved0;
    uint32_t build; /* offset 4 */
    uint16_t build_year;
    uint8_t build_month;
    uint8_t build_day;
    uint32_t reserved1;
} FirmwareVersionEx;
SDVR_CHECK_SIZE(FirmwareVersionEx, 16);
SDVR_CHECK_OFFSET(FirmwareVersionEx, major, 0);
SDVR_CHECK_OFFSET(FirmwareVersionEx, minor, 1);
SDVR_CHECK_OFFSET(FirmwareVersionEx, revision, 2);
SDVR_CHECK_OFFSET(FirmwareVersionEx, build, 4);

/* Board settings handed to sdvr_board_connect_ex. */
typedef struct BoardSettings {
    uint32_t video_std;  /* offset 0: one SDVR_VSTD_* bit, 0 = board default */
    uint32_t audio_rate; /* offset 4: 1 = 8 kHz */
    uint32_t boot_mode;  /* offset 8: 1 = normal start */
    uint8_t reserved[48];
} BoardSettings;
SDVR_CHECK_SIZE(BoardSettings, 60);
SDVR_CHECK_OFFSET(BoardSettings, video_std, 0);
SDVR_CHECK_OFFSET(BoardSettings, audio_rate, 4);
SDVR_CHECK_OFFSET(BoardSettings, boot_mode, 8);

/* Board configuration (sdvr_get_board_config). */
typedef struct BoardConfiguration {
    uint32_t num_cameras;     /* offset 0 */
    uint32_t num_microphones; /* offset 4 */
    uint32_t has_smo;         /* offset 8: non-zero = spot-monitor outputs present */
    uint32_t num_sensors;     /* offset 12: alarm inputs */
    uint32_t num_relays;      /* offset 16: alarm outputs */
    uint32_t video_std;       /* offset 20: the board's SDVR_VSTD_* standard */
    uint32_t num_encoders;    /* offset 24 */
    uint32_t num_smos;        /* offset 28: spot-monitor output ports */
    uint8_t reserved[24];
} BoardConfiguration;
SDVR_CHECK_SIZE(BoardConfiguration, 56);
SDVR_CHECK_OFFSET(BoardConfiguration, num_cameras, 0);
SDVR_CHECK_OFFSET(BoardConfiguration, num_microphones, 4);
SDVR_CHECK_OFFSET(BoardConfiguration, has_smo, 8);
SDVR_CHECK_OFFSET(BoardConfiguration, num_sensors, 12);
SDVR_CHECK_OFFSET(BoardConfiguration, num_relays, 16);
SDVR_CHECK_OFFSET(BoardConfiguration, video_std, 20);
SDVR_CHECK_OFFSET(BoardConfiguration, num_smos, 28);

/* Board attributes (sdvr_get_board_attributes). */
typedef struct BoardAttributes {
    uint32_t board_revision;
    uint32_t chip_count;
    uint32_t reserved0;
    int32_t attribute_level; /* offset 12: hardware generation of the board */
    uint8_t reserved[20];
} BoardAttributes;
SDVR_CHECK_SIZE(BoardAttributes, 36);
SDVR_CHECK_OFFSET(BoardAttributes, attribute_level, 12);

/* Spot-monitor output attributes (sdvr_get_smo_attributes). */
typedef struct SmoAttributes {
    uint16_t video_formats;
    uint16_t width;        /* offset 2 */
    uint16_t height;       /* offset 4 */
    uint16_t capabilities; /* offset 6: SDVR_SMO_CAP_* bits */
    uint8_t reserved[4];
} SmoAttributes;
SDVR_CHECK_SIZE(SmoAttributes, 12);
SDVR_CHECK_OFFSET(SmoAttributes, width, 2);
SDVR_CHECK_OFFSET(SmoAttributes, height, 4);
SDVR_CHECK_OFFSET(SmoAttributes, capabilities, 6);

/* Picture settings of a video input (sdvr_get/set_video_in_params). */
typedef struct VideoInParams {
    uint8_t hue;        /* 0 to 255 */
    uint8_t saturation; /* 0 to 255 */
    uint8_t brightness; /* 0 to 255 */
    uint8_t contrast;   /* 0 to 255 */
    uint8_t sharpness;  /* 0 to 15 */
} VideoInParams;
SDVR_CHECK_SIZE(VideoInParams, 5);
SDVR_CHECK_OFFSET(VideoInParams, sharpness, 4);

/* Definition of an encoder channel (sdvr_create_chan). */
typedef struct ChannelDefinition {
    uint8_t board_index; /* offset 0 */
    uint8_t chan_num;    /* offset 1: camera index on the board */
    uint8_t chan_type;   /* SDVR_CHAN_TYPE_ENCODER */
    uint8_t reserved0;
    uint32_t video_format; /* offset 4: SDVR_VIDEO_ENC_* */
    uint32_t audio_format; /* offset 8: 1 = the channel carries audio */
    uint8_t reserved[44];
} ChannelDefinition;
SDVR_CHECK_SIZE(ChannelDefinition, 56);
SDVR_CHECK_OFFSET(ChannelDefinition, board_index, 0);
SDVR_CHECK_OFFSET(ChannelDefinition, chan_num, 1);
SDVR_CHECK_OFFSET(ChannelDefinition, video_format, 4);
SDVR_CHECK_OFFSET(ChannelDefinition, audio_format, 8);

/* MPEG-4 view of bytes 16 to 19 of EncoderParams. */
typedef struct Mpeg4EncoderParams {
    uint8_t rate_control; /* offset 16: 0 = constant quality */
    uint8_t frame_rate;   /* offset 17: copy of EncoderParams.frame_rate */
    uint8_t quality;      /* offset 18 */
    uint8_t reserved;
} Mpeg4EncoderParams;
SDVR_CHECK_SIZE(Mpeg4EncoderParams, 4);

/* Encoder parameters of a channel (sdvr_get/set_video_encoder_channel_params).
 * Bytes 16 to 19 hold the MPEG-4 bytes or the H.264 word, by the kind of the
 * channel. */
typedef struct EncoderParams {
    uint8_t frame_rate;     /* offset 0: frames per second */
    uint8_t res_decimation; /* offset 1: SDVR_RES_DECIMATION_* */
    uint8_t reserved0[10];
    uint16_t jpeg_quality; /* offset 12: JPEG channels */
    uint16_t reserved1;
    union {
        Mpeg4EncoderParams mpeg4; /* offset 16: MPEG-4 channels */
        uint32_t h264;            /* offset 16: H.264 channels, SDVR_H264_* fields */
    } codec;
    uint8_t reserved2[56];
} EncoderParams;
SDVR_CHECK_SIZE(EncoderParams, 76);
SDVR_CHECK_OFFSET(EncoderParams, frame_rate, 0);
SDVR_CHECK_OFFSET(EncoderParams, res_decimation, 1);
SDVR_CHECK_OFFSET(EncoderParams, jpeg_quality, 12);
SDVR_CHECK_OFFSET(EncoderParams, codec, 16);

/* Bit fields of the H.264 word (EncoderParams.codec.h264). */
#define SDVR_H264_FRAME_RATE_SHIFT      0
#define SDVR_H264_FRAME_RATE_MASK       0x0000007Fu
#define SDVR_H264_QUALITY_SHIFT         8
#define SDVR_H264_QUALITY_MASK          0x00007F00u
#define SDVR_H264_MODE_SHIFT            25
#define SDVR_H264_MODE_MASK             0x0E000000u
#define SDVR_H264_ENC_MODE_SHIFT        28
#define SDVR_H264_ENC_MODE_MASK         0x70000000u
#define SDVR_H264_MODE_CONSTANT_QUALITY 3u

/* Motion query record (sdvr_get_motion_detection): the SDK writes the
 * channel's motion threshold into the byte that threshold points to. */
typedef struct MotionQuery {
    uint32_t enabled; /* out: 1 when motion detection is on */
    uint32_t reserved0;
    uint8_t* threshold; /* offset 8 */
    uint8_t reserved[24];
} MotionQuery;
SDVR_CHECK_SIZE(MotionQuery, 40);
SDVR_CHECK_OFFSET(MotionQuery, threshold, 8);

/* One pane of a spot-monitor grid (sdvr_set_smo_grid_ex). */
typedef struct SmoGridRecord {
    uint16_t x;            /* offset 0 */
    uint16_t y;            /* offset 2 */
    uint8_t reserved_cell; /* offset 4 */
    uint8_t reserved0[3];
    uint32_t enable; /* offset 8: 1 = the channel is on the output */
    uint16_t width;  /* offset 12 */
    uint16_t height; /* offset 14 */
    uint8_t show;    /* offset 16: 1 = the pane is shown */
    uint8_t reserved1[19];
} SmoGridRecord;
SDVR_CHECK_SIZE(SmoGridRecord, 36);
SDVR_CHECK_OFFSET(SmoGridRecord, x, 0);
SDVR_CHECK_OFFSET(SmoGridRecord, y, 2);
SDVR_CHECK_OFFSET(SmoGridRecord, reserved_cell, 4);
SDVR_CHECK_OFFSET(SmoGridRecord, enable, 8);
SDVR_CHECK_OFFSET(SmoGridRecord, width, 12);
SDVR_CHECK_OFFSET(SmoGridRecord, height, 14);
SDVR_CHECK_OFFSET(SmoGridRecord, show, 16);

/* Where a caption goes in an overlay (sdvr_get_video_overlay_buffer). */
typedef struct OverlayPlacement {
    uint8_t overlay_num; /* offset 0: from sdvr_smo_add_overlay */
    uint8_t reserved0[3];
    uint16_t width;  /* offset 4 */
    uint16_t height; /* offset 6 */
    int16_t x;       /* offset 8: within the overlay */
    int16_t y;       /* offset 10 */
    uint32_t reserved1;
    uint32_t flags; /* offset 16: 0 */
} OverlayPlacement;
SDVR_CHECK_SIZE(OverlayPlacement, 20);
SDVR_CHECK_OFFSET(OverlayPlacement, overlay_num, 0);
SDVR_CHECK_OFFSET(OverlayPlacement, width, 4);
SDVR_CHECK_OFFSET(OverlayPlacement, height, 6);
SDVR_CHECK_OFFSET(OverlayPlacement, x, 8);
SDVR_CHECK_OFFSET(OverlayPlacement, y, 10);
SDVR_CHECK_OFFSET(OverlayPlacement, flags, 16);

/* The record handed to the signals callback. For a temperature signal
 * err_code holds the whole degrees, err_data the tenths printed after the
 * point, reserved1 a second temperature and reserved3 the two fan values
 * (bits 31..16 the first, 15..0 the second). */
struct sdvr_signal_info_s {
    uint8_t sig_type;   /* offset 0: SDVR_SIGNAL_* */
    uint8_t chan_type;  /* offset 1 */
    uint8_t chan_num;   /* offset 2 */
    uint8_t reserved1;  /* offset 3 */
    uint32_t err_code;  /* offset 4 */
    uint32_t err_data;  /* offset 8 */
    uint32_t reserved3; /* offset 12 */
};
typedef struct sdvr_signal_info_s SignalRecord;
SDVR_CHECK_SIZE(SignalRecord, 16);
SDVR_CHECK_OFFSET(SignalRecord, chan_type, 1);
SDVR_CHECK_OFFSET(SignalRecord, chan_num, 2);
SDVR_CHECK_OFFSET(SignalRecord, reserved1, 3);
SDVR_CHECK_OFFSET(SignalRecord, err_code, 4);
SDVR_CHECK_OFFSET(SignalRecord, err_data, 8);
SDVR_CHECK_OFFSET(SignalRecord, reserved3, 12);

/* Header of a stream or overlay buffer. The buffer belongs to the SDK; the
 * payload is reached with sdvr_av_buf_payload. */
typedef struct sdvr_av_buffer_s {
    uint32_t chan_handle; /* channel (stream) or overlay handle */
    uint32_t payload_size;
    uint8_t frame_type; /* SDVR_FRAME_* */
    uint8_t board_index;
    uint8_t chan_num;
    uint8_t reserved0;
    uint8_t motion_value; /* offset 12: motion measured in this frame */
    uint8_t reserved1[2];
    uint8_t signal_flags; /* offset 15: SDVR_AV_FLAG_* */
    uint64_t timestamp;   /* 100 units per millisecond */
    uint8_t reserved2[8];
} sdvr_av_buffer_t;
SDVR_CHECK_SIZE(sdvr_av_buffer_t, 32);
SDVR_CHECK_OFFSET(sdvr_av_buffer_t, motion_value, 12);
SDVR_CHECK_OFFSET(sdvr_av_buffer_t, signal_flags, 15);

#endif /* SDVR_RECORDS_H */
