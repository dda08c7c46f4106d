// Scenario: the embedded default, a file named by SDVR_SIM_CONFIG, a text
// loaded through the control interface, and the errors each reports.
#include <fstream>
#include <set>

#include "sim_fixture.h"

namespace {

// Checks where the simulator takes its boards from and how it reports bad input: the built-in
// default, a file named in the environment, or a text handed over directly, and then single fields
// changed by name. Tests that use a file write it with WriteFile, whose temporary stream is closed
// before the name is returned, and set the variable before sdvr_sdk_init, which loads it. What was
// loaded is read back through the SDK's own calls or through Field. The fixture clears the
// variable and resets the simulator after each test, so a scenario does not leak into the next
// one.
std::string WriteFile(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
    return name;
}

// Differs from the default in board and camera count, so a test can tell which of the two is in
// force. It also mixes decimal, hexadecimal and negative values to exercise the number parsing.
const char* kOneBoard = R"(<SdvrSimulator>
    <Sdk sdk_version="8.1.2.77"/>
    <Board serial="X-1" num_cameras="16" num_sensors="12" board_type="0x5851" supported_vstd="0x0300"
           video_std="0x0200" attribute_level="-3"/>
</SdvrSimulator>)";

using ScenarioTest = SimTest;

TEST_F(ScenarioTest, DefaultHasTwoDistinctBoardsWithEverything) {
    ASSERT_EQ(sdvr_sdk_init(), SDVR_ERR_NONE);
    ASSERT_EQ(sdvr_get_board_count(), 2u);
    // A set drops duplicates, so a size of 2 after the loop proves that the serials differ.
    std::set<std::string> serials;
    for (uint32_t b = 0; b < 2; ++b) {
        PciAttributes pci{};
        ASSERT_EQ(sdvr_get_pci_attrib(b, &pci), SDVR_ERR_NONE);
        serials.insert(pci.serial_number);
        BoardConfiguration config{};
        ASSERT_EQ(sdvr_get_board_config(b, &config), SDVR_ERR_NONE);
        EXPECT_GT(config.num_cameras, 0u);
        EXPECT_GT(config.num_microphones, 0u);
        EXPECT_GT(config.num_sensors, 0u);
        EXPECT_GT(config.num_relays, 0u);
        EXPECT_NE(config.has_smo, 0u);
        EXPECT_GT(config.num_smos, 0u);
        // Ports are counted from 1, while boards are counted from 0.
        SmoAttributes smo{};
        EXPECT_EQ(sdvr_get_smo_attributes(b, 1, &smo), SDVR_ERR_NONE);
    }
    EXPECT_EQ(serials.size(), 2u);
    // The results of these two calls go unchecked because the loop has already seen both succeed.
    // The differing camera counts would expose swapped boards.
    BoardConfiguration first{}, second{};
    sdvr_get_board_config(0, &first);
    sdvr_get_board_config(1, &second);
    EXPECT_EQ(first.num_cameras, 8u);
    EXPECT_EQ(second.num_cameras, 4u);
}

TEST_F(ScenarioTest, EnvironmentNamesTheFile) {
    // The variable must be in place before init. The temporary string lives until setenv has made
    // its own copy.
    setenv("SDVR_SIM_CONFIG", WriteFile("one_board.xml", kOneBoard).c_str(), 1);
    ASSERT_EQ(sdvr_sdk_init(), SDVR_ERR_NONE);
    ASSERT_EQ(sdvr_get_board_count(), 1u);
    BoardConfiguration config{};
    ASSERT_EQ(sdvr_get_board_config(0, &config), SDVR_ERR_NONE);
    EXPECT_EQ(config.num_cameras, 16u);
    EXPECT_EQ(config.num_sensors, 12u);
    // The file gives 0x0200, so this also proves that hexadecimal attributes are read as such.
    EXPECT_EQ(config.video_std, SDVR_VSTD_1080P25);
    BoardAttributes attributes{};
    ASSERT_EQ(sdvr_get_board_attributes(0, &attributes), SDVR_ERR_NONE);
    EXPECT_EQ(attributes.attribute_level, -3);
    uint8_t major = 0, minor = 0, revision = 0;
    uint32_t build = 0;
    ASSERT_EQ(sdvr_get_sdk_version_ex(&major, &minor, &revision, &build), SDVR_ERR_NONE);
    EXPECT_EQ(major, 8);
    EXPECT_EQ(minor, 1);
    EXPECT_EQ(revision, 2);
    EXPECT_EQ(build, 77u);
}

