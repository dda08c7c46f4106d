// Open's bring-up: the configuration file, SDK parameters, version checks,
// firmware upgrade, boards in their slots, and the start-up device report.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <memory>
#include <string>
#include <vector>

#include "bring_up_fixture.h"
#include "module/board_callbacks.h"
#include "module/exports.h"

namespace corvane_test {
namespace {

// Runs the bring-up steps against the simulated SDK and checks the boards, log lines, SDK
// parameters and device events they leave behind. A test writes its configuration file if it needs
// one, calls Start, queues any faults and only then calls BringUp, which takes all of these up.
// Tests that repeat this in a loop reset the module, put the event callback back, close the SDK
// and clear the faults between rounds. SdkField and StartupEvents turn simulator fields and
// recorded events into plain values to compare.
std::string SdkField(const char* name) {
    char value[300] = {};
    EXPECT_EQ(sdvr_sim_get_field(SDVR_SIM_SDK_FIELDS, name, value, sizeof value), SDVR_ERR_NONE);
    return value;
}

// ---- No configuration file -------------------------------------------------

TEST_F(BringUpTest, WithoutAConfigurationFileEveryBoardGetsTheDefaults) {
    Start(R"(<Board/><Board/>)");
    BringUp();

    ASSERT_EQ(SlotCount(), 2);
    for (std::uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const CCorvaneBoard* board = Board(i);
        ASSERT_NE(board, nullptr);
        EXPECT_TRUE(board->Connected);
        EXPECT_FALSE(board->WatchdogEnabled);
        EXPECT_FALSE(board->D1Enabled);
        EXPECT_FALSE(board->Mpeg4Enabled);
        EXPECT_EQ(board->Name, "");
        EXPECT_TRUE(board->IsPal);
    }
    // The upgrade call is made for each board even when no firmware file is configured; the file
    // name is then empty.
    const auto upgrades = JournalOf("sdvr_upgrade_firmware");
    ASSERT_EQ(upgrades.size(), 2u);
    EXPECT_TRUE(Has(upgrades[0], "(board_index=0, file_name=\"\") = 0")) << upgrades[0];
    EXPECT_TRUE(Has(upgrades[1], "(board_index=1, file_name=\"\") = 0")) << upgrades[1];
    // Without a configuration the SDK parameters are not even read, so the SDK keeps its own
    // values.
    EXPECT_EQ(sdvr_sim_call_count("sdvr_get_sdk_params"), 0u);
    EXPECT_EQ(DefaultVideoStandard, VideoStandard::PAL);
}

TEST_F(BringUpTest, MalformedConfigurationFileCountsAsNone) {
    // The Open element is never closed. The root's attributes come before that error, yet none of
    // them may take effect.
    WriteConfig(R"(<Conf DefaultVideoStandard="NTSC" DebugFlag="3"><Open></Conf>)");
    Start(R"(<Board/>)");
    BringUp();
    EXPECT_EQ(DefaultVideoStandard, VideoStandard::PAL);
    EXPECT_EQ(sdvr_sim_call_count("sdvr_get_sdk_params"), 0u);
    EXPECT_NE(Board(0), nullptr);
}

// ---- Module-wide settings ----------------------------------------------------

TEST_F(BringUpTest, DefaultVideoStandardIsNtscOnlyForTheWordInAnyCase) {
    // The whole value has to match, ignoring case: a trailing X or a leading blank leaves PAL in
    // place.
    const struct {
        const char* Attribute;
        VideoStandard Expected;
    } cases[] = {
        {R"(DefaultVideoStandard="NTSC")", VideoStandard::NTSC},
        {R"(DefaultVideoStandard="ntsc")", VideoStandard::NTSC},
        {R"(DefaultVideoStandard="nTsC")", VideoStandard::NTSC},
        {R"(DefaultVideoStandard="NTSCX")", VideoStandard::PAL},
        {R"(DefaultVideoStandard=" NTSC")", VideoStandard::PAL},
        {R"(DefaultVideoStandard="PAL")", VideoStandard::PAL},
        {"", VideoStandard::PAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Attribute);
        // The setting is shared by the whole module, so it goes back to PAL before each case;
        // otherwise the NTSC of an earlier row could show through.
        DefaultVideoStandard = VideoStandard::PAL;
        TiXmlDocument doc;
        doc.Parse((std::string("<Conf ") + c.Attribute + "/>").c_str());
        ASSERT_NE(doc.RootElement(), nullptr);
        ApplyModuleSettings(*doc.RootElement());
        EXPECT_EQ(DefaultVideoStandard, c.Expected);
    }
}

TEST_F(BringUpTest, NtscDefaultReachesTheBoardsStandard) {
    WriteConfig(R"(<Conf DefaultVideoStandard="ntsc"/>)");
    // 0xC0 holds both the PAL bit 0x40 and the NTSC bit 0x80 of 4CIF, so the configured default
    // alone decides between them.
    Start(R"(<Board supported_vstd="0xC0"/>)");
    BringUp();
    ASSERT_NE(Board(0), nullptr);
    EXPECT_FALSE(Board(0)->IsPal);
}

TEST_F(BringUpTest, DebugFlagSetsTheSdkDebugFlagsAndLogName) {
    WriteConfig(R"(<Conf DebugFlag="0x10"/>)");  // reads as 0: the integer stops at x
    // The scenario starts from nonzero flags, which shows that a value read as 0 is still written.
    // The timeout of 33 would be lost if the parameters were set without being read first.
    Start(R"(<Sdk debug_flags="0x7" timeout_seconds="33"/><Board/>)");
    BringUp();
    EXPECT_EQ(SdkField("debug_flags"), "0x0");
    EXPECT_EQ(SdkField("debug_file_name"), "CorvanePI.log");
    // The other parameters go back as the SDK gave them.
    EXPECT_EQ(SdkField("timeout_seconds"), "33");
}

TEST_F(BringUpTest, RefusedSdkParametersAreLoggedWithOneTextAndBringUpGoesOn) {
    WriteConfig(R"(<Conf DebugFlag="21"/>)");
    // Changing the parameters takes a read and then a write. A failure of either one logs the same
    // text and leaves the debug file name empty.
    for (const char* call : {"sdvr_get_sdk_params", "sdvr_set_sdk_params"}) {
        SCOPED_TRACE(call);
        Start(R"(<Board/>)");
        ASSERT_EQ(sdvr_sim_fail_call(call, SDVR_SIM_ANY_BOARD, SDVR_ERR_TIMEOUT, 1), SDVR_ERR_NONE);
        // Both rounds expect the same message, so the one from the first round must not satisfy
        // the second.
        recorder.Clear();
        BringUp();
        EXPECT_TRUE(Logged("get sdk parameters error " + ErrorText(SDVR_ERR_TIMEOUT)));
        EXPECT_NE(Board(0), nullptr);
        EXPECT_EQ(SdkField("debug_file_name"), "");
        ResetModuleState();
        // Stored again after the reset so that the next round's log lines reach the recorder.
        EventCallback.store(&EventRecorder::Callback);
        ASSERT_EQ(sdvr_sdk_close(), SDVR_ERR_NONE);
        sdvr_sim_clear_faults();
    }
}

TEST_F(BringUpTest, AcceptedDebugFlagIsStored) {
    WriteConfig(R"(<Conf DebugFlag="21"/>)");
    Start(R"(<Board/>)");
    BringUp();
    // Decimal 21 is 16 + 4 + 1, which is 0x15.
    EXPECT_EQ(SdkField("debug_flags"), "0x15");
    EXPECT_EQ(SdkField("debug_file_name"), "CorvanePI.log");
}

// ---- Board options -------------------------------------------------------------

TEST_F(BringUpTest, MatchingOptionElementsApplyInOrderAndLaterOnesWin) {
    // The file has to exist on disk, because an unreadable one makes the upgrade fail and the
    // board is skipped.
    const std::string firmware = WriteFile("modeB_fw.rom", "firmware");
    // The outer Value is matched with the board type and the inner one with the device id, in
    // decimal: 32 is the scenario's 0x20. An attribute that a later match leaves out keeps its
    // earlier value, so D1 stays on from the first element, the watchdog ends at 0 from the third,
    // and the name ends as "second". An MPEG4 value of 7 counts as on.
    WriteConfig(R"(<Conf>
        <Type Value="1">
            <Dev Value="32" EnableWatchdog="1" D1="1" Name="first"/>
            <Dev Value="33" EnableWatchdog="1" MPEG4="1" Name="other device"/>
            <Dev Value="32" EnableWatchdog="0" MPEG4="7" File=")" +
                firmware + R"("/>
        </Type>
        <Type Value="2"><Dev Value="32" Name="other type"/></Type>
        <Type Value="1"><Dev Value="32" Name="second"/></Type>
    </Conf>)");
    Start(R"(<Board board_type="0x1" device_id="0x20"/>)");
    BringUp();

    const CCorvaneBoard* board = Board(0);
    ASSERT_NE(board, nullptr);
    EXPECT_FALSE(board->WatchdogEnabled);
    EXPECT_TRUE(board->D1Enabled);
    EXPECT_TRUE(board->Mpeg4Enabled);
    EXPECT_EQ(board->Name, "second");
    // Each matching element is logged as it is applied, so both the overridden 1 and the final 0
    // appear.
    EXPECT_TRUE(Logged("board 0 enable watchdog 1"));
    EXPECT_TRUE(Logged("board 0 enable watchdog 0"));
    EXPECT_TRUE(Logged("board 0 enable D1 resolution 1"));
    EXPECT_TRUE(Logged("board 0 enable MPEG4 compression 7"));
    EXPECT_TRUE(Logged("board 0 firmware " + firmware));
    EXPECT_FALSE(Logged("board 0 enable MPEG4 compression 1"));  // the other device's

    const auto upgrades = JournalOf("sdvr_upgrade_firmware");
    // The options are merged first and the firmware is upgraded once, with the final file name.
    ASSERT_EQ(upgrades.size(), 1u);
    EXPECT_TRUE(Has(upgrades[0], "file_name=\"" + firmware + "\") = 0")) << upgrades[0];
}

TEST_F(BringUpTest, ConfigurationEntryGoesByUnsignedIdx) {
    TiXmlDocument doc;
    doc.Parse(R"(<Conf>
        <Device idx="a1" tag="letter"/>
        <Device idx="01" tag="zero-one"/>
        <Device idx="1" tag="one"/>
        <Device idx=" 2x" tag="two"/>
        <Other idx="3" tag="not a device"/>
        <Device tag="no idx"/>
    </Conf>)");
    const TiXmlElement* root = doc.RootElement();
    ASSERT_NE(root, nullptr);
    const auto tag = [&](std::uint32_t index) -> std::string {
        const TiXmlElement* entry = FindBoardConfigEntry(root, index);
        return entry != nullptr ? entry->Attribute("tag") : "none";
    };
    // "a1" has no leading digit, so it counts as no number rather than as 0, and board 0 finds no
    // entry.
    EXPECT_EQ(tag(0), "none");
    EXPECT_EQ(tag(1), "zero-one");  // the first match wins
    // Blanks before the digits and letters after them are ignored, so " 2x" reads as 2.
    EXPECT_EQ(tag(2), "two");
    EXPECT_EQ(tag(3), "none");
    EXPECT_EQ(FindBoardConfigEntry(nullptr, 1), nullptr);
}

TEST_F(BringUpTest, BoardReceivesItsOwnEntry) {
    WriteConfig(R"(<Conf>
        <Device idx="01" num_cameras_supported="2"/>
        <Device idx="x0" num_cameras_supported="1"/>
    </Conf>)");
    Start(R"(<Board num_cameras="4"/><Board num_cameras="4"/>)");
    BringUp();
    ASSERT_NE(Board(0), nullptr);
    ASSERT_NE(Board(1), nullptr);
    // "x0" is not a match for board 0, which therefore keeps all four cameras instead of being
    // limited to one.
    EXPECT_EQ(Board(0)->Inputs.get_count(), 4);
    EXPECT_EQ(Board(1)->Inputs.get_count(), 2);
}

// ---- Checks per board ------------------------------------------------------------

struct SkipCase {
    // The SDK call that is made to fail for board 0.
    const char* Call;
    const char* Message;  // followed by the error text
};

TEST_F(BringUpTest, FailedCheckLeavesOnlyThatBoardsSlotEmpty) {
    const SkipCase cases[] = {
        {"sdvr_get_pci_attrib", "board 0 get pci attributes error "},
        {"sdvr_get_driver_version_ex", "board 0 get driver version error "},
        {"sdvr_upgrade_firmware", "board 0 upgrade firmware error "},
        {"sdvr_get_firmware_version", "board 0 get firmware version error "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Call);
        Start(R"(<Board/><Board/>)");
        // The fault is tied to board 0 and fires once, so board 1 passes the same check in the
        // same run.
        ASSERT_EQ(sdvr_sim_fail_call(c.Call, 0, SDVR_ERR_TIMEOUT, 1), SDVR_ERR_NONE);
        recorder.Clear();
        BringUp();
        EXPECT_TRUE(Logged(c.Message + ErrorText(SDVR_ERR_TIMEOUT)));
        ASSERT_EQ(SlotCount(), 2);
        // The list still has two slots: a skipped board leaves its slot null, and board 1 does not
        // move down to index 0.
        EXPECT_EQ(Board(0), nullptr);
        EXPECT_NE(Board(1), nullptr);
        // The skipped board was never connected.
        EXPECT_EQ(JournalOf("sdvr_board_connect_ex").size(), 1u);
        // Each round needs a fresh start: module state reset, recorder reconnected, SDK closed and
        // faults gone before the next Start.
        ResetModuleState();
        EventCallback.store(&EventRecorder::Callback);
        ASSERT_EQ(sdvr_sdk_close(), SDVR_ERR_NONE);
        sdvr_sim_clear_faults();
    }
}

TEST_F(BringUpTest, UnreadableFirmwareFileSkipsTheBoard) {
    // The elements are called T and D here, since the match goes by the Value attributes and not
    // by element names.
    WriteConfig(R"(<Conf><T Value="1"><D Value="32" File="missing.rom"/></T></Conf>)");
    Start(R"(<Board board_type="1" device_id="32"/>)");
    BringUp();
    EXPECT_TRUE(Logged("board 0 upgrade firmware error " + ErrorText(SDVR_ERR_FIRMWARE)));
    EXPECT_EQ(Board(0), nullptr);
}

TEST_F(BringUpTest, VersionMismatchesAreLoggedAndTheBoardIsKept) {
    // The driver is compared with the SDK and the firmware with the driver, on the first three
    // numbers only. Board 0 differs in both comparisons, while board 1 differs only in the fourth
    // number.
    Start(R"(<Sdk sdk_version="7.14.0.5"/>
             <Board driver_version="7.13.2.5" firmware_version="7.12.1.9"/>
             <Board driver_version="7.14.0.99" firmware_version="7.14.0.1"/>)");
    BringUp();
    EXPECT_TRUE(Logged("board 0 sdk 7.14.0 driver 7.13.2 mismatch"));
    EXPECT_TRUE(Logged("board 0 driver 7.13.2 f/w 7.12.1 mismatch"));
    // Builds do not count.
    for (const auto& text : recorder.LogTexts())
        EXPECT_FALSE(Has(text, "board 1") && Has(text, "mismatch")) << text;
    for (const auto& m : recorder.Logs())
        if (Has(m.text, "mismatch")) {
            EXPECT_EQ(m.level, 50) << m.text;
        }
    EXPECT_NE(Board(0), nullptr);
    EXPECT_NE(Board(1), nullptr);
}

TEST_F(BringUpTest, BoardThatFailsToConnectIsStillStored) {
    Start(R"(<Board/><Board/>)");
    ASSERT_EQ(sdvr_sim_fail_call("sdvr_board_connect_ex", 1, SDVR_ERR_TIMEOUT, 1), SDVR_ERR_NONE);
    BringUp();
    // Unlike a failed check, a failed connect leaves a board in the slot with Connected false, so
    // the start-up report can still name it as failed.
    ASSERT_NE(Board(1), nullptr);
    EXPECT_FALSE(Board(1)->Connected);
    EXPECT_TRUE(Board(0)->Connected);
}

// ---- Start-up device report ----------------------------------------------------------

struct StartupEvent {
    // As -1 is no expected value, an attribute missing from the event shows up as a mismatch.
    int Number = -1;
    int Time = -1;
    int Fail = -1;
    std::string Attributes;  // attribute names in order
};

std::vector<StartupEvent> StartupEvents(const EventRecorder& recorder) {
    std::vector<StartupEvent> out;
    for (const auto& event : recorder.OfKind(KindDeviceEvent)) {
        TiXmlDocument doc;
        doc.Parse(event.text.c_str());
        // TiXmlHandle passes a null along the chain, so an event without this path ends as a null
        // device and is skipped below.
        const TiXmlElement* device = TiXmlHandle(doc.RootElement())
                                         .FirstChildElement("Devices")
                                         .FirstChildElement("Device")
                                         .ToElement();
        if (device == nullptr) continue;
        StartupEvent e;
        device->QueryIntAttribute("Number", &e.Number);
        device->QueryIntAttribute("Time", &e.Time);
        device->QueryIntAttribute("Fail", &e.Fail);
        // Collecting the names in document order lets a test pin the exact set of attributes, so
        // an extra one fails as well.
        for (const TiXmlAttribute* a = device->FirstAttribute(); a != nullptr; a = a->Next())
            e.Attributes += std::string(a->Name()) + " ";
        out.push_back(e);
    }
    return out;
}

TEST_F(BringUpTest, StartupReportCoversBoardsAndStoredDevicesInNumberOrder) {
    Start(R"(<Board/><Board/><Board/>)");
    ASSERT_EQ(sdvr_sim_fail_call("sdvr_board_connect_ex", 2, SDVR_ERR_TIMEOUT, 1), SDVR_ERR_NONE);
    // Board 0 fails its PCI check and leaves an empty slot, which must give no event. Board 2
    // fails only to connect and is reported with Fail 1.
    ASSERT_EQ(sdvr_sim_fail_call("sdvr_get_pci_attrib", 0, SDVR_ERR_TIMEOUT, 1), SDVR_ERR_NONE);
    BringUp();
    ASSERT_EQ(Board(0), nullptr);
    // Numbers given out of index order, to see the report sort them.
    Board(1)->DeviceNumber = 2;
    Board(2)->DeviceNumber = 1;
    ResizeDeviceConfigList(DeviceConfigSlots);
    // Stored devices are numbered from one, so slot 4 is reported as device 5. It has no board
    // behind it and counts as failed.
    ASSERT_TRUE(StoreDeviceConfig(4, std::make_unique<TiXmlElement>("Device")));
    recorder.Clear();

    ReportStartupDevices();

    const auto events = StartupEvents(recorder);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].Number, 1);
    EXPECT_EQ(events[0].Fail, 1);  // board 2: not connected
    EXPECT_EQ(events[1].Number, 2);
    EXPECT_EQ(events[1].Fail, 0);
    EXPECT_EQ(events[2].Number, 5);
    EXPECT_EQ(events[2].Fail, 1);
    for (const auto& e : events) {
        // All events of one report carry the same time.
        EXPECT_EQ(e.Time, events[0].Time);
        EXPECT_EQ(e.Attributes, "Number Time Fail ");
    }
    // No test clock is set here, so only a lower bound can be checked.
    EXPECT_GT(events[0].Time, 1600000000);
}

