// The fault sweep: for every call of the SDK (the stand-in's call list), runs
// of the module in which that call fails on its first use, on its second,
// on its fifth, and on every use, each through a whole cycle of the six
// exports on the stand-in's default boards (watchdogs on, SDK debug
// parameters set by the configuration file), over a registry that holds a
// configured device: Load, Open, a configuration delta, a device command,
// frames, sensor maps and signals from the SDK, two watchdog kicks, Close,
// Unload; then one healthy cycle.
//
// Every run checks:
//   - no crash, no leak (the sanitizer builds), no hang (a run that is still
//     busy after a generous time aborts the case);
//   - the failure is reported: a log line carries the SDK's text of the
//     failure, unless the call is one whose failure the module takes in
//     silence by design (SilentCalls below, each with its reason);
//   - the state: Open still published the module description and sent the
//     start-up report, and every entry point returned 0;
//   - the retry: a call that the healthy run makes on every watchdog pass
//     is made again on the next pass, whatever happened to it on the first;
//   - the stored configuration intact: after the failing cycle, and again
//     after the healthy one, "CorvanePI.xml" holds every configured value of
//     the seeded registry, and the healthy cycle's description shows them.
//
// Each case runs in a process of its own (ctest runs the cases one by one),
// so one case's module state never meets another's.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/host_records.h"
#include "board/corvane_board.h"
#include "core_calls.h"
#include "event_recorder.h"
#include "module/board_access.h"
#include "module/exports.h"
#include "module/module_config.h"
#include "module_reset.h"
#include "scratch_cwd.h"
#include "scratch_dir.h"
#include "sdvr_sim.h"
#include "sim_reset.h"

