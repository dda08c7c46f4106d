// Misuse is an error, never undefined behaviour; error texts exist for
// every code; calls not modelled yet answer a code that names them.
#include <functional>

#include "sim_fixture.h"

namespace {

using MisuseTest = SimTest;

// One call of each shape, each with valid arguments for board 0.
struct Probe {
    // Used only to say in a failure message which call misbehaved.
    const char* name;
    // Runs the call afresh each time, so the same probe can be tried in different states of the
    // SDK.
    std::function<sdvr_err_t()> call;
};

std::vector<Probe> BoardGetters() {
    // The records are static because the functions returned below run after this one has ended.
    // Statics need no capture and outlive the call, where locals would leave the probes writing to
    // dead storage.
    static PciAttributes pci;
    static BoardConfiguration config;
    static BoardAttributes attributes;
    static FirmwareVersion version;
    static FirmwareVersionEx version_ex;
    static SmoAttributes smo;
    static uint32_t a, b;
    static uint8_t u8a, u8b, u8c;
    return {
        {"sdvr_get_pci_attrib", [] { return sdvr_get_pci_attrib(0, &pci); }},
        {"sdvr_get_board_config", [] { return sdvr_get_board_config(0, &config); }},
        {"sdvr_get_board_attributes", [] { return sdvr_get_board_attributes(0, &attributes); }},
        {"sdvr_get_firmware_version", [] { return sdvr_get_firmware_version(0, &version); }},
        {"sdvr_get_firmware_version_ex",
         [] { return sdvr_get_firmware_version_ex(0, &version_ex); }},
        {"sdvr_get_supported_vstd", [] { return sdvr_get_supported_vstd(0, &a); }},
        {"sdvr_get_smo_attributes", [] { return sdvr_get_smo_attributes(0, 1, &smo); }},
        {"sdvr_get_sensors", [] { return sdvr_get_sensors(0, &a, &b); }},
        {"sdvr_get_driver_version_ex",
         [] { return sdvr_get_driver_version_ex(0, &u8a, &u8b, &u8c, &a); }},
    };
}

TEST_F(MisuseTest, EveryCallFailsBeforeInitAndAfterClose) {
    // Phase 0 is an SDK that was never initialised, phase 1 one that was initialised and closed.
    // Both must give the same answers.
    for (int phase = 0; phase < 2; ++phase) {
        if (phase == 1) {
            ASSERT_EQ(sdvr_sdk_init(), SDVR_ERR_NONE);
            ASSERT_EQ(sdvr_sdk_close(), SDVR_ERR_NONE);
        }
        for (const auto& probe : BoardGetters()) {
            EXPECT_EQ(probe.call(), SDVR_ERR_SDK_NOT_INIT) << probe.name << " phase " << phase;
        }
        // Null is a valid argument here, as it switches the callback off, so only the missing init
        // can cause the error.
        EXPECT_EQ(sdvr_set_sensor_callback(nullptr), SDVR_ERR_SDK_NOT_INIT);
        // This call has no error code to return, so 0 boards is its answer for an SDK that is not
        // ready.
        EXPECT_EQ(sdvr_get_board_count(), 0u);
        EXPECT_EQ(sdvr_sdk_close(), SDVR_ERR_SDK_NOT_INIT);
        EXPECT_EQ(sdvr_board_disconnect(0), SDVR_ERR_SDK_NOT_INIT);
    }
}

TEST_F(MisuseTest, InitTwiceIsAnError) {
    ASSERT_EQ(sdvr_sdk_init(), SDVR_ERR_NONE);
    EXPECT_EQ(sdvr_sdk_init(), SDVR_ERR_SDK_ALREADY_INIT);
    // The refused second init leaves the running SDK as it was, with both boards still present.
    EXPECT_EQ(sdvr_get_board_count(), 2u);
}

TEST_F(MisuseTest, BoardIndexOutOfRange) {
    ASSERT_EQ(sdvr_sdk_init(), SDVR_ERR_NONE);
    PciAttributes pci{};
    uint32_t mask = 0;
    // With boards 0 and 1 present, 2 is the first index past the end. The largest value would turn
    // into -1 if it were compared as a signed number, and so could slip under an upper bound
    // check.
    for (uint32_t board : {2u, 255u, 0xFFFFFFFFu}) {
        EXPECT_EQ(sdvr_get_pci_attrib(board, &pci), SDVR_ERR_INVALID_BOARD) << board;
        EXPECT_EQ(sdvr_get_supported_vstd(board, &mask), SDVR_ERR_INVALID_BOARD) << board;
        EXPECT_EQ(sdvr_trigger_relay(board, 0, 1), SDVR_ERR_INVALID_BOARD) << board;
    }
    ChannelDefinition definition{};
    // Here the index travels inside the record instead of as an argument. The handle pointer is
    // valid, so it cannot be the reason for the refusal.
    definition.board_index = 2;
    sdvr_chan_handle_t handle = 0;
    EXPECT_EQ(sdvr_create_chan(&definition, &handle), SDVR_ERR_INVALID_BOARD);
}

// The calls run while the table is being filled, in the order written, and the loop afterwards
// only compares the stored codes. Where a call takes several pointers, some rows pass just one
// null among valid ones, so a check of the first pointer alone is not enough. The stream buffer
// row uses a handle that was never created and still expects the argument error.
TEST_F(MisuseTest, NullPointersAreRejected) {
    ASSERT_EQ(sdvr_sdk_init(), SDVR_ERR_NONE);
    uint8_t b1 = 0, b2 = 0, b3 = 0;
    uint32_t w = 0;
    const struct {
        const char* name;
        sdvr_err_t code;
    } cases[] = {
        {"pci", sdvr_get_pci_attrib(0, nullptr)},
        {"config", sdvr_get_board_config(0, nullptr)},
        {"attributes", sdvr_get_board_attributes(0, nullptr)},
        {"firmware", sdvr_get_firmware_version(0, nullptr)},
        {"firmware_ex", sdvr_get_firmware_version_ex(0, nullptr)},
        {"vstd", sdvr_get_supported_vstd(0, nullptr)},
        {"smo", sdvr_get_smo_attributes(0, 1, nullptr)},
        {"sensors", sdvr_get_sensors(0, &w, nullptr)},
        {"driver", sdvr_get_driver_version_ex(0, &b1, &b2, nullptr, &w)},
        {"sdk_version", sdvr_get_sdk_version(&b1, nullptr, &b2, &b3)},
        {"sdk_params", sdvr_get_sdk_params(nullptr)},
        {"set_sdk_params", sdvr_set_sdk_params(nullptr)},
        {"upgrade", sdvr_upgrade_firmware(0, nullptr)},
        {"create_chan", sdvr_create_chan(nullptr, nullptr)},
        {"stream_buffer", sdvr_get_stream_buffer(1, SDVR_FRAME_H264_IDR, 0, nullptr)},
        {"payload", sdvr_av_buf_payload(nullptr, nullptr, nullptr)},
        {"release", sdvr_release_av_buffer(nullptr)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.code, SDVR_ERR_INVALID_ARG) << c.name;
}

TEST_F(MisuseTest, ErrorTextsAreNeverNull) {
    for (sdvr_err_t code : {SDVR_ERR_NONE, SDVR_ERR_FAILURE, SDVR_ERR_INVALID_BOARD,
                            SDVR_ERR_SIM_SCENARIO, SDVR_ERR_SIM_NOT_MODELLED}) {
        const char* text = sdvr_get_error_text(code);
        // This has to stop the test, because building a std::string from a null pointer is
        // undefined.
        ASSERT_NE(text, nullptr);
        EXPECT_GT(std::string(text).size(), 3u) << code;
    }
    EXPECT_STREQ(sdvr_get_error_text(SDVR_ERR_INVALID_BOARD), "board index out of range");
    const char* unknown = sdvr_get_error_text(-42);
    // An unknown code is shown in decimal and as its 32-bit pattern: -42 is 0x100000000 - 0x2A,
    // which gives 0xFFFFFFD6.
    EXPECT_STREQ(unknown, "unknown SDK error code -42 (0xFFFFFFD6)");
    // The text stays valid: a second call gives the same storage.
    EXPECT_EQ(sdvr_get_error_text(-42), unknown);
    // This code lies at the end of the range kept for calls not modelled, but no call has that
    // number, so it gets the unknown text instead of a call's name.
    EXPECT_STREQ(sdvr_get_error_text(SDVR_ERR_SIM_NOT_MODELLED_LAST),
                 "unknown SDK error code 4607 (0x11FF)");
}

// Every call that is not modelled yet answers its own code, journalled,
// never a silent success.
TEST_F(MisuseTest, NotModelledCodesNameTheirCall) {
    ASSERT_EQ(sdvr_sdk_init(), SDVR_ERR_NONE);
    // Every call is modelled now; the codes a call would answer before it is
    // (SDVR_ERR_SIM_NOT_MODELLED + its number in calls.def) still name it.
    const struct {
        const char* name;
        sdvr_err_t code;
    } cases[] = {
        {"sdvr_sdk_init", SDVR_ERR_SIM_NOT_MODELLED + 0},
        {"sdvr_get_error_text", SDVR_ERR_SIM_NOT_MODELLED + 2},
    };
    // The offset from the base code selects the name: 0 gives sdvr_sdk_init and 2 gives
    // sdvr_get_error_text. Inserting a call ahead of these in calls.def would shift the numbers
    // and break the table.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The range is checked first, so a code outside it stops the test here before its text is
        // compared.
        ASSERT_TRUE(SDVR_SIM_IS_NOT_MODELLED(c.code)) << c.code;
        EXPECT_EQ(std::string(sdvr_get_error_text(c.code)),
                  std::string(c.name) + ": not modelled by the simulator yet");
    }
    // The value calls answer their "unknown" value for a handle never given out.
    EXPECT_EQ(sdvr_get_board_index(1), SDVR_INVALID_BOARD_INDEX);
    // No channel was created in this test, so handle 1 refers to nothing.
    EXPECT_EQ(sdvr_get_chan_num(1), SDVR_INVALID_CHAN_NUM);
}

}  // namespace
