// corvane-check's judgement on crafted runs: the stream checks on sample
// frames, the report's lines and totals, the known-issues list, the command
// line, the description reader and the site guard.
#include "check/board_checks.h"
#include "check/check_options.h"
#include "check/check_report.h"
#include "check/description_model.h"
#include "check/site_guard.h"
#include "check/stream_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace corvane::host::check {
namespace {

namespace fs = std::filesystem;

// n frames at rate per second from t0 (seconds), a key frame every gop,
// frame times following the arrivals.
std::vector<FrameSample> Frames(int n, double rate, int gop, double t0 = 0.5) {
    std::vector<FrameSample> frames;
    for (int i = 0; i < n; ++i) {
        const double at = t0 + i / rate;
        // The seconds of arrival are also the frame time, cut to whole milliseconds, so both
        // clocks advance together and a test can shift one without the other. At 25 a second from
        // 0.5 s, frame 1 arrives at 0.54 s, and its time is 40 ms after frame 0's, give or take a
        // millisecond lost to the cut.
        frames.push_back({at, 1'700'000'000'000LL + static_cast<std::int64_t>(at * 1000),
                          static_cast<std::uint8_t>(i % gop == 0 ? 1 : 2), 64, 1000});
    }
    return frames;
}

// Number 3 is what puts "video3" into every check name below, and 704x576 is the size that
// Decoded() reports; a change to either has to be made in both places.
VideoChannel Channel(int rate) {
    VideoChannel c;
    c.Number = 3;
    c.Enabled = true;
    c.Standard = 5;
    c.Framerate = rate;
    c.Width = 704;
    c.Height = 576;
    c.Id = 0x270103;
    return c;
}

// All n key frames decode at the channel's own size. n has to be the count of key frames in the
// frames it is paired with: 250 frames with one in 25 give 10.
DecodeResult Decoded(std::uint64_t n) {
    DecodeResult d;
    d.Decoded = n;
    d.Sizes[{704, 576}] = n;
    return d;
}

// Only the end of the run is set. The allowances stay at the defaults of StreamLimits, so a change
// of those defaults can turn the cases below.
StreamLimits Limits(double end) {
    StreamLimits l;
    l.RunEnd = end;
    return l;
}

// The outcome of the named check among results.
Outcome OutcomeOf(const std::vector<CheckResult>& results, const std::string& name) {
    for (const CheckResult& r : results) {
        if (r.Name == name) return r.Result;
    }
    // ADD_FAILURE does not leave the function, so a value must still be returned; Warn is neither
    // Ok nor Fail, and a caller that expects one of those fails as well.
    ADD_FAILURE() << "no result " << name;
    return Outcome::Warn;
}

TEST(StreamChecks, SteadyStreamPassesEveryCheck) {
    const auto frames = Frames(250, 25, 25);
    const auto results = CheckVideoStream(Channel(25), frames, Decoded(10), Limits(10.5));
    // The count is asserted, not just expected, because results[0] is read below. The 250 frames
    // arrive from 0.5 s to 10.46 s, so a run that ends at 10.5 s leaves no silence at its end.
    ASSERT_EQ(results.size(), 5u);
    for (const CheckResult& r : results) EXPECT_EQ(r.Result, Outcome::Ok) << r.Name << r.Reason;
    EXPECT_EQ(results[0].Name, "stream-rate video3");
}

struct StreamCase {
    const char* Name;
    std::vector<FrameSample> Frames;
    DecodeResult Decoding;
    double RunEnd;
    const char* Failing;  // the one check that fails
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StreamCase; without it a failing case would be printed as raw bytes.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.Name; }

class StreamFaults : public ::testing::TestWithParam<StreamCase> {};

// Each fault has to trip its own check and leave the others Ok, so the helpers below change one
// property of a steady stream and keep the rest consistent, the count of decoded key frames
// included.
TEST_P(StreamFaults, OnlyTheNamedCheckFails) {
    const StreamCase& c = GetParam();
    const auto results = CheckVideoStream(Channel(25), c.Frames, c.Decoding, Limits(c.RunEnd));
    for (const CheckResult& r : results) {
        // Failing holds the name without the channel; "stream-gop" becomes "stream-gop video3"
        // here.
        const bool named = r.Name == std::string(c.Failing) + " video3";
        EXPECT_EQ(r.Result, named ? Outcome::Fail : Outcome::Ok) << r.Name << ": " << r.Reason;
        if (named) {
            EXPECT_FALSE(r.Reason.empty());
        }
    }
}

// Only the frame times move, the arrivals stay, so the rate and stall checks see a steady stream.
// Frame 140 is back on the old times and so lies 240 ms after frame 139.
std::vector<FrameSample> WithBackwardsStep() {
    auto f = Frames(250, 25, 25);
    for (std::size_t i = 130; i < 140; ++i) f[i].TimeMs -= 200;  // 130 steps back 160 ms
    return f;
}

// Every frame from 100 on is shifted, not frame 100 alone: a single shifted frame would be
// followed by a step back of 60 ms and make a second fault.
std::vector<FrameSample> WithTimeGap() {
    auto f = Frames(250, 25, 25);
    for (std::size_t i = 100; i < f.size(); ++i) f[i].TimeMs += 100;  // 140 ms apart once
    return f;
}

// This leaves 9 key frames of 10, which is why its case pairs it with Decoded(9).
std::vector<FrameSample> WithLateKeyFrame() {
    auto f = Frames(250, 25, 25);
    f[100].Class = 2;  // key frames 75 and 125: 50 apart once
    return f;
}

// The last frame arrives at 4.46 s and the case ends its run at 7.0 s, a silence of about 2.5 s.
// The rate check must still pass, although 100 frames over 7 s would be only some 14 a second.
std::vector<FrameSample> Stalled() {
    auto f = Frames(100, 25, 25);  // 0.5 s to 4.5 s
    return f;
}

// 9 decoded and 1 failed add up to the 10 key frames of the stream; a single bad one is enough to
// fail the check.
DecodeResult OneBad() {
    DecodeResult d = Decoded(9);
    d.Failed = 1;
    d.FirstError = "key frame of 100 bytes does not decode";
    return d;
}

// Every key frame decodes, so only the size, compared with the channel's 704x576, can fail the
// check.
DecodeResult WrongSize() {
    DecodeResult d;
    d.Decoded = 10;
    d.Sizes[{352, 288}] = 10;
    return d;
}

// The rate cases keep a key frame every 25 frames, although these are then 2 s or 0.67 s apart:
// stream-gop has to count frames, not seconds. Their decode counts follow from the frames, 125 /
// 25 = 5 and 375 / 25 = 15. Apart from the stall, each run ends just after its last frame.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamFaults,
    ::testing::Values(
        StreamCase{"HalfRate", Frames(125, 12.5, 25), Decoded(5), 10.5, "stream-rate"},
        StreamCase{"FastRate", Frames(375, 37.5, 25), Decoded(15), 10.5, "stream-rate"},
        StreamCase{"LateKeyFrame", WithLateKeyFrame(), Decoded(9), 10.5, "stream-gop"},
        StreamCase{"KeyFrameDoesNotDecode", Frames(250, 25, 25), OneBad(), 10.5, "key-frames"},
        StreamCase{"KeyFramesOfAnotherSize", Frames(250, 25, 25), WrongSize(), 10.5, "key-frames"},
        StreamCase{"TimeStepsBack", WithBackwardsStep(), Decoded(10), 10.5, "frame-times"},
        StreamCase{"TimeGap", WithTimeGap(), Decoded(10), 10.5, "frame-times"},
        StreamCase{"StallUntilTheEnd", Stalled(), Decoded(4), 7.0, "stream-stall"}),
    [](const ::testing::TestParamInfo<StreamCase>& param) {
        // GoogleTest makes this part of the test's name, so each Name must be unique and hold only
        // letters, digits and underscores.
        return std::string(param.param.Name);
    });