TEST_F(ScenarioTest, EachInitStartsFromTheScenarioAgain) {
    ASSERT_EQ(sdvr_sdk_init(), SDVR_ERR_NONE);
    // Changes the running simulator only, not the scenario it was started from, which is why the 8
    // cameras return with the next init.
    ASSERT_EQ(sdvr_sim_set_field(0, "num_cameras", "2"), SDVR_ERR_NONE);
    ASSERT_EQ(sdvr_sdk_close(), SDVR_ERR_NONE);
    // The end state of the run stays readable after close ...
    EXPECT_EQ(Field(0, "num_cameras"), "2");
    // ... and the next run starts afresh.
    ASSERT_EQ(sdvr_sdk_init(), SDVR_ERR_NONE);
    EXPECT_EQ(Field(0, "num_cameras"), "8");
}

TEST_F(ScenarioTest, FieldsSetBeforeInitAreKept) {
    ASSERT_EQ(sdvr_sim_load_scenario_text(kOneBoard), SDVR_ERR_NONE);
    // Made after the load and before the first init. That init must not read the scenario afresh,
    // or the serial would be X-1 again.
    ASSERT_EQ(sdvr_sim_set_field(0, "serial", "CHANGED"), SDVR_ERR_NONE);
    ASSERT_EQ(sdvr_sdk_init(), SDVR_ERR_NONE);
    PciAttributes pci{};
    ASSERT_EQ(sdvr_get_pci_attrib(0, &pci), SDVR_ERR_NONE);
    EXPECT_STREQ(pci.serial_number, "CHANGED");
}

TEST_F(ScenarioTest, BoardWithoutSmoElementsGetsItsConfiguredPorts) {
    // Board 0 only gives a number of ports, board 1 also describes one. A single Smo element is
    // enough to switch off the automatic ports for its board.
    ASSERT_EQ(sdvr_sim_load_scenario_text(
                  "<SdvrSimulator><Board num_smos='3'/><Board num_smos='2'>"
                  "<Smo width='720' height='480' capabilities='0'/></Board></SdvrSimulator>"),
              SDVR_ERR_NONE);
    ASSERT_EQ(sdvr_sdk_init(), SDVR_ERR_NONE);
    SmoAttributes smo{};
    // Port 3 is the last of the configured three, so the ports were filled in up to the end, with
    // the default width of 704.
    EXPECT_EQ(sdvr_get_smo_attributes(0, 3, &smo), SDVR_ERR_NONE);
    EXPECT_EQ(smo.width, 704);
    // Board 1 lists one port of its two: port 2 has no attributes.
    EXPECT_EQ(sdvr_get_smo_attributes(1, 1, &smo), SDVR_ERR_NONE);
    // The value from the element, not the default 704.
    EXPECT_EQ(smo.width, 720);
    EXPECT_EQ(smo.capabilities, 0);
    EXPECT_EQ(sdvr_get_smo_attributes(1, 2, &smo), SDVR_ERR_INVALID_SMO_PORT);
    // Boards without a serial get distinct ones.
    EXPECT_NE(Field(0, "serial"), Field(1, "serial"));
}

TEST_F(ScenarioTest, ControlSetsAndReadsEveryFieldByName) {
    // The text read back may differ from the text set: 12 comes back as 0xC because this field is
    // shown in hexadecimal, and 1.2.3 gains a build number of 0. SDVR_SIM_SDK_FIELDS stands in the
    // place of a board index for fields that belong to the SDK as a whole.
    const struct {
        uint32_t board;
        const char* field;
        const char* value;
        const char* read_back;
    } cases[] = {
        {0, "firmware_version", "7.4.1.11", "7.4.1.11"},
        {0, "supported_vstd", "12", "0xC"},
        {1, "attribute_level", "-64", "-64"},
        {1, "has_smo", "0", "0"},
        {0, "smo.2.capabilities", "0x8", "0x8"},
        {0, "smo_ports", "5", "5"},
        {SDVR_SIM_SDK_FIELDS, "sdk_version", "1.2.3", "1.2.3.0"},
        {SDVR_SIM_SDK_FIELDS, "debug_file_name", "x.log", "x.log"},
    };
    // The SDK is never opened here; setting and reading fields works on the closed simulator too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        ASSERT_EQ(sdvr_sim_set_field(c.board, c.field, c.value), SDVR_ERR_NONE);
        EXPECT_EQ(Field(c.board, c.field), c.read_back);
    }
}

