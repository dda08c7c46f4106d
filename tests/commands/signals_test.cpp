// The SDK's board signals: the log line of every kind (long and short forms
// by HasFan), the temperature and fan events to the core byte for byte, and
// the callback's way to its board.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "board/corvane_board.h"
#include "event_recorder.h"
#include "module/board_access.h"
#include "module/board_callbacks.h"
#include "module/module_state.h"
#include "module_reset.h"
#include "sdvr_sdk.h"
#include "sdvr_sim.h"
#include "sim_reset.h"

namespace corvane_test {
namespace {

// The reserved arguments come before the channel ones, so Signal(1, 0x22, 17, 3, 4, 5, 6) sets
// reserved1 to 3, reserved3 to 4, chan_type to 5 and chan_num to 6. For type 5, code holds the
// whole degrees, data the tenths, reserved1 the second temperature and reserved3 the two fan
// values.
SignalRecord Signal(std::uint8_t type, std::uint32_t code, std::uint32_t data,
                    std::uint8_t reserved1 = 0, std::uint32_t reserved3 = 0,
                    std::uint8_t chanType = 0, std::uint8_t chanNum = 0) {
    SignalRecord r{};
    r.sig_type = type;
    r.chan_type = chanType;
    r.chan_num = chanNum;
    r.reserved1 = reserved1;
    r.err_code = code;
    r.err_data = data;
    r.reserved3 = reserved3;
    return r;
}

// What a temperature event carries besides Number and Time.
struct DeviceReport {
    // Whole degrees only: a signal logged as 90.2 degrees is reported as 90. Empty means that the
    // attribute must be absent, which differs from 0 degrees.
    std::optional<int> Temperature;
    bool Fan = false;
};

struct SignalCase {
    const char* Name;
    // Picks the long form of the run time and fatal error lines, and makes the temperature report
    // depend on Threshold. Without fans a temperature is reported whatever the threshold, as 20
    // degrees against 255 shows.
    bool HasFan;
    // Reaching it is enough: with 85, a fan board reports 85.0 degrees and stays silent at 84.9
    // while both fans turn.
    std::uint8_t Threshold;
    SignalRecord Record;
    std::vector<LoggedMessage> Logs;
    std::vector<DeviceReport> Reports;
};

// The device event the core must receive for a board numbered `number` at
// Unix second `time`, byte for byte.
std::string EventText(int number, long time, const DeviceReport& report) {
    // The text is compared whole, so the attribute order (Number, Time, Temperature, Fan) and the
    // space before the closing slash both matter.
    std::string text = "<?xml ?><Qvor><Devices ID=\"2555904\"><Device Number=\"" +
                       std::to_string(number) + "\" Time=\"" + std::to_string(time) + "\"";
    if (report.Temperature) text += " Temperature=\"" + std::to_string(*report.Temperature) + "\"";
    if (report.Fan) text += " Fan=\"1\"";
    return text + " /></Devices></Qvor>";
}

// Serves TEST_P cases and, through the alias and the subclass below, TEST_F ones. The latter have
// no parameter and must not call GetParam.
class SignalTest : public ::testing::TestWithParam<SignalCase> {
protected:
    void SetUp() override {
        // Module state is shared by the whole process, so it is reset before each test and again
        // after. The recorder is installed before the callback that feeds it is stored.
        ResetModuleState();
        recorder.Install();
        EventCallback.store(&EventRecorder::Callback);
    }
    void TearDown() override {
        ResetModuleState();
        recorder.Uninstall();
    }

    EventRecorder recorder;
};

TEST_P(SignalTest, LogsAndReportsAsTheKindAsks) {
    const SignalCase& c = GetParam();
    // Log lines carry the board index, 2, and events the device number, 9; the different values
    // make a mix-up visible.
    CCorvaneBoard board(BareBoardForTests{}, 2, "CVS-SIG");
    board.DeviceNumber = 9;
    board.HasFan = c.HasFan;
    board.TemperatureThreshold = c.Threshold;
    SignalRecord record = c.Record;

    // The host clock is read on both sides of the call, since the event's time lies somewhere
    // between the two.
    const std::time_t before =
        std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    board.OnSignal(&record);
    const std::time_t after =
        std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());