TEST(StreamChecks, NoFramesFailsEveryCheck) {
    // A channel that delivered nothing must not pass for want of evidence, so even the checks that
    // look for a fault between frames report Fail on an empty list.
    for (const CheckResult& r : CheckVideoStream(Channel(25), {}, {}, Limits(5))) {
        EXPECT_EQ(r.Result, Outcome::Fail) << r.Name;
    }
}

TEST(StreamChecks, JitterWithinTheAllowanceIsNoFault) {
    auto f = Frames(250, 25, 25);
    // Frame 50 now comes 70 ms after frame 49 instead of 40. With the TimeGap case this brackets
    // the default allowance: 30 ms off passes, 100 ms off fails.
    f[50].TimeMs += 30;  // a late key frame, then the next one 10 ms after it
    f[51].TimeMs -= 0;
    EXPECT_EQ(OutcomeOf(CheckVideoStream(Channel(25), f, Decoded(10), Limits(10.5)),
                        "frame-times video3"),
              Outcome::Ok);
}

TEST(StreamChecks, AudioRate) {
    AudioChannel a;
    a.Number = 1;
    a.Enabled = true;
    a.SampleRate = 8000;
    std::vector<FrameSample> blocks;
    // 800 samples every 0.1 s make the 8000 a second that the channel states. The frame times are
    // all 0, so the result has to come from arrivals and lengths.
    for (int i = 0; i < 50; ++i) blocks.push_back({0.5 + i * 0.1, 0, 0, 128, 800});
    EXPECT_EQ(CheckAudioStream(a, blocks, Limits(5.5)).Result, Outcome::Ok);
    for (FrameSample& b : blocks) b.Length = 400;
    const CheckResult half = CheckAudioStream(a, blocks, Limits(5.5));
    EXPECT_EQ(half.Result, Outcome::Fail);
    EXPECT_EQ(half.Name, "audio-rate audio1");
    // The figure must be exact: 400 samples per 0.1 s. Counting all 50 blocks over the 4.9 s
    // between the first and the last would give 4081 instead.
    EXPECT_NE(half.Reason.find("4000 samples/s"), std::string::npos) << half.Reason;
}