TEST_F(ScenarioTest, ControlRejectsUnknownFieldsAndBadValues) {
    // The bad values each break a limit of their field: a sign on a count, letters after digits,
    // 256 for a bus, a serial of 20 characters, 33 sensors where 32 are allowed, a version with
    // two parts, a word for a flag. Ports 0 and 3 do not exist on board 0.
    const struct {
        uint32_t board;
        const char* field;
        const char* value;
        sdvr_err_t code;
    } cases[] = {
        {0, "no_such_field", "1", SDVR_ERR_SIM_UNKNOWN_FIELD},
        {0, "smo.3.width", "1", SDVR_ERR_SIM_UNKNOWN_FIELD},
        {0, "smo.0.width", "1", SDVR_ERR_SIM_UNKNOWN_FIELD},
        {7, "num_cameras", "1", SDVR_ERR_INVALID_BOARD},
        {0, "num_cameras", "-1", SDVR_ERR_SIM_BAD_VALUE},
        {0, "num_cameras", "12abc", SDVR_ERR_SIM_BAD_VALUE},
        {0, "pci_bus", "256", SDVR_ERR_SIM_BAD_VALUE},
        {0, "serial", "01234567890123456789", SDVR_ERR_SIM_BAD_VALUE},
        {0, "num_sensors", "33", SDVR_ERR_SIM_BAD_VALUE},
        {0, "firmware_version", "7.4", SDVR_ERR_SIM_BAD_VALUE},
        {0, "has_smo", "yes", SDVR_ERR_SIM_BAD_VALUE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + "=" + c.value);
        // The old value is read only where the field exists. Field itself reports a test failure
        // when the read fails, which would spoil the rows with an unknown field or board.
        std::string before =
            c.board < 2 && c.code == SDVR_ERR_SIM_BAD_VALUE ? Field(c.board, c.field) : "";
        EXPECT_EQ(sdvr_sim_set_field(c.board, c.field, c.value), c.code);
        // A refused value must leave the field as it was. An empty string means there was nothing
        // to compare.
        if (!before.empty()) {
            EXPECT_EQ(Field(c.board, c.field), before);
        }
    }
    // Two characters and the terminator are too few for the serial, and the call reports that
    // instead of handing back a shortened text.
    char small[3];
    EXPECT_EQ(sdvr_sim_get_field(0, "serial", small, sizeof small), SDVR_ERR_SIM_BUFFER_SMALL);
}

// One broken scenario and the message it must cause. The name becomes part of both the test's name
// and its file's name, so it has to be unique and consist of letters and digits.
struct BadScenario {
    const char* name;
    const char* text;
    const char* expected;  // part of the error text
};

// The test framework finds this by its argument's type, so it must stay in the same namespace as
// the struct. Without it a failing case would be shown as raw bytes.
void PrintTo(const BadScenario& scenario, std::ostream* out) { *out << scenario.name; }

// Combines the fresh simulator with the parameter that TEST_P reads through GetParam.
class ScenarioErrorTest : public SimTest, public ::testing::WithParamInterface<BadScenario> {};

TEST_P(ScenarioErrorTest, InitFailsAndSaysWhatAndWhere) {
    // One file per case: ctest runs the cases side by side in one folder.
    std::string file = std::string("bad_") + GetParam().name + ".xml";
    // The variable has to name the file before the init that is expected to fail on it.
    setenv("SDVR_SIM_CONFIG", WriteFile(file, GetParam().text).c_str(), 1);
    sdvr_err_t code = sdvr_sdk_init();
    ASSERT_EQ(code, SDVR_ERR_SIM_SCENARIO);
    std::string text = sdvr_get_error_text(code);
    // The message has to name the file as well as the fault, so that a user can find the place to
    // correct.
    EXPECT_NE(text.find(file), std::string::npos) << text;
    EXPECT_NE(text.find(GetParam().expected), std::string::npos) << text;
    // The SDK stays closed.
    EXPECT_EQ(sdvr_get_board_count(), 0u);
    EXPECT_EQ(sdvr_sdk_close(), SDVR_ERR_SDK_NOT_INIT);
}