TEST_F(BringUpTest, StoredDeviceOverridesABoardOfTheSameNumber) {
    Start(R"(<Board/>)");
    BringUp();
    Board(0)->DeviceNumber = 3;
    ResizeDeviceConfigList(DeviceConfigSlots);
    // Slot 2 is device 3, the same number as the connected board. Only one event may come out, and
    // its Fail is 1 from the stored device instead of the board's 0.
    ASSERT_TRUE(StoreDeviceConfig(2, std::make_unique<TiXmlElement>("Device")));
    recorder.Clear();
    ReportStartupDevices();
    const auto events = StartupEvents(recorder);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Number, 3);
    EXPECT_EQ(events[0].Fail, 1);
}

// ---- Open as a whole -----------------------------------------------------------------

TEST_F(BringUpTest, OpenRegistersTheCallbacksAndBringsTheBoardsUp) {
    WriteConfig(R"(<Conf DefaultVideoStandard="NTSC"/>)");
    Start(R"(<Board num_sensors="2" supported_vstd="0xC0"/>)");
    // Open is called instead of the fixture's BringUp, so the callback registration tested below
    // has to come from Open itself.
    EXPECT_EQ(Open(), 0);
    ASSERT_NE(Board(0), nullptr);
    EXPECT_FALSE(Board(0)->IsPal);
    // Clears what Open recorded, so that the count below covers only the delivery that follows.
    recorder.Clear();
    ASSERT_EQ(sdvr_sim_deliver_sensors(0, 0x2), SDVR_ERR_NONE);
    ASSERT_EQ(recorder.OfKind(KindDeviceEvent).size(), 1u);
    EXPECT_TRUE(Has(recorder.OfKind(KindDeviceEvent)[0].text, "<Trigger>"));
}

}  // namespace
}  // namespace corvane_test