TEST(Report, LinesTotalsAndLastLine) {
    // The second text names the group in its total line, and the number is the device's, 0 for the
    // module.
    ResultGroup device{"Device 1 (CVS-0001-A, board 0)", "device 1", 1, {}};
    device.Results = {{"connected", Outcome::Ok, {}},
                      {"fans", Outcome::NotSupported, "no fans"},
                      {"relay0", Outcome::Fail, "no Trigger report"},
                      {"versions", Outcome::Warn, "mismatch"}};
    ResultGroup module{"Module", "the module", 0, {{"load", Outcome::Ok, {}}}};
    const std::string text = TextReport({device, module}, "header");
    EXPECT_NE(text.find("\ttest connected: OK\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\ttest fans: OK (Not Supported)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\ttest relay0: FAIL: no Trigger report\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\ttest versions: WARN: mismatch\n"), std::string::npos) << text;
    // Everything but FAIL counts as succeeded: OK, OK (Not Supported) and WARN make 3 of 4. With
    // the module's one OK, the last line says 4 passed.
    EXPECT_NE(text.find("Total for device 1: 4, Succeeded: 3, Failed: 1, Warnings: 1\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Total for the module: 1, Succeeded: 1, Failed: 0, Warnings: 0\n"),
              std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with("\n4 passed, 1 failed\n")) << text;

    const std::string json = JsonReport({device, module}, "/m.so", 6);
    EXPECT_NE(json.find("{\"name\": \"relay0\", \"result\": \"FAIL\", \"reason\": \"no Trigger "
                        "report\", \"known_issue\": false}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"failed\": 1\n"), std::string::npos) << json;
    const std::string junit = JunitReport({device, module}, 6);
    EXPECT_NE(junit.find("tests=\"5\" failures=\"1\" skipped=\"1\""), std::string::npos) << junit;
    EXPECT_NE(junit.find("<testcase classname=\"device1\" name=\"relay0\">\n      <failure "
                         "message=\"no Trigger report\"/>"),
              std::string::npos)
        << junit;
}