namespace corvane_test {
namespace {

// Every call of the SDK, from the stand-in's list.
const char* const AllCalls[] = {
#define SDVR_CALL(name) #name,
#include "calls/calls.def"
#undef SDVR_CALL
};

// Calls whose failure the module takes without a log line, by design.
const std::set<std::string> SilentCalls = {
    // The text of a failure itself: a failed lookup leaves a message empty.
    "sdvr_get_error_text",
    // The module's own version texts; a failure reads as 0.0.0.0.
    "sdvr_get_sdk_version",
    "sdvr_get_sdk_version_ex",
    // A count, not a code: a failure is "no boards".
    "sdvr_get_board_count",
    // Attributes and extended firmware version: a failure counts as level
    // 0 and version 0.0.0.0.
    "sdvr_get_board_attributes",
    "sdvr_get_firmware_version_ex",
    // Picture settings are read back for the description only; an
    // unreadable set is left out of it.
    "sdvr_get_video_in_params",
    // Used to name a channel in a log line: the line names channel 0.
    "sdvr_get_board_index",
    "sdvr_get_chan_num",
    // The resolution utilities answer sizes: a failure is a zero size (the
    // board is then kept degraded, see the registry checks).
    "sutil_vstd_frame_rate",
    "sutil_vres_width",
    "sutil_vres_height",
    // Teardown: the overlay is gone either way.
    "sdvr_stop_video_overlay",
    // The description reads each channel's encoder settings back; an
    // unreadable one is described short (the registry file keeps the stored
    // values, see the registry checks).
    "sdvr_get_video_encoder_channel_params",
    // Per frame: a buffer that cannot be fetched, read or given back is
    // dropped without a line (one line per frame would flood the log).
    "sdvr_get_stream_buffer",
    "sdvr_av_buf_payload",
    "sdvr_get_buffer_timestamp",
    "sdvr_release_av_buffer",
};

// Uses of a call whose failure is silent by design although other uses of
// it are logged: the read of the alarm inputs again after switching them on
// (its result is not looked at; the first read of board 0 is use 1).
const std::set<std::pair<std::string, std::uint32_t>> SilentUses = {
    {"sdvr_get_sensors", 2},
};

enum class Mode { First, Second, Fifth, Every };

struct SweepCase {
    std::string Call;
    Mode When;
};

std::string ModeName(Mode mode) {
    switch (mode) {
    case Mode::First:
        return "First";
    case Mode::Second:
        return "Second";
    case Mode::Fifth:
        return "Fifth";
    case Mode::Every:
        return "Every";
    }
    return "?";
}

void PrintTo(const SweepCase& c, std::ostream* out) { *out << c.Call << " " << ModeName(c.When); }

std::vector<SweepCase> AllCases() {
    std::vector<SweepCase> cases;
    for (const char* call : AllCalls)
        for (Mode mode : {Mode::First, Mode::Second, Mode::Fifth, Mode::Every})
            cases.push_back({call, mode});
    return cases;
}

// The registry the sweep starts from: device 1 on board 0 ("CVS-0001-A")
// with a value in every section, device 2 on board 1 as it comes.
const char* const SeededRegistry = R"(<?xml ?>
<Qvor Delta="0">
    <Devices ID="2555904">
        <Device Number="1" Serial="CVS-0001-A" Temperature="90">
            <Trigger><Input Number="0" Name="Door" NormallyClosed="1" /><Output Number="1" Name="Siren" NormallyLow="1" /></Trigger>
            <Codec><Encoder Number="0"><Channel Number="0" Framerate="12" Quality="6" /></Encoder></Codec>
            <Audio><Input Number="0" Name="Hall mic" /></Audio>
            <Video>
                <Input Number="0" Name="Gate" Hue="40" Saturation="60"><Mask Left="16" Top="16" Width="64" Height="32" /></Input>
                <Output Number="1" Name="Lobby"><Tour Count="2" Dwell="5000"><Input Number="1" /><Input Number="0" /></Tour></Output>
            </Video>
        </Device>
        <Device Number="2" Serial="CVS-0002-B" />
    </Devices>
</Qvor>
)";

// The configuration file: SDK debug parameters, and both boards of the
// default scenario with their watchdog on (so that every kick reaches the
// SDK's watchdog).
const char* const ConfigFile = R"(<Corvane DebugFlag="1">
    <Board Value="1"><Model Value="32" EnableWatchdog="1"/></Board>
    <Board Value="22609"><Model Value="43" EnableWatchdog="1"/></Board>
</Corvane>
)";

// What the seeded registry configured, as the saved file writes it.
const char* const ConfiguredValues[] = {
    "Temperature=\"90\"",
    "Name=\"Door\" NormallyClosed=\"1\"",
    "Name=\"Siren\" NormallyLow=\"1\"",
    "Framerate=\"12\"",
    "Quality=\"6\"",
    "Name=\"Hall mic\"",
    "Name=\"Gate\"",
    "Hue=\"40\"",
    "Saturation=\"60\"",
    "<Mask Left=\"16\" Top=\"16\" Width=\"64\" Height=\"32\" />",
    "Name=\"Lobby\"",
    "Dwell=\"5000\"",
};

const char* const DeltaText = R"(<Qvor Delta="1"><Devices ID="2555904"><Device Number="1">)"
                              R"(<Trigger><Input Number="2" Name="Porch"/></Trigger>)"
                              R"(<Video><Input Number="1" Name="Yard" Brightness="30"/></Video>)"
                              R"(</Device></Devices></Qvor>)";

#define SWEEP_AT "Time=\"4102444800\" Milliseconds=\"0\" "
const char* const CommandText = R"(<Qvor><Devices ID="2555904"><Device Number="1">)"
                                "<Video><Input Number=\"0\" Context=\"0\" " SWEEP_AT
                                "Action=\"1\" Record=\"1\"/></Video>"
                                "<Output Number=\"0\"><Input Number=\"1\" " SWEEP_AT
                                "Action=\"1\" Display=\"1\"/></Output>"
                                "<Trigger><Output Number=\"0\" " SWEEP_AT
                                "Action=\"1\" Alarm=\"1\"/></Trigger>"
                                "</Device></Devices></Qvor>";

