// The alarm-input report: the SDK's sensor bit map, inverted or not, each
// input's NormallyClosed, the envelope and time of the event, and the way
// the SDK's callback finds its board.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "module/board_access.h"
#include "module/board_callbacks.h"
#include "pt_clock.h"
#include "sim_board_fixture.h"

namespace corvane_test {
namespace {

// 2024-03-01 12:00:07.250 UTC.
constexpr std::time_t kUnixSeconds = 1709294407;
// Feeds sensor bit maps to a board and reads the resulting device events back from the recorder as
// XML. Reports decodes the events into device number, inputs and raw text, which the tests compare
// with fixed values. Some tests call OnSensors on a board directly; others go through
// SensorCallback, which looks the board up by index in the shared board list, so the board has to
// be stored and the callback registered first. The last test drives that path from one thread
// while another reconfigures the same board.
constexpr pt::datetime kNow = pt::utodatetime(kUnixSeconds) + 250;

// The -1 defaults expose a missing attribute: TinyXML leaves the variable untouched when it finds
// none, and -1 matches no expected value.
struct InputReport {
    int Number = -1;
    int Alarm = -1;
    int Time = -1;
    int Milliseconds = -1;
};

struct Report {
    int Device = -1;
    std::vector<InputReport> Inputs;
    std::string Text;
};

// The kind-4 events, decoded as Qvor > Devices > Device > Trigger > Input.
std::vector<Report> Reports(const EventRecorder& recorder) {
    std::vector<Report> out;
    for (const auto& event : recorder.OfKind(KindDeviceEvent)) {
        Report report;
        report.Text = event.text;
        TiXmlDocument doc;
        doc.Parse(event.text.c_str());
        TiXmlHandle root(doc.RootElement());
        int id = 0;
        // The root is tested first because text that does not parse may leave the document without
        // one.
        const TiXmlElement* devices =
            root.ToElement() ? root.FirstChildElement("Devices").ToElement() : nullptr;
        // EXPECT with a continue stands in for ASSERT, which gtest allows only in functions
        // returning void. A skipped event also makes the list shorter, so the callers' size checks
        // fail too.
        EXPECT_NE(devices, nullptr) << event.text;
        if (devices == nullptr) continue;
        EXPECT_EQ(devices->QueryIntAttribute("ID", &id), TIXML_SUCCESS);
        EXPECT_EQ(id, 2555904);
        const TiXmlElement* device = devices->FirstChildElement("Device");
        const TiXmlElement* trigger = device ? device->FirstChildElement("Trigger") : nullptr;
        EXPECT_NE(trigger, nullptr) << event.text;
        if (trigger == nullptr) continue;
        device->QueryIntAttribute("Number", &report.Device);
        // The loop visits children of any name so that a stray element fails the check below
        // instead of being passed over.
        for (const TiXmlElement* input = trigger->FirstChildElement(); input != nullptr;
             input = input->NextSiblingElement()) {
            EXPECT_STREQ(input->Value(), "Input");
            InputReport r;
            input->QueryIntAttribute("Number", &r.Number);
            input->QueryIntAttribute("Alarm", &r.Alarm);
            input->QueryIntAttribute("Time", &r.Time);
            input->QueryIntAttribute("Milliseconds", &r.Milliseconds);
            report.Inputs.push_back(r);
        }
        out.push_back(report);
    }
    return out;
}

struct SensorCase {
    const char* Name;
    std::uint32_t Bits;
    bool Invert;
    std::uint32_t ClosedMask;  // bit i: NormallyClosed of input i
    std::vector<int> Alarms;
};

class SensorReportTest : public SimBoardTest, public ::testing::WithParamInterface<SensorCase> {};

// An input's alarm is its bit, flipped once by InvertSensors and once more by its own
// NormallyClosed. With bits 0x5 inverted, the inputs read 0, 1, 0, 1; closing input 1 flips it
// back, which gives 0, 0, 0, 1.
TEST_P(SensorReportTest, EveryInputIsReportedWithItsAlarmState) {
    const SensorCase& c = GetParam();
    Start(R"(<Board num_sensors="4"/>)");
    CCorvaneBoard& board = Make(0);
    board.DeviceNumber = 7;
    board.InvertSensors = c.Invert;
    for (int i = 0; i < 4; ++i) board.Sensors[i]->NormallyClosed = ((c.ClosedMask >> i) & 1u) != 0;
    // Drops whatever was recorded while the board was made, so that only the report from OnSensors
    // is left.
    recorder.Clear();

    // The fixed time lies 250 ms past a whole second, which lets Time and Milliseconds be checked
    // apart.
    pt::scoped_test_clock clock(kNow);
    board.OnSensors(c.Bits);

    const auto reports = Reports(recorder);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].Device, 7);
    // The sizes have to agree before the loop indexes both lists with the same i.
    ASSERT_EQ(reports[0].Inputs.size(), c.Alarms.size());
    for (std::size_t i = 0; i < c.Alarms.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reports[0].Inputs[i].Number, static_cast<int>(i));
        EXPECT_EQ(reports[0].Inputs[i].Alarm, c.Alarms[i]);
        EXPECT_EQ(reports[0].Inputs[i].Time, static_cast<int>(kUnixSeconds));
        EXPECT_EQ(reports[0].Inputs[i].Milliseconds, 250);
    }
    // The raw map is kept, not the inverted one.
    EXPECT_EQ(board.SensorBits.load(), c.Bits);
}