TEST(KnownIssues, MarkedFailuresAreListedNotCounted) {
    std::string error;
    // The first pattern is bound to device 2, the second to no device. A # starts a comment both
    // on a line of its own and after a pattern.
    auto known = KnownIssues::Parse(
        "# expected on this site\n"
        "device 2: relay*\n"
        "board-clock   # every device\n",
        "known.txt", error);
    ASSERT_TRUE(known) << error;
    std::vector<ResultGroup> groups = {
        {"Device 1",
         "device 1",
         1,
         {{"relay1", Outcome::Fail, "x"}, {"board-clock", Outcome::Fail, "y"}}},
        {"Device 2", "device 2", 2, {{"relay1", Outcome::Fail, "x"}, {"fans", Outcome::Ok, {}}}}};
    // Apply marks the results in place and keeps their outcome Fail; the counts and texts below
    // look at the mark. Of three failures two are marked, so relay1 of device 1 is the one still
    // counted.
    known->Apply(groups);
    EXPECT_FALSE(groups[0].Results[0].KnownIssue);
    EXPECT_TRUE(groups[0].Results[1].KnownIssue);
    EXPECT_TRUE(groups[1].Results[0].KnownIssue);
    EXPECT_EQ(CountFailed(groups), 1);
    EXPECT_EQ(OutcomeText(groups[1].Results[0]), "FAIL (known issue): x");
    const std::string text = TextReport(groups, "");
    // A known issue leaves the total altogether: device 2 has two results, but its total is 1. The
    // "Known issues" part is added to the line here, while the report without any, tested above,
    // ends after the warnings.
    EXPECT_NE(text.find("Total for device 2: 1, Succeeded: 1, Failed: 0, Warnings: 0, Known "
                        "issues: 1\n"),
              std::string::npos)
        << text;

    // The second argument is only the name put before the line number in the error, here "k:1".
    EXPECT_FALSE(KnownIssues::Parse("device x: relay0\n", "k", error));
    EXPECT_EQ(error, "k:1: expected \"device N: NAME\" with N from 1 to 255");
}

TEST(KnownIssues, Glob) {
    EXPECT_TRUE(GlobMatch("stream-*", "stream-rate video1"));
    EXPECT_TRUE(GlobMatch("*video1", "stream-rate video1"));
    EXPECT_TRUE(GlobMatch("relay0", "relay0"));
    // A pattern has to cover the whole name. If a prefix were enough, an entry for relay0 would
    // also hide a failure of relay01.
    EXPECT_FALSE(GlobMatch("relay0", "relay01"));
    EXPECT_FALSE(GlobMatch("stream-*video2", "stream-rate video1"));
}

TEST(CheckOptions, ParsesTheOptions) {
    // A value may follow its option after "=" or as the next argument. A loopback is relay:input,
    // with an optional device and "/" before it, and commas separate several.
    const std::vector<std::string_view> args = {"--seconds=5", "-E",
                                                "-d",          "2",
                                                "--loopback",  "0:3,2/1:0",
                                                "--all",       "--rate-tolerance",
                                                "15"};
    const ParsedCheckOptions parsed = ParseCheckOptions(args);
    ASSERT_TRUE(parsed.Options) << parsed.Error;
    EXPECT_EQ(parsed.Options->Seconds, 5);
    EXPECT_TRUE(parsed.Options->StopAtFirstFailure);
    EXPECT_EQ(parsed.Options->Device, 2);
    EXPECT_TRUE(parsed.Options->All);
    EXPECT_EQ(parsed.Options->RateTolerancePercent, 15);
    ASSERT_EQ(parsed.Options->Loopbacks.size(), 2u);
    // 0 stands for a pair that names no device; "-d 0" is refused below, so it cannot be mistaken
    // for a real one.
    EXPECT_EQ(parsed.Options->Loopbacks[0].Device, 0);
    EXPECT_EQ(parsed.Options->Loopbacks[0].Input, 3);
    EXPECT_EQ(parsed.Options->Loopbacks[1].Device, 2);
    EXPECT_EQ(parsed.Options->Loopbacks[1].Relay, 1);

    // In order: a pair without its colon, two numbers below their range, an unknown option, and an
    // option whose value is absent.
    for (const std::vector<std::string_view>& bad :
         {std::vector<std::string_view>{"--loopback", "1-2"},
          {"--seconds", "0"},
          {"-d", "0"},
          {"--bogus"},
          {"--kick-ms"}}) {
        EXPECT_FALSE(ParseCheckOptions(bad).Options) << bad.front();
    }
}