// Where a position is expected it is line:column of the element's start, counted from 1: the
// misspelt element stands after a line break and two spaces, hence 2:3, and a bad attribute is
// reported at its element, 2:1. Range cases use values just outside, such as 0 for 1 to 1000 and
// 2001 for 1 to 2000. An attribute may be known for one kind of Anomaly and refused for another:
// by_ms belongs to backwards but not to stall.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, ScenarioErrorTest,
    ::testing::Values(
        BadScenario{"NotXml", "<SdvrSimulator><Board>", "not well-formed XML"},
        BadScenario{"Empty", "", "not well-formed XML"},
        BadScenario{"DeclarationOnly", "<?xml ", "no root element"},
        BadScenario{"WrongRoot", "<Boards/>", "expected <SdvrSimulator>"},
        BadScenario{"UnknownElement", "<SdvrSimulator>\n  <Bord/></SdvrSimulator>",
                    ".xml:2:3: unknown element <Bord>"},
        BadScenario{"UnknownAttribute", "<SdvrSimulator><Board cameras='4'/></SdvrSimulator>",
                    "unknown attribute \"cameras\" of <Board>"},
        BadScenario{"BadNumber", "<SdvrSimulator>\n<Board num_cameras='4x'/></SdvrSimulator>",
                    ".xml:2:1: attribute num_cameras=\"4x\" of <Board>"},
        BadScenario{"DuplicateSerial",
                    "<SdvrSimulator><Board serial='A'/><Board serial='A'/></SdvrSimulator>",
                    "serial \"A\" given to two boards"},
        BadScenario{"TooManySensors", "<SdvrSimulator><Board num_sensors='40'/></SdvrSimulator>",
                    "num_sensors above 32"},
        BadScenario{"TextInBoard", "<SdvrSimulator><Board>eight</Board></SdvrSimulator>",
                    "unexpected text inside <Board>"},
        BadScenario{"TwoSdk", "<SdvrSimulator><Sdk/><Sdk/></SdvrSimulator>", "more than one <Sdk>"},
        BadScenario{"FaultUnknownCall",
                    "<SdvrSimulator><Fault call='sdvr_get_pci' code='1'/></SdvrSimulator>",
                    "no SDK call named \"sdvr_get_pci\""},
        BadScenario{"FaultWithoutCode",
                    "<SdvrSimulator><Fault call='sdvr_get_pci_attrib'/></SdvrSimulator>",
                    "needs a code"},
        BadScenario{"FaultZeroCode", "<SdvrSimulator><Fault call='*' code='0'/></SdvrSimulator>",
                    "non-zero code"},
        BadScenario{"FaultBadBoard",
                    "<SdvrSimulator><Fault call='*' code='1' board='x'/></SdvrSimulator>",
                    "expected a board index"},
        BadScenario{"AnomalyWithoutKind",
                    "<SdvrSimulator><Board><Anomaly/></Board></SdvrSimulator>",
                    "<Anomaly> needs kind="},
        BadScenario{"AnomalyUnknownKind",
                    "<SdvrSimulator><Board><Anomaly kind='slow'/></Board></SdvrSimulator>",
                    "kind=\"slow\": expected rate, stall, corrupt, backwards or relay_stuck"},
        BadScenario{"AnomalyWithoutValue",
                    "<SdvrSimulator><Board><Anomaly kind='stall'/></Board></SdvrSimulator>",
                    "<Anomaly kind=\"stall\"> needs at_ms="},
        BadScenario{"AnomalyZeroPercent",
                    "<SdvrSimulator><Board><Anomaly kind='rate' percent='0'/></Board>"
                    "</SdvrSimulator>",
                    "percent=\"0\" of <Anomaly kind=\"rate\">: expected a decimal or 0x number "
                    "from 1 to 1000"},
        BadScenario{"AnomalyJumpOfAStall",
                    "<SdvrSimulator><Board><Anomaly kind='stall' at_ms='5' by_ms='900'/>"
                    "</Board></SdvrSimulator>",
                    "unknown attribute \"by_ms\" of <Anomaly kind=\"stall\">"},
        BadScenario{"AnomalyJumpTooLong",
                    "<SdvrSimulator><Board><Anomaly kind='backwards' at_ms='5' by_ms='2001'/>"
                    "</Board></SdvrSimulator>",
                    "by_ms=\"2001\" of <Anomaly kind=\"backwards\">: expected a decimal or 0x "
                    "number from 1 to 2000"},
        BadScenario{"AnomalyForeignAttribute",
                    "<SdvrSimulator><Board><Anomaly kind='relay_stuck' relay='0' camera='1'/>"
                    "</Board></SdvrSimulator>",
                    "unknown attribute \"camera\" of <Anomaly kind=\"relay_stuck\">"},
        BadScenario{"WireToAMissingInput",
                    "<SdvrSimulator><Board num_sensors='2'><Wire relay='0' input='5'/></Board>"
                    "</SdvrSimulator>",
                    "<Wire> names a relay or an alarm input the board lacks"}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST_F(ScenarioTest, MissingFileIsNamed) {
    // A named file that cannot be opened makes init fail; the default scenario does not step in
    // for it.
    setenv("SDVR_SIM_CONFIG", "no_such_dir/none.xml", 1);
    ASSERT_EQ(sdvr_sdk_init(), SDVR_ERR_SIM_SCENARIO);
    std::string text = sdvr_get_error_text(SDVR_ERR_SIM_SCENARIO);
    // The message starts with the variable's name, which tells the user where the wrong path came
    // from.
    EXPECT_NE(text.find("SDVR_SIM_CONFIG: no_such_dir/none.xml: cannot open"), std::string::npos)
        << text;
}

TEST_F(ScenarioTest, LoadingABadTextKeepsTheScenarioInForce) {
    ASSERT_EQ(sdvr_sim_load_scenario_text(kOneBoard), SDVR_ERR_NONE);
    // A text has no file name, so its messages carry "scenario text" in that place, followed by
    // the line.
    EXPECT_EQ(sdvr_sim_load_scenario_text(
                  "<SdvrSimulator><Board num_cameras='x'/></SdvrSimulator>"),
              SDVR_ERR_SIM_SCENARIO);
    EXPECT_NE(std::string(sdvr_get_error_text(SDVR_ERR_SIM_SCENARIO)).find("scenario text:1:"),
              std::string::npos);
    ASSERT_EQ(sdvr_sdk_init(), SDVR_ERR_NONE);
    // One board is the count of the text loaded first. The default would give two, so the failed
    // load neither replaced that text nor reset it.
    EXPECT_EQ(sdvr_get_board_count(), 1u);
}

TEST_F(ScenarioTest, LoadingWhileOpenReplacesTheBoards) {
    ASSERT_EQ(sdvr_sdk_init(), SDVR_ERR_NONE);
    ASSERT_EQ(sdvr_get_board_count(), 2u);
    // Takes effect at once, with no close and init in between. The SDK's count and the simulator's
    // own count must agree afterwards.
    ASSERT_EQ(sdvr_sim_load_scenario_text(kOneBoard), SDVR_ERR_NONE);
    EXPECT_EQ(sdvr_get_board_count(), 1u);
    EXPECT_EQ(sdvr_sim_board_count(), 1u);
}

TEST_F(ScenarioTest, DefaultScenarioTextIsTheOneInUse) {
    // Feeds the built-in text through the same parser as any other scenario, which proves that it
    // is complete and well-formed by itself.
    ASSERT_EQ(sdvr_sim_load_scenario_text(sdvr_sim_default_scenario()), SDVR_ERR_NONE);
    ASSERT_EQ(sdvr_sdk_init(), SDVR_ERR_NONE);
    EXPECT_EQ(sdvr_get_board_count(), 2u);
    // Reads a field of the second board, so more than the number of boards is checked.
    EXPECT_EQ(Field(1, "board_type"), "0x5851");
}

}  // namespace