    const auto logs = recorder.Logs();
    // Must be fatal: the loop indexes both lists with the same i, and a difference in length would
    // read past the shorter one.
    ASSERT_EQ(logs.size(), c.Logs.size());
    for (std::size_t i = 0; i < logs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(logs[i].level, c.Logs[i].level);
        EXPECT_EQ(logs[i].text, c.Logs[i].text);
    }

    const auto events = recorder.OfKind(KindDeviceEvent);
    ASSERT_EQ(events.size(), c.Reports.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        // The time is the host's; the second may turn during the call.
        // (Read with the same clock as the module: std::time follows the
        // kernel's tick and may still show the old second.)
        const std::string early = EventText(9, static_cast<long>(before), c.Reports[i]);
        const std::string late = EventText(9, static_cast<long>(after), c.Reports[i]);
        EXPECT_TRUE(events[i].text == early || events[i].text == late)
            << events[i].text << "\nexpected " << early;
        EXPECT_EQ(events[i].record.Address, ModuleId);
    }
    // Log lines precede the event they explain.
    if (!events.empty()) {
        const auto all = recorder.Events();
        EXPECT_EQ(all.front().record.Kind, KindLogMessage);
    }
}

// The first fan's value sits in the upper 16 bits and the second's in the lower, so 900u << 16
// alone reads as 900 and 0, a stopped second fan.
constexpr std::uint32_t kFans = (900u << 16) | 850u;  // both turning

// Type 1 with code 0x23 is a watchdog expiry whose data is Unix seconds, printed in UTC;
// 4000000000 does not fit a signed 32-bit value and must still give the year 96. On a fan board,
// heat and a stopped fan each add a log line and an event. The fan event repeats the temperature
// only from the threshold up, so with a stopped fan 90 degrees gives two events, and 60 gives one
// without a temperature.
INSTANTIATE_TEST_SUITE_P(
    Table, SignalTest,
    ::testing::Values(
        SignalCase{"NoneDoesNothing", true, 85, Signal(0, 1, 2), {}, {}},
        SignalCase{"RunTimeErrorShort",
                   false,
                   85,
                   Signal(1, 0x22, 17, 3, 4, 5, 6),
                   {{75, "board 2 run time error 34 data 17"}},
                   {}},
        SignalCase{"RunTimeErrorLong",
                   true,
                   85,
                   Signal(1, 0x22, 17, 0xAB, 0xDEADBEEF, 0x1F, 0x0C),
                   {{75,
                     "board 2 run time error 34 data 17 chan type 0x1f num 0xc reserved1 "
                     "0xab reserved3 0xdeadbeef"}},
                   {}},
        SignalCase{"FatalErrorShort",
                   false,
                   85,
                   Signal(2, 4000000000u, 0, 1, 2, 3, 4),
                   {{100, "board 2 fatal error 4000000000 data 0"}},
                   {}},
        SignalCase{"FatalErrorLong",
                   true,
                   85,
                   Signal(2, 7, 8, 0, 0, 0, 0),
                   {{100,
                     "board 2 fatal error 7 data 8 chan type 0x0 num 0x0 reserved1 0x0 "
                     "reserved3 0x0"}},
                   {}},
        SignalCase{"WatchdogExpiryAtTheEpoch",
                   false,
                   85,
                   Signal(1, 0x23, 0),
                   {{50, "board 2 watchdog expired on 01/01/70 at 00:00:00"}},
                   {}},
        SignalCase{"WatchdogExpiryOnAFanBoard",
                   true,
                   85,
                   Signal(1, 0x23, 1709294407u),
                   {{50, "board 2 watchdog expired on 03/01/24 at 12:00:07"}},
                   {}},
        SignalCase{"WatchdogExpiryPast2038",
                   false,
                   85,
                   Signal(1, 0x23, 4000000000u),
                   {{50, "board 2 watchdog expired on 10/02/96 at 07:06:40"}},
                   {}},
        SignalCase{
            "WatchdogExpired", true, 85, Signal(3, 1, 2), {{50, "board 2 watchdog expired"}}, {}},
        SignalCase{
            "PciCongestion", false, 85, Signal(4, 1, 2), {{50, "board 2 PCI congestion"}}, {}},
        SignalCase{"TemperatureWithoutFans",
                   false,
                   85,
                   Signal(5, 45, 5, 44, 0),
                   {{50, "board 2 temperature is 45.5 degrees C"}},
                   {{45, false}}},
        SignalCase{"TemperatureWithoutFansIgnoresTheThreshold",
                   false,
                   255,
                   Signal(5, 20, 0),
                   {{50, "board 2 temperature is 20.0 degrees C"}},
                   {{20, false}}},
        SignalCase{
            "FanBoardBelowThresholdFansTurning", true, 85, Signal(5, 84, 9, 80, kFans), {}, {}},
        SignalCase{"FanBoardAtThreshold",
                   true,
                   85,
                   Signal(5, 85, 0, 80, kFans),
                   {{50, "board 2 temperatures are 85.0 and 80 degrees C"}},
                   {{85, false}}},
        SignalCase{"FanBoardHotFansTurning",
                   true,
                   85,
                   Signal(5, 90, 2, 88, kFans),
                   {{50, "board 2 temperatures are 90.2 and 88 degrees C"}},
                   {{90, false}}},
        SignalCase{"FanBoardSecondFanStopped",
                   true,
                   85,
                   Signal(5, 60, 1, 58, 900u << 16),
                   {{50, "board 2 fan values 900 and 0"}},
                   {{std::nullopt, true}}},
        SignalCase{"FanBoardFirstFanStopped",
                   true,
                   85,
                   Signal(5, 60, 1, 58, 700u),
                   {{50, "board 2 fan values 0 and 700"}},
                   {{std::nullopt, true}}},
        SignalCase{"FanBoardHotAndFanStopped",
                   true,
                   85,
                   Signal(5, 90, 3, 87, 0xFFFF0000u),
                   {{50, "board 2 temperatures are 90.3 and 87 degrees C"},
                    {50, "board 2 fan values 65535 and 0"}},
                   {{90, false}, {90, true}}},
        SignalCase{"TypeSixIsIgnored", true, 0, Signal(6, 90, 0), {}, {}},
        SignalCase{"TypeAboveSixIsIgnored", false, 0, Signal(0xFF, 90, 0), {}, {}}),
    [](const auto& param_info) { return std::string(param_info.param.Name); });

using SignalRecordTest = SignalTest;

TEST_F(SignalRecordTest, NullRecordIsIgnored) {
    CCorvaneBoard board(BareBoardForTests{}, 0, "CVS-NULL");
    board.OnSignal(nullptr);
    EXPECT_EQ(recorder.Count(), 0u);
}

// The number is read at each report, not fixed when the board is built, so one board can appear
// under two numbers.
TEST_F(SignalRecordTest, EventCarriesTheDeviceNumberOfTheMoment) {
    CCorvaneBoard board(BareBoardForTests{}, 0, "CVS-NUM");
    SignalRecord record = Signal(5, 30, 0);
    board.OnSignal(&record);  // not numbered yet
    board.DeviceNumber = 200;
    board.OnSignal(&record);
    const auto events = recorder.OfKind(KindDeviceEvent);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_NE(events[0].text.find("<Device Number=\"0\""), std::string::npos) << events[0].text;
    EXPECT_NE(events[1].text.find("<Device Number=\"200\""), std::string::npos) << events[1].text;
}

// ---- SignalsCallback: the SDK's signal thread finds its board ------------

class SignalsCallbackTest : public SignalTest {
protected:
    void SetUp() override {
        SignalTest::SetUp();
        // A fatal failure inside a called function returns only from that function; the macro
        // makes SetUp stop as well.
        ASSERT_NO_FATAL_FAILURE(FreshSimulator());
        ASSERT_EQ(sdvr_sdk_init(), SDVR_ERR_NONE);
        ASSERT_EQ(sdvr_set_signals_callback(&SignalsCallback), SDVR_ERR_NONE);
        // Slot 0 holds board index 0, slot 1 stays empty as during Open.
        ResizeBoardList(2);
        auto board = std::make_unique<CCorvaneBoard>(BareBoardForTests{}, 0, "CVS-CB");
        board->DeviceNumber = 4;
        ASSERT_TRUE(StoreBoard(0, std::move(board)));
    }
    // Googletest runs this even when SetUp stopped at an assertion. Module state is reset first,
    // before the SDK is closed.
    void TearDown() override {
        SignalTest::TearDown();
        sdvr_sdk_close();
        sdvr_sim_reset();
    }
};

// The simulator calls SignalsCallback with index 0, which finds the board and hands it the record.
// Type 4 gives one log line whatever the fans or the threshold.
TEST_F(SignalsCallbackTest, StoredBoardGetsItsSignal) {
    const SignalRecord record = Signal(4, 0, 0);
    ASSERT_EQ(sdvr_sim_deliver_signal(0, &record), SDVR_ERR_NONE);
    const auto logs = recorder.Logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].text, "board 0 PCI congestion");
}