TEST(DescriptionModel, ReadsDevicesChannelsAndReports) {
    const std::string text =
        "<?xml ?><Qvor Delta=\"0\"><Watchdogs ID=\"2555904\"><Watchdog Source=\"\" Enabled=\"1\" "
        "Timeout=\"10\"/></Watchdogs><Devices ID=\"2555904\"><Device Number=\"3\" Standard=\"PAL\" "
        "Name=\"\" Serial=\"S1\" Temperature=\"85\" Fan=\"0\" Firmware=\"7.1.0.1\"><Trigger "
        "Inputs=\"1\" Outputs=\"1\"><Input Name=\"In\" NormallyClosed=\"0\" Number=\"0\"/><Output "
        "Relay=\"0\" Name=\"Out\" NormallyLow=\"0\" Number=\"0\"/></Trigger><Codec "
        "MinStandard=\"0\" "
        "MaxStandard=\"5\"><Framerate Min=\"1\" Max=\"25\"/><Resolution Name=\"4CIF\" "
        "Width=\"704\" "
        "Height=\"576\"/><Encoder Number=\"1\" Running=\"1\"><AudioChannel Number=\"2\" "
        "Enabled=\"1\" "
        "Standard=\"0\" SampleRate=\"8000\" BufSizeSamples=\"1072\" ID=\"2556706\"/><Channel "
        "Number=\"2\" Enabled=\"1\" Standard=\"5\" Framerate=\"12\" Width=\"352\" Height=\"288\" "
        "ID=\"2556690\"/><Channel Number=\"3\" Enabled=\"0\" Standard=\"5\"/></Encoder></Codec>"
        "<Audio Inputs=\"1\"><Input Number=\"18\" Name=\"A\"/></Audio><Video Inputs=\"2\" "
        "Outputs=\"0\"><Input Name=\"a\" Number=\"18\"/><Input Name=\"b\" Number=\"19\"/></Video>"
        "</Device></Devices><Modules><Module Name=\"CorvanePI\" ID=\"2555904\" Version=\"1.2\">"
        "<Library Name=\"sdvr_sdk\" Filename=\"sdvr_sdk_dll\" Version=\"7.1\"/></Module></Modules>"
        "</Qvor>";
    const auto m = ReadModuleDescription(text);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->ModuleVersion, "1.2");
    EXPECT_EQ(m->LibraryVersion, "7.1");
    // Find goes by the Number attribute, not by position: the only device here is number 3.
    const DeviceDescription* d = m->Find(3);
    ASSERT_NE(d, nullptr);
    // The Watchdog element stands beside Devices, not inside the Device, yet its state is read
    // into the device's description.
    EXPECT_TRUE(d->WatchdogEnabled);
    EXPECT_EQ(d->TemperatureThreshold, 85);
    EXPECT_EQ(d->AlarmInputNames, std::vector<std::string>{"In"});
    ASSERT_EQ(d->Channels.size(), 2u);
    // The XML numbers a channel within its encoder, the model within the device: channel 2 of
    // encoder 1 becomes 18, which equals 1 * 16 + 2 and is the number listed under Video Inputs.
    // Audio channels follow the same rule.
    EXPECT_EQ(d->Channels[0].Number, 18);
    EXPECT_EQ(d->Channels[0].Framerate, 12);
    EXPECT_EQ(d->Channels[0].Id, 2556690u);
    // The disabled channel has no Framerate attribute; the field must then be left unset, not
    // filled from its neighbour.
    EXPECT_FALSE(d->Channels[1].Framerate);
    ASSERT_EQ(d->Audio.size(), 1u);
    EXPECT_EQ(d->Audio[0].Number, 18);
    EXPECT_TRUE(d->Running);

    const auto startup = ReadStartupReports(
        "<?xml ?><Qvor><Devices ID=\"2555904\"><Device Number=\"2\" Time=\"1\" Fail=\"1\" "
        "/></Devices></Qvor>");
    ASSERT_EQ(startup.size(), 1u);
    EXPECT_TRUE(startup[0].Fail);
    const auto health = ReadHealthReports(
        "<?xml ?><Qvor><Devices ID=\"2555904\"><Device Number=\"2\" Time=\"1\" Temperature=\"90\" "
        "Fan=\"1\" /></Devices></Qvor>");
    ASSERT_EQ(health.size(), 1u);
    EXPECT_EQ(health[0].Temperature, 90);
    EXPECT_TRUE(health[0].FanFault);
    // A description with nothing but an empty Devices element is refused, not taken for a module
    // without devices.
    EXPECT_FALSE(ReadModuleDescription("<Qvor><Devices ID=\"1\"/></Qvor>"));
}