// In the last row only bits 4 and up are set. The four inputs use bits 0 to 3, so none is in
// alarm, yet the whole map is still expected in SensorBits.
INSTANTIATE_TEST_SUITE_P(
    Table, SensorReportTest,
    ::testing::Values(SensorCase{"Plain", 0x5, false, 0x0, {1, 0, 1, 0}},
                      SensorCase{"Inverted", 0x5, true, 0x0, {0, 1, 0, 1}},
                      SensorCase{"OneNormallyClosed", 0x5, false, 0x2, {1, 1, 1, 0}},
                      SensorCase{"InvertedAndClosed", 0x5, true, 0x2, {0, 0, 0, 1}},
                      SensorCase{"HighBitsIgnored", 0xFFFFFFF0u, false, 0x0, {0, 0, 0, 0}}),
    [](const auto& param_info) { return std::string(param_info.param.Name); });

using SensorEventTest = SimBoardTest;

// Compares the raw text, because the parsed checks would not notice a change in attribute order,
// spacing or the XML header.
TEST_F(SensorEventTest, ExactEnvelopeOfTheReport) {
    Start(R"(<Board num_sensors="1"/>)");
    CCorvaneBoard& board = Make(0);
    board.DeviceNumber = 3;
    recorder.Clear();
    pt::scoped_test_clock clock(kNow);
    board.OnSensors(0x1);
    const auto reports = Reports(recorder);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].Text,
              "<?xml ?><Qvor><Devices ID=\"2555904\"><Device Number=\"3\"><Trigger>"
              "<Input Number=\"0\" Alarm=\"1\" Time=\"1709294407\" Milliseconds=\"250\" />"
              "</Trigger></Device></Devices></Qvor>");
}

// With no inputs the Trigger element is still present, since Reports would fail without it, and a
// repeated map is not suppressed.
TEST_F(SensorEventTest, BoardWithoutAlarmInputsSendsAnEmptyTriggerEveryTime) {
    Start(R"(<Board num_sensors="0"/>)");
    CCorvaneBoard& board = Make(0);
    recorder.Clear();
    board.OnSensors(0x3);
    board.OnSensors(0x3);
    const auto reports = Reports(recorder);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(reports[0].Inputs.empty());
    EXPECT_TRUE(reports[1].Inputs.empty());
    EXPECT_EQ(board.SensorBits.load(), 0x3u);
}

TEST_F(SensorEventTest, SameBitsTwiceGiveTwoReports) {
    Start(R"(<Board num_sensors="2"/>)");
    CCorvaneBoard& board = Make(0);
    recorder.Clear();
    pt::scoped_test_clock clock(kNow);
    board.OnSensors(0x2);
    // 250 ms plus 1500 ms is 1750 ms, so the second report shows one more second and 750 ms.
    clock->advance(1500);
    board.OnSensors(0x2);
    const auto reports = Reports(recorder);
    ASSERT_EQ(reports.size(), 2u);
    for (const auto& report : reports) {
        ASSERT_EQ(report.Inputs.size(), 2u);
        EXPECT_EQ(report.Inputs[0].Alarm, 0);
        EXPECT_EQ(report.Inputs[1].Alarm, 1);
    }
    EXPECT_EQ(reports[1].Inputs[0].Time, static_cast<int>(kUnixSeconds) + 1);
    EXPECT_EQ(reports[1].Inputs[0].Milliseconds, 750);
}