// Calls the watchdog passes made: counts before the first kick, between the
// kicks, after the second.
struct PassCounts {
    std::uint32_t BeforeKicks = 0;
    std::uint32_t AfterFirst = 0;
    std::uint32_t AfterSecond = 0;
};

class FaultSweep : public testing::TestWithParam<SweepCase> {
protected:
    void SetUp() override {
        // Each case counts the calls of its own cycles from a fresh SDK and
        // module: under ctest every case is a process of its own, run by
        // hand they share one.
        corvane_test::FreshSimulator();
        corvane_test::ResetModuleState();
        recorder.Install();
        cwd_ = std::make_unique<ScratchWorkingDir>();
        ::setenv(ConfigFileEnvironment, (cwd_->path() / "corvane.conf").c_str(), 1);
        WriteWholeFile(cwd_->path() / "corvane.conf", ConfigFile);
        ASSERT_EQ(sdvr_sim_load_scenario_text(sdvr_sim_default_scenario()), SDVR_ERR_NONE);
        WriteWholeFile(cwd_->path() / "CorvanePI.xml", SeededRegistry);
    }
    void TearDown() override {
        ::unsetenv(ConfigFileEnvironment);
        cwd_.reset();
        recorder.Uninstall();
    }

    std::string Saved() const { return ReadWholeFile(cwd_->path() / "CorvanePI.xml"); }

    // One cycle of the six exports with everything the core and the SDK do
    // while the module is open. Returns false when a run never came back.
    bool RunCycle(const std::string& call, PassCounts* counts) {
        recorder.Clear();
        auto done = std::async(std::launch::async, [&] { Cycle(call, counts); });
        // Generous: a cycle takes well under a second, also under the
        // sanitizers on a loaded machine.
        return done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    }

    void Cycle(const std::string& call, PassCounts* counts) {
        ASSERT_TRUE(LoadAsCore());
        EXPECT_EQ(Open(), 0);
        IoctlDelta(DeltaText);
        WriteCommands(CommandText);
        DeliverFromTheSdk();

        counts->BeforeKicks = sdvr_sim_call_count(call.c_str());
        WriteKick();
        counts->AfterFirst = sdvr_sim_call_count(call.c_str());
        WriteKick();
        counts->AfterSecond = sdvr_sim_call_count(call.c_str());
        EXPECT_EQ(Close(), 0);
        EXPECT_EQ(Unload(), 0);
    }

    // A key frame with its parameter sets and a dependent frame on every
    // input of board 0, a sensor map and a temperature signal per board.
    static void DeliverFromTheSdk() {
        std::vector<sdvr_chan_handle_t> handles;
        WithBoard(0, [&](CCorvaneBoard& board) {
            for (int i = 0; i < board.Inputs.get_count(); ++i)
                handles.push_back(board.Inputs[i]->ChannelHandle.load());
        });
        const std::vector<std::uint8_t> payload(64, 0x5A);
        for (sdvr_chan_handle_t handle : handles) {
            std::uint64_t stamp = 100000;
            for (std::uint8_t type : {SDVR_FRAME_H264_SPS, SDVR_FRAME_H264_PPS, SDVR_FRAME_H264_IDR,
                                      SDVR_FRAME_H264_P}) {
                sdvr_sim_stream_t s{};
                s.frame_type = type;
                s.payload = payload.data();
                s.payload_size = static_cast<std::uint32_t>(payload.size());
                s.timestamp = stamp += 4000;
                (void)sdvr_sim_deliver_stream(handle, &s);
            }
        }
        for (std::uint32_t board = 0; board < 2; ++board) {
            (void)sdvr_sim_deliver_sensors(board, 0x5);
            SignalRecord temperature{};
            temperature.sig_type = 5;
            temperature.err_code = 60;
            (void)sdvr_sim_deliver_signal(board, &temperature);
        }
    }