// A file that cannot be opened reads as an empty string, the same as an empty file, so the tests
// ask fs::exists when absence matters.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SiteGuard, PutsBackWhatWasThereAndRemovesWhatWasNot) {
    const fs::path dir = fs::current_path() / "guard";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "CorvanePI.xml", std::ios::binary) << "site\r\nbytes\0x";
    const std::string before = ReadAll(dir / "CorvanePI.xml");
    std::string error;
    auto guard = SiteGuard::Save(dir.string(), error);
    ASSERT_TRUE(guard) << error;
    EXPECT_EQ(ReadAll(dir / "CorvanePI.xml.check-saved"), before);
    // The temporary stream is closed at the end of the statement, so the new content is in the
    // file before Restore reads or replaces it.
    std::ofstream(dir / "CorvanePI.xml", std::ios::binary | std::ios::trunc) << "written by a run";
    // This file did not exist when Save ran, so Restore has to delete it, not put anything back.
    std::ofstream(dir / "CorvanePI.xml.pending", std::ios::binary) << "half";
    EXPECT_TRUE(guard->Restore().empty());
    EXPECT_EQ(ReadAll(dir / "CorvanePI.xml"), before);
    EXPECT_FALSE(fs::exists(dir / "CorvanePI.xml.pending"));
    EXPECT_FALSE(fs::exists(dir / "CorvanePI.xml.check-saved"));

    // A copy left by an interrupted run refuses the next one.
    std::ofstream(dir / "CorvanePI.xml.check-saved", std::ios::binary) << "old";
    // Saving again over an existing copy would replace the site's original with whatever the
    // interrupted run had written, so Save gives up and sets error.
    EXPECT_FALSE(SiteGuard::Save(dir.string(), error));
    EXPECT_NE(error.find("an earlier check run was interrupted"), std::string::npos) << error;
}

// A variant of --all passes once the channel has settled on its kind, size
// and rate for a second, whatever came before it.
TEST(AllVariants, SettlesOnKindSizeAndRate) {
    ChannelVariant v;
    v.Device = 1;
    v.Channel = 0;
    v.Id = 0x270100;
    v.Standard = 0;
    v.Resolution = "CIF";
    v.Width = 352;
    v.Height = 288;
    v.Rate = 12;
    // The name is built from the fields: Standard 0 gives "jpeg", followed by the resolution's
    // name and the rate.
    EXPECT_EQ(v.Name(), "all video0 jpeg CIF 12fps");
    std::vector<FrameSample> frames;
    DecodeResult d;
    // 0.5 s of the old H.264 stream at 4CIF, then JPEG at CIF, 12 a second.
    for (int i = 0; i < 12; ++i) frames.push_back({10.0 + i * 0.04, 0, 2, 64, 100});
    d.Each.push_back({10.0, true, 704, 576});
    // These 30 frames run from 10.6 s to about 13.0 s, inside the window of 10.0 s to 13.5 s and
    // long enough for a settled second. Each is a key frame with a decoded size of its own.
    for (int i = 0; i < 30; ++i) {
        const double at = 10.6 + i / 12.0;
        frames.push_back({at, 0, 1, 8, 100});
        d.Each.push_back({at, true, 352, 288});
    }
    EXPECT_EQ(CheckVariant(v, 10.0, 13.5, 0, frames, d, 10).Result, Outcome::Ok);
    // Asked for 25 a second: the rate fails.
    v.Rate = 25;
    // The old stream did come at 25 a second, but with another kind and size, so its frames must
    // not satisfy the rate asked for.
    EXPECT_EQ(CheckVariant(v, 10.0, 13.5, 0, frames, d, 10).Result, Outcome::Fail);
    // Only the width changes, to 704 by 288; one wrong dimension is enough, even though kind and
    // rate still fit.
    v.Rate = 12;
    // Key frames that keep the old size: never settled.
    for (DecodedKeyFrame& k : d.Each) k.Width = 704;
    EXPECT_EQ(CheckVariant(v, 10.0, 13.5, 0, frames, d, 10).Result, Outcome::Fail);
    // A refused delta.
    EXPECT_EQ(CheckVariant(v, 10.0, 13.5, 1, frames, d, 10).Reason, "IOCTL code 2 returned 1");
}

}  // namespace
}  // namespace corvane::host::check