// ---- SensorCallback ------------------------------------------------------

class SensorCallbackTest : public SimBoardTest {
protected:
    // Two slots: board 0 stored, slot 1 left empty as during Open.
    void StoreFirstBoard() {
        Start(R"(<Board num_sensors="2"/><Board num_sensors="2"/>)");
        // The list needs its slots before StoreBoard can fill one.
        ResizeBoardList(2);
        PciAttributes pci{};
        ASSERT_EQ(sdvr_get_pci_attrib(0, &pci), SDVR_ERR_NONE);
        auto board = std::make_unique<CCorvaneBoard>(0, false, false, false, "", "", pci, nullptr);
        // Set before the move below, which hands the board over to StoreBoard.
        board->DeviceNumber = 4;
        ASSERT_TRUE(StoreBoard(0, std::move(board)));
        ASSERT_EQ(sdvr_set_sensor_callback(&SensorCallback), SDVR_ERR_NONE);
        recorder.Clear();
    }
};

TEST_F(SensorCallbackTest, DeliveryForAStoredBoardReportsIt) {
    StoreFirstBoard();
    ASSERT_EQ(sdvr_sim_deliver_sensors(0, 0x1), SDVR_ERR_NONE);
    const auto reports = Reports(recorder);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].Device, 4);
    ASSERT_EQ(reports[0].Inputs.size(), 2u);
    EXPECT_EQ(reports[0].Inputs[0].Alarm, 1);
    EXPECT_EQ(reports[0].Inputs[1].Alarm, 0);
}

TEST_F(SensorCallbackTest, EmptySlotOrIndexBeyondTheCountDoesNothing) {
    StoreFirstBoard();
    // The simulator has a board 1, so this goes through the SDK's delivery; the indexes below have
    // no simulated board and call the callback directly.
    ASSERT_EQ(sdvr_sim_deliver_sensors(1, 0x1), SDVR_ERR_NONE);  // slot not yet filled
    SensorCallback(2, 0x1);                                      // beyond the count
    // This index would be -1 as a signed int, so it catches a bounds check that only looks at the
    // upper end after a conversion.
    SensorCallback(0xFFFFFFFFu, 0x1);
    SignalsCallback(1, nullptr);
    SignalsCallback(7, nullptr);
    EXPECT_EQ(recorder.Count(), 0u);
}

TEST_F(SensorCallbackTest, NothingOnceTheModuleIsClosing) {
    StoreFirstBoard();
    // The board is still stored, so only the flag can stop the report.
    ClosingFlag.store(true);
    SensorCallback(0, 0x1);
    EXPECT_EQ(recorder.Count(), 0u);
}

}  // namespace
}  // namespace corvane_test

namespace corvane_test {
namespace {

// The SDK's sensor thread reports while a core thread changes the inputs'
// NormallyClosed (as the configuration does, under the board's lock) and
// kicks the watchdog: every report stays whole. ThreadSanitizer checks the
// sharing.
TEST_F(SensorCallbackTest, ReportsFromTheSdkThreadWhileTheCoreConfiguresAndKicks) {
    StoreFirstBoard();
    constexpr int kReports = 200;
    std::thread sdk([] {
        for (int i = 0; i < kReports; ++i) (void)sdvr_sim_deliver_sensors(0, 0x1);
    });
    for (int i = 0; i < kReports; ++i) {
        // The guard's block ends before KickWatchdog, so the kick runs without this thread holding
        // BoardLock.
        WithBoard(0, [&](CCorvaneBoard& board) {
            {
                std::lock_guard<std::mutex> guard(board.BoardLock);
                board.Sensors[1]->NormallyClosed = (i % 2) == 0;
            }
            board.KickWatchdog(true);
        });
    }
    // The join must come before the recorder is read, so that all 200 deliveries have finished.
    sdk.join();
    const auto reports = Reports(recorder);
    ASSERT_EQ(reports.size(), static_cast<std::size_t>(kReports));
    for (const auto& report : reports) {
        ASSERT_EQ(report.Inputs.size(), 2u);
        // Only input 0 has a predictable alarm. Input 1 reads 1 or 0 depending on which
        // NormallyClosed value the report happened to meet.
        EXPECT_EQ(report.Inputs[0].Alarm, 1);
    }
}

}  // namespace
}  // namespace corvane_test
