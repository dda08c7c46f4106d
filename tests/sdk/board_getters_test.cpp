// Board-level getters read the model: what a test sets is what the module
// reads. Also the standards utilities and the SDK parameters.
#include <cstring>

#include "sim_fixture.h"

// Writes fields of the simulated boards as text and checks that the SDK getters return the same
// values as numbers in their records. Fields belong to a board index, while SDVR_SIM_SDK_FIELDS
// addresses those of the SDK itself. The SDK must be initialised before a getter is called, which
// the fixture does. The standards utilities take just their arguments, and the last test compares
// record sizes reported by the two functions declared here with those C++ sees.
extern "C" size_t sdvr_c_encoder_params_size(void);
extern "C" size_t sdvr_c_signal_record_size(void);

namespace {

// The base SetUp has to run before the SDK is initialised. If the initialisation fails, the fatal
// assertion keeps the test body from running.
class BoardGettersTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        ASSERT_EQ(sdvr_sdk_init(), SDVR_ERR_NONE);
    }
    // A fatal assertion here leaves just this helper: the test is marked as failed but goes on
    // with its next line.
    static void Set(uint32_t board, const char* field, const char* value) {
        ASSERT_EQ(sdvr_sim_set_field(board, field, value), SDVR_ERR_NONE) << field;
    }
};

TEST_F(BoardGettersTest, PciAttributesFollowTheModel) {
    Set(1, "vendor_id", "0x1234");
    Set(1, "device_id", "0x002B");
    Set(1, "board_type", "0x5851");
    Set(1, "serial", "0123456789012345678");  // 19 characters: the longest
    PciAttributes pci;
    // The fill pattern exposes bytes the getter leaves alone, as a skipped reserved field would
    // not read as zero.
    std::memset(&pci, 0xAB, sizeof pci);
    ASSERT_EQ(sdvr_get_pci_attrib(1, &pci), SDVR_ERR_NONE);
    EXPECT_EQ(pci.vendor_id, 0x1234);
    EXPECT_EQ(pci.device_id, 0x002B);
    EXPECT_EQ(pci.board_type, 0x5851);
    EXPECT_STREQ(pci.serial_number, "0123456789012345678");
    // The whole record is written: reserved bytes are zero.
    EXPECT_EQ(pci.reserved0, 0);
    EXPECT_EQ(pci.reserved2, 0);
    // The raw bytes at the offsets the module reads.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&pci);
    // Low byte first: 0x51 at offset 12 and 0x58 at offset 13 make 0x5851.
    EXPECT_EQ(bytes[12] | (bytes[13] << 8), 0x5851);
    EXPECT_EQ(bytes[10] | (bytes[11] << 8), 0x002B);
}

TEST_F(BoardGettersTest, VersionsFollowTheModel) {
    Set(0, "driver_version", "7.5.0.65");
    Set(0, "firmware_version", "7.12.0.300");
    Set(SDVR_SIM_SDK_FIELDS, "sdk_version", "7.14.0.5");
    // The SDK version reports its build in 8 bits, the driver version in 32, so two variables are
    // needed.
    uint8_t major = 0, minor = 0, revision = 0, build8 = 0;
    uint32_t build = 0;
    ASSERT_EQ(sdvr_get_driver_version_ex(0, &major, &minor, &revision, &build), SDVR_ERR_NONE);
    // Widening the parts to unsigned lets one comparison cover all four and prints them as
    // numbers, where uint8_t would print as characters.
    EXPECT_EQ((std::vector<unsigned>{major, minor, revision, build}),
              (std::vector<unsigned>{7, 5, 0, 65}));
    FirmwareVersion fw{};
    ASSERT_EQ(sdvr_get_firmware_version(0, &fw), SDVR_ERR_NONE);
    EXPECT_EQ((std::vector<unsigned>{fw.major, fw.minor, fw.revision}),
              (std::vector<unsigned>{7, 12, 0}));
    FirmwareVersionEx fw_ex{};
    ASSERT_EQ(sdvr_get_firmware_version_ex(0, &fw_ex), SDVR_ERR_NONE);
    // A build of 300 does not fit in 8 bits, so this also shows that the build is not cut to a
    // byte.
    EXPECT_EQ(fw_ex.build, 300u);
    ASSERT_EQ(sdvr_get_sdk_version(&major, &minor, &revision, &build8), SDVR_ERR_NONE);
    EXPECT_EQ((std::vector<unsigned>{major, minor, revision, build8}),
              (std::vector<unsigned>{7, 14, 0, 5}));
}

TEST_F(BoardGettersTest, ConfigurationAttributesAndStandards) {
    Set(0, "num_cameras", "10");
    Set(0, "has_smo", "0");
    Set(0, "video_std", "0x0080");
    Set(0, "attribute_level", "63");
    Set(0, "supported_vstd", "0x0042");
    BoardConfiguration config{};
    ASSERT_EQ(sdvr_get_board_config(0, &config), SDVR_ERR_NONE);
    EXPECT_EQ(config.num_cameras, 10u);
    EXPECT_EQ(config.has_smo, 0u);
    EXPECT_EQ(config.video_std, SDVR_VSTD_4CIF_NTSC);
    BoardAttributes attributes{};
    ASSERT_EQ(sdvr_get_board_attributes(0, &attributes), SDVR_ERR_NONE);
    EXPECT_EQ(attributes.attribute_level, 63);
    uint32_t mask = 0;
    ASSERT_EQ(sdvr_get_supported_vstd(0, &mask), SDVR_ERR_NONE);
    // The mask comes back with both of its bits, 0x40 and 0x02, as it was set.
    EXPECT_EQ(mask, 0x0042u);
}