TEST_F(SignalsCallbackTest, EmptySlotIndexBeyondTheCountAndClosingDropTheSignal) {
    // The stored board would log and report 99 degrees, so a signal that slips through shows in
    // the count.
    const SignalRecord record = Signal(5, 99, 0);
    ASSERT_EQ(sdvr_sim_deliver_signal(1, &record), SDVR_ERR_NONE);  // empty slot
    ASSERT_EQ(sdvr_sim_deliver_signal(2, &record), SDVR_ERR_NONE);  // beyond the count
    // As a signed 32-bit number this index is -1, so after such a conversion a check of the upper
    // bound alone would let it through.
    ASSERT_EQ(sdvr_sim_deliver_signal(0xFFFFFFFFu, &record), SDVR_ERR_NONE);
    SignalsCallback(0, nullptr);  // no record
    ClosingFlag.store(true);
    ASSERT_EQ(sdvr_sim_deliver_signal(0, &record), SDVR_ERR_NONE);  // module closing
    EXPECT_EQ(recorder.Count(), 0u);
}

}  // namespace
}  // namespace corvane_test

namespace corvane_test {
namespace {

// The SDK's signal thread reports temperatures while a core thread changes
// the threshold and the device number (as the configuration and the
// registry do). ThreadSanitizer checks the sharing; every event stays whole.
TEST_F(SignalsCallbackTest, TemperatureSignalsWhileTheCoreChangesTheBoard) {
    constexpr int kSignals = 200;
    std::thread sdk([] {
        const SignalRecord record = Signal(5, 50, 0);
        // The result is dropped here; a lost signal shows in the event count after the join.
        for (int i = 0; i < kSignals; ++i) (void)sdvr_sim_deliver_signal(0, &record);
    });
    for (int i = 0; i < kSignals; ++i) {
        WithBoard(0, [&](CCorvaneBoard& board) {
            // 40 and 60 lie on either side of the reported 50 degrees, so if the threshold
            // mattered for this board, some events could be missing.
            board.TemperatureThreshold = static_cast<std::uint8_t>(i % 2 == 0 ? 40 : 60);
            board.DeviceNumber = static_cast<std::uint32_t>(1 + i % 2);
        });
    }
    sdk.join();
    // The stored board has no fans: every signal is reported.
    const auto events = recorder.OfKind(KindDeviceEvent);
    ASSERT_EQ(events.size(), static_cast<std::size_t>(kSignals));
    // The device number is not checked, since it may be 4, 1 or 2 depending on timing; the text
    // must end whole, with the temperature as its last attribute.
    for (const auto& event : events)
        EXPECT_NE(event.text.find("Temperature=\"50\" /></Devices></Qvor>"), std::string::npos)
            << event.text;
}

}  // namespace
}  // namespace corvane_test