    std::vector<LoggedMessage> Logs() const { return recorder.Logs(); }

    EventRecorder recorder;

private:
    std::unique_ptr<ScratchWorkingDir> cwd_;
};

std::vector<std::string> MissingValues(const std::string& text) {
    std::vector<std::string> missing;
    for (const char* value : ConfiguredValues)
        if (text.find(value) == std::string::npos) missing.push_back(value);
    return missing;
}

TEST_P(FaultSweep, NoCrashNoHangFailureReportedConfigurationKept) {
    const SweepCase& c = GetParam();
    const std::uint32_t from = c.When == Mode::Second ? 2 : c.When == Mode::Fifth ? 5 : 1;
    const std::uint32_t times = c.When == Mode::Every ? 0 : 1;
    const sdvr_sim_fault_t fault{c.Call.c_str(), SDVR_SIM_ANY_BOARD, SDVR_ERR_TIMEOUT, from, times};
    ASSERT_EQ(sdvr_sim_add_fault(&fault), SDVR_ERR_NONE);

    PassCounts passes;
    if (!RunCycle(c.Call, &passes)) {
        std::fprintf(stderr, "fault sweep: %s failing %s: the cycle did not come back\n",
                     c.Call.c_str(), ModeName(c.When).c_str());
        std::abort();  // a hang: nothing else can be checked
    }
    const std::uint32_t made = sdvr_sim_call_count(c.Call.c_str());
    sdvr_sim_clear_faults();
    if (made < from) GTEST_SKIP() << c.Call << " is made " << made << " times in a cycle";

    // Reported.
    const std::vector<LoggedMessage> logs = Logs();
    const std::string text = sdvr_get_error_text(SDVR_ERR_TIMEOUT);
    const bool reported = std::any_of(logs.begin(), logs.end(), [&](const LoggedMessage& m) {
        return m.level >= 75 && m.text.find(text) != std::string::npos;
    });
    if (SilentCalls.count(c.Call) == 0 && (times == 0 || SilentUses.count({c.Call, from}) == 0)) {
        EXPECT_TRUE(reported) << "no level-75 line with \"" << text << "\"";
    }

    // The state: published and reported at start-up.
    EXPECT_FALSE(recorder.OfKind(KindModuleDescription).empty());
    EXPECT_FALSE(recorder.OfKind(KindDeviceEvent).empty()) << "no start-up report";

    // Stored configuration intact, and back on a healthy start.
    EXPECT_EQ(MissingValues(Saved()), std::vector<std::string>{}) << "after the failing cycle";
    PassCounts healthy;
    ASSERT_TRUE(RunCycle(c.Call, &healthy));

    // The retry on the next pass: a call that a healthy run makes on every
    // watchdog pass is made again on the second pass of the failing run,
    // whatever happened to it on the first. (Some calls are made only when
    // something changed, a spot monitor's page say, and not again after.)
    const bool everyPass =
        healthy.AfterFirst > healthy.BeforeKicks && healthy.AfterSecond > healthy.AfterFirst;
    if (everyPass && passes.AfterFirst > passes.BeforeKicks) {
        EXPECT_GT(passes.AfterSecond, passes.AfterFirst) << "not made again on the next pass";
    }
    EXPECT_EQ(MissingValues(Saved()), std::vector<std::string>{}) << "after a healthy cycle";
    const auto descriptions = recorder.OfKind(KindModuleDescription);
    ASSERT_FALSE(descriptions.empty());
    EXPECT_EQ(MissingValues(descriptions.front().text), std::vector<std::string>{})
        << "in the healthy start's description";
}

INSTANTIATE_TEST_SUITE_P(Calls, FaultSweep, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<SweepCase>& param) {
                             return param.param.Call + "_" + ModeName(param.param.When);
                         });

}  // namespace
}  // namespace corvane_test