TEST_F(BoardGettersTest, SmoAttributesPerPort) {
    Set(0, "smo.2.width", "720");
    Set(0, "smo.2.capabilities", "0x9");
    SmoAttributes smo{};
    ASSERT_EQ(sdvr_get_smo_attributes(0, 2, &smo), SDVR_ERR_NONE);
    EXPECT_EQ(smo.width, 720);
    // The height was not set here: it is the model's own value, untouched by the change of width.
    EXPECT_EQ(smo.height, 576);
    // 0x9 is two bits, 8 and 1, which are the overlay and grid capabilities.
    EXPECT_EQ(smo.capabilities, SDVR_SMO_CAP_OVERLAY | SDVR_SMO_CAP_GRID);
    // Ports count from 1 and this board has two, so 0 and 3 are the nearest refused numbers.
    EXPECT_EQ(sdvr_get_smo_attributes(0, 0, &smo), SDVR_ERR_INVALID_SMO_PORT);
    EXPECT_EQ(sdvr_get_smo_attributes(0, 3, &smo), SDVR_ERR_INVALID_SMO_PORT);
}

TEST_F(BoardGettersTest, Sensors) {
    Set(1, "sensors_enabled", "0x4");
    Set(1, "sensors_edge", "0xF0");
    uint32_t enabled = 0, edge = 0;
    ASSERT_EQ(sdvr_get_sensors(1, &enabled, &edge), SDVR_ERR_NONE);
    EXPECT_EQ(enabled, 0x4u);
    // The two masks are independent: the edge bits 0xF0 are reported although just sensor bit 0x4
    // is enabled.
    EXPECT_EQ(edge, 0xF0u);
}

TEST_F(BoardGettersTest, SdkParametersRoundTripAndCopyTheName) {
    SdkParameters params{};
    // Starts from the current parameters, so that the set call below changes the debug fields and
    // passes the timeout back as it was.
    ASSERT_EQ(sdvr_get_sdk_params(&params), SDVR_ERR_NONE);
    EXPECT_EQ(params.debug_file_name, nullptr);
    std::string name = "CorvanePI.log";
    params.debug_flags = 0x31;
    params.debug_file_name = name.c_str();
    ASSERT_EQ(sdvr_set_sdk_params(&params), SDVR_ERR_NONE);
    name = "overwritten";  // the SDK kept its own copy
    SdkParameters back{};
    ASSERT_EQ(sdvr_get_sdk_params(&back), SDVR_ERR_NONE);
    EXPECT_EQ(back.debug_flags, 0x31u);
    EXPECT_STREQ(back.debug_file_name, "CorvanePI.log");
    EXPECT_EQ(back.timeout_seconds, params.timeout_seconds);
}

// One row of expected results at full size; a value that is not exactly one standard expects
// zeros.
struct StandardCase {
    uint32_t vstd;
    uint32_t frame_rate;
    uint32_t width;
    uint32_t height;
};

TEST_F(BoardGettersTest, StandardUtilities) {
    // Rates are frames, not fields, so 1080I50 expects 25. 2CIF keeps the full width of 704 but
    // half the height, 288.
    const StandardCase cases[] = {
        {SDVR_VSTD_D1_PAL, 25, 720, 576},
        {SDVR_VSTD_D1_NTSC, 30, 720, 480},
        {SDVR_VSTD_4CIF_PAL, 25, 704, 576},
        {SDVR_VSTD_4CIF_NTSC, 30, 704, 480},
        {SDVR_VSTD_2CIF_PAL, 25, 704, 288},
        {SDVR_VSTD_CIF_NTSC, 30, 352, 240},
        {SDVR_VSTD_1080P25, 25, 1920, 1080},
        {SDVR_VSTD_720P60, 60, 1280, 720},
        {SDVR_VSTD_1080I50, 25, 1920, 1080},
        {0, 0, 0, 0},
        {0x3, 0, 0, 0},  // two bits: not one standard
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vstd);
        EXPECT_EQ(sutil_vstd_frame_rate(c.vstd), c.frame_rate);
        EXPECT_EQ(sutil_vres_width(c.vstd, 1), c.width);
        // The last argument chooses between a whole frame (1) and a single field (0), which has
        // half the lines.
        EXPECT_EQ(sutil_vres_height(c.vstd, 1, 1), c.height);
    }
    // A quarter of the width: 704 / 4 = 176.
    EXPECT_EQ(sutil_vres_width(SDVR_VSTD_4CIF_PAL, SDVR_RES_DECIMATION_QUARTER), 176u);
    // Halving the height gives 576 / 2 = 288, the same number as one field of the full picture
    // below.
    EXPECT_EQ(sutil_vres_height(SDVR_VSTD_4CIF_PAL, SDVR_RES_DECIMATION_HALF_HEIGHT, 1), 288u);
    EXPECT_EQ(sutil_vres_height(SDVR_VSTD_4CIF_PAL, 1, 0), 288u);  // one field
    EXPECT_EQ(sutil_vres_width(SDVR_VSTD_4CIF_PAL, 3), 0u);        // no such decimation
}

// Records cross the boundary between C and C++ by address, so a difference in size would make one
// side read or write past the other's record.
TEST(SdkHeaderTest, CAndCppAgreeOnTheLayouts) {
    EXPECT_EQ(sdvr_c_encoder_params_size(), sizeof(EncoderParams));
    EXPECT_EQ(sdvr_c_signal_record_size(), sizeof(SignalRecord));
}

}  // namespace
