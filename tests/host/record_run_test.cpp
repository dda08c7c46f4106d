// End to end: corvane-host runs the module on the live simulated boards (the
// default boards with a few timed events) for a few seconds with a short
// command script, and what it leaves is checked with FFmpeg's own tools, as
// a person would play it:
//
// - every recording opens and decodes with ffprobe without a message, with
//   the frames and the duration the host's table states, and those match
//   the run: 25 frames per second for the length of the run;
// - the file cut at any key frame (ffmpeg -ss, stream copy) decodes from
//   there, every frame from the cut on;
// - the event log holds the script's steps and the events they cause, in
//   order.
//
// Tolerances (the machine is shared and loaded): a channel streams for the
// run less its start-up, so its duration lies between 60% of the run and
// the time the host ran (plus Slack, below); its frames are its duration
// times 25 within 15%; the file's duration as ffprobe reads it equals the
// host's to 50 ms.
#include "host_process.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::host::test {
namespace {

namespace fs = std::filesystem;

constexpr double RunSeconds = 8.0;
// The run's clock starts once every camera streams (--wait-frames): the
// boards' encoded loops take seconds to make on a slow machine (two cores,
// a sanitizer) before any frame flows, and the test waits for that instead
// of allowing a fixed time for it. The wait is bounded by WaitFramesSeconds.
constexpr double WaitFramesSeconds = 120.0;
// The cameras of the boards start streaming a little apart (each loop of
// its own), and the run's clock starts with the last of them.
constexpr double StartUpSeconds = 1.5;
// A channel streams from inside Open until Close stops it; how long Open
// and Close take depends on the machine (on a loaded one, seconds). So a
// recording is bounded by the time the host process lived, as the test
// measures it: one that holds more has times that run ahead or frames or
// samples twice. The slack: a group's dependent frames are timed from its
// key frame's arrival by their stamps, so while a board's live thread
// catches up (it falls at most a second behind before it skips ahead) they
// may be timed up to that much ahead of their own arrival.
constexpr double Slack = 1.0;
constexpr double FrameRate = 25.0;

// The events the script answers, added to the first board of the
// simulator's default scenario: motion on device 1 camera 1 from 1.0 s,
// alarm input 0 of device 1 from 2.5 s to 6.5 s. Board times start at the
// board's first stream buffer, which comes a little before the run's clock
// (that waits for the board's last camera), and a motion event follows the
// frames, so the events stand well apart from the script's steps and the
// script answers the alarm 1.5 s after it is due.
constexpr const char* Events = R"(
        <Motion camera="1" at_ms="1000" for_ms="1500" value="200"/>
        <Alarm at_ms="2500" map="0x01"/>
        <Alarm at_ms="6500" map="0x00"/>
    )";
constexpr double AlarmResponseAt = 4.0;

// The demo's messages, sooner.
std::string Script(const std::string& samples) {
    return "at 0.2 delta file " + samples +
           "/audio-on-delta.xml\n"
           "at 4.0 command file " +
           samples +
           "/alarm-response.xml\n"
           "at 5.0 delta file " +
           samples +
           "/framerate-delta.xml\n"
           "at 5.5 delta file " +
           samples + "/jpeg-delta.xml\n";
}

// The warm-up run's script: the deltas that give a camera a loop of its own
// later in the run (5 frames a second, JPEG), at once, so that their loops
// are encoded before the checked run asks for them. A loop a camera first
// asks for in the middle of a run is encoded then, and on a small machine
// under a sanitizer that takes more than a second in which the camera sends
// nothing.
std::string WarmScript(const std::string& samples) {
    return "at 0.0 delta file " + samples +
           "/framerate-delta.xml\n"
           "at 0.0 delta file " +
           samples + "/jpeg-delta.xml\n";
}

struct Row {
    unsigned Device = 0;
    std::string Type;  // video, audio
    unsigned Channel = 0;
    std::string Kind;
    long Frames = 0;
    long Keys = 0;
    long Marked = 0;
    double Duration = 0;
    long Segments = 0;
    std::string File;
    // The file name without its start time: device1-video0-h264.mkv.
    std::string Key;
};

std::vector<Row> ReadTable(const std::string& out) {
    std::vector<Row> rows;
    const std::regex line(
        R"re(corvane-host:   device (\d+) (video|audio) (\d+) +(\w+) +(\d+) +(\d+) +(\d+) +([0-9.]+) s +(\d+)  (\S+))re");
    const std::regex stamp(R"re(-[0-9]{8}T[0-9]{6}Z(-[0-9]+)?)re");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator();
         ++it) {
        const std::smatch& m = *it;
        rows.push_back({static_cast<unsigned>(std::stoul(m[1])), m[2],
                        static_cast<unsigned>(std::stoul(m[3])), m[4], std::stol(m[5]),
                        std::stol(m[6]), std::stol(m[7]), std::stod(m[8]), std::stol(m[9]), m[10],
                        std::regex_replace(std::string(m[10]), stamp, "")});
    }
    return rows;
}

// ffprobe's key=value output as a map (the last value of a key wins).
std::map<std::string, std::string> KeyValues(const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) {
            values[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return values;
}

struct Probe {
    HostRun Run;
    std::string Codec;
    long Frames = -1;
    double Duration = -1;
    std::string FrameRate;  // the stream's r_frame_rate
};

Probe ProbeFile(const fs::path& file, const std::string& tag) {
    Probe p;
    p.Run = RunProgram("ffprobe",
                       {"-v", "error", "-count_frames", "-show_entries",
                        "stream=codec_name,nb_read_frames,r_frame_rate:format=duration", "-of",
                        "default=noprint_wrappers=1", file.string()},
                       tag);
    const auto values = KeyValues(p.Run.Out);
    if (values.count("codec_name")) p.Codec = values.at("codec_name");
    if (values.count("nb_read_frames")) p.Frames = std::stol(values.at("nb_read_frames"));
    if (values.count("duration")) p.Duration = std::stod(values.at("duration"));
    if (values.count("r_frame_rate")) p.FrameRate = values.at("r_frame_rate");
    return p;
}

// Presentation times of the key packets of a video file, as ffprobe shows them.
std::vector<std::string> KeyTimes(const fs::path& file, const std::string& tag) {
    const HostRun run = RunProgram("ffprobe",
                                   {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                    "packet=pts_time,flags", "-of", "csv=p=0", file.string()},
                                   tag);
    std::vector<std::string> times;
    std::istringstream in(run.Out);
    std::string line;
    while (std::getline(in, line)) {
        const auto comma = line.find(',');
        if (comma != std::string::npos && line.find('K', comma) != std::string::npos) {
            times.push_back(line.substr(0, comma));
        }
    }
    return times;
}

// The simulator's default scenario with Events in its first board; empty
// when the simulator has no live mode (and so no timed events).
std::string LiveScenario() {
    void* sdk = dlopen((BinDir() + "/libsdvr_sdk.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (sdk == nullptr) {
        return {};
    }
    std::string scenario;
    using TextFn = const char* (*)();
    auto text = reinterpret_cast<TextFn>(dlsym(sdk, "sdvr_sim_default_scenario"));
    if (dlsym(sdk, "sdvr_sim_set_live") != nullptr && text != nullptr) {
        scenario = text();
        const std::size_t end = scenario.find("</Board>");
        scenario = end == std::string::npos ? std::string() : scenario.insert(end, Events);
    }
    dlclose(sdk);
    return scenario;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The index of the first line at or after from that holds every one of
// parts; lines.size() when none.
std::size_t FindLine(const std::vector<std::string>& lines, std::size_t from,
                     const std::vector<std::string>& parts) {
    for (std::size_t i = from; i < lines.size(); ++i) {
        bool all = true;
        for (const std::string& p : parts) {
            all = all && lines[i].find(p) != std::string::npos;
        }
        if (all) {
            return i;
        }
    }
    return lines.size();
}

class RecordRun : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string scenario = LiveScenario();
        if (scenario.empty()) {
            GTEST_SKIP() << "the simulated SDK has no live mode (sdvr_sim_set_live): no frame "
                            "flows without it";
        }
        std::string pattern = (fs::current_path() / "record-run-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        Dir = pattern;
        std::ofstream(Dir / "scenario.xml") << scenario;
        std::ofstream(Dir / "test.script") << Script(CORVANE_SAMPLES_DIR);
        std::ofstream(Dir / "warm.script") << WarmScript(CORVANE_SAMPLES_DIR);
    }
    void TearDown() override {
        if (!Dir.empty() && !HasFailure()) {
            std::error_code ignored;
            fs::remove_all(Dir, ignored);
        }
    }

    fs::path Dir;
};

TEST_F(RecordRun, RecordingsPlayCutAnywhereAndTheLogTellsTheScript) {
    const fs::path out = Dir / "out";
    const std::string wait = std::to_string(WaitFramesSeconds);
    // A first run that starts once every camera streams and then asks for
    // the loops the script asks for later (WarmScript), for the time they
    // take to encode: the loops its boards encoded are kept in the folder the
    // tests share (SDVR_SIM_LOOP_CACHE), so that the cameras of the run below
    // start together and change their loops without a pause. It runs in a
    // folder of its own, so that the registry its deltas leave is not the
    // checked run's.
    fs::create_directories(Dir / "warm-run");
    const HostRun warm = RunHost({"--seconds", "4", "--wait-frames", wait, "--script",
                                  (Dir / "warm.script").string(), "--no-record", "--no-snapshots",
                                  "--out", (Dir / "warm-out").string()},
                                 {"SDVR_SIM_CONFIG=" + (Dir / "scenario.xml").string()},
                                 (Dir / "warm").string(), (Dir / "warm-run").string());
    ASSERT_EQ(warm.ExitCode, 0) << warm.Out << warm.Err;
    EXPECT_NE(warm.Out.find("12 of 12 cameras streaming"), std::string::npos) << warm.Out;
    const auto hostStarted = std::chrono::steady_clock::now();
    const HostRun run =
        RunHost({"--seconds", std::to_string(RunSeconds), "--wait-frames", wait, "--kick-ms", "250",
                 "--script", (Dir / "test.script").string(), "--out", out.string()},
                {"SDVR_SIM_CONFIG=" + (Dir / "scenario.xml").string(),
                 "SDVR_SIM_JOURNAL=" + (Dir / "journal.txt").string()},
                (Dir / "host").string(), Dir.string());
    // The longest any recording may be (see Slack).
    const double hostRan =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - hostStarted).count();
    const double longest = hostRan + Slack;
    ASSERT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    ASSERT_NE(run.Out.find("check failures: 0"), std::string::npos) << run.Out << run.Err;

    const std::vector<Row> rows = ReadTable(run.Out);
    // 12 cameras, device 2 camera 1 twice (H.264, then JPEG), one microphone.
    ASSERT_EQ(rows.size(), 14u) << run.Out;
    // One segment per channel and kind: the run is far shorter than a
    // segment.
    std::map<std::string, Row> byFile;
    for (const Row& r : rows) {
        EXPECT_EQ(r.Segments, 1) << r.File;
        byFile[r.Key] = r;
    }

    for (const Row& r : rows) {
        SCOPED_TRACE(r.File);
        const Probe p = ProbeFile(out / r.File, (Dir / ("probe-" + r.File)).string());
        EXPECT_EQ(p.Run.ExitCode, 0);
        EXPECT_EQ(p.Run.Err, "") << "ffprobe reported errors";
        const char* codec = r.Kind == "jpeg"    ? "mjpeg"
                            : r.Kind == "mulaw" ? "pcm_mulaw"
                                                : r.Kind.c_str();
        EXPECT_EQ(p.Codec, codec);
        EXPECT_EQ(p.Frames, r.Frames) << "frames decoded and frames in the table";
        EXPECT_NEAR(p.Duration, r.Duration, 0.05) << "duration of the file and of the table";
        if (r.Type == "video") {
            EXPECT_EQ(p.FrameRate, "25/1") << "the nominal frame rate of the track";
        }
    }

    // Channels left at their settings stream the whole run at 25 per second.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.File);
        const bool reconfigured = (r.Device == 1 && r.Channel == 3) ||
                                  (r.Device == 2 && r.Channel == 1) || r.Type == "audio";
        if (reconfigured) {
            continue;
        }
        EXPECT_GE(r.Duration, 0.6 * RunSeconds);
        EXPECT_LE(r.Duration, longest) << "the host ran " << hostRan << " s";
        EXPECT_NEAR(static_cast<double>(r.Frames), r.Duration * FrameRate,
                    0.15 * r.Duration * FrameRate);
        EXPECT_GE(r.Keys, 1);
    }
    // The microphone from 0.2 s: 8000 samples a second make its duration.
    ASSERT_EQ(byFile.count("device1-audio0-mulaw.mka"), 1u) << run.Out;
    const Row& audio = byFile["device1-audio0-mulaw.mka"];
    EXPECT_GE(audio.Duration, 0.5 * RunSeconds);
    EXPECT_LE(audio.Duration, longest) << "the host ran " << hostRan << " s";
    // Camera 3 of device 1 runs at 5 frames per second from 5 s.
    ASSERT_EQ(byFile.count("device1-video3-h264.mkv"), 1u) << run.Out;
    const Row& slowed = byFile["device1-video3-h264.mkv"];
    EXPECT_LT(static_cast<double>(slowed.Frames), 0.85 * slowed.Duration * FrameRate);
    // Camera 1 of device 2: H.264 until 5.5 s, then JPEG in a file of its own.
    ASSERT_EQ(byFile.count("device2-video1-h264.mkv"), 1u) << run.Out;
    ASSERT_EQ(byFile.count("device2-video1-jpeg.mkv"), 1u) << run.Out;
    EXPECT_EQ(byFile["device2-video1-jpeg.mkv"].Keys, byFile["device2-video1-jpeg.mkv"].Frames);
    EXPECT_NEAR(byFile["device2-video1-h264.mkv"].Duration +
                    byFile["device2-video1-jpeg.mkv"].Duration,
                byFile["device2-video0-h264.mkv"].Duration, 1.0);
    // The record hold of camera 0 (6 s from 4 s: to the end of the run)
    // marked its frames from the command on, and none before it. Where the
    // frames stand against the run's clock depends on the machine: the
    // boards start inside Open, before the run's clock, and on a loaded
    // machine (a sanitizer, two cores) the simulated boards fall behind it
    // and Close lets them run on past the end. So the two counts are only
    // bounded loosely here: the hold began inside the run and held to its
    // end. Where a hold starts and ends to the frame is the stream tests'.
    const Row& held = byFile["device1-video0-h264.mkv"];
    const auto unmarked = static_cast<double>(held.Frames - held.Marked);
    EXPECT_GE(unmarked, 0.25 * AlarmResponseAt * FrameRate);
    EXPECT_LE(unmarked, 1.3 * (AlarmResponseAt + StartUpSeconds) * FrameRate);
    EXPECT_GE(static_cast<double>(held.Marked), 0.25 * (RunSeconds - AlarmResponseAt) * FrameRate);
    EXPECT_EQ(byFile["device1-video1-h264.mkv"].Marked, 0);

    // Cut at every key frame of two H.264 files, and at the first JPEG pictures.
    const struct {
        const char* File;
        std::size_t MaxCuts;
    } cuts[] = {{"device1-video0-h264.mkv", 100},
                {"device1-video3-h264.mkv", 100},
                {"device2-video1-jpeg.mkv", 3}};
    for (const auto& c : cuts) {
        const fs::path file = out / byFile[c.File].File;
        const std::vector<std::string> keys = KeyTimes(file, (Dir / "keys").string());
        ASSERT_FALSE(keys.empty()) << c.File;
        const HostRun packets =
            RunProgram("ffprobe",
                       {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time",
                        "-of", "csv=p=0", file.string()},
                       (Dir / "packets").string());
        std::vector<double> times;
        std::istringstream packetLines(packets.Out);
        for (std::string line; std::getline(packetLines, line);) {
            times.push_back(std::stod(line));
        }
        ASSERT_EQ(static_cast<long>(times.size()), byFile[c.File].Frames) << c.File;
        for (std::size_t k = 0; k < keys.size() && k < c.MaxCuts; ++k) {
            SCOPED_TRACE(std::string(c.File) + " cut at " + keys[k]);
            const fs::path cut = Dir / "cut.mkv";
            const HostRun ff = RunProgram("ffmpeg",
                                          {"-v", "error", "-y", "-ss", keys[k], "-i", file.string(),
                                           "-c", "copy", cut.string()},
                                          (Dir / "cut").string());
            ASSERT_EQ(ff.ExitCode, 0) << ff.Err;
            const Probe p = ProbeFile(cut, (Dir / "probe-cut").string());
            EXPECT_EQ(p.Run.Err, "") << "ffprobe reported errors";
            // Every frame from the key frame on decodes, and none before it
            // is needed: the cut holds exactly the frames from there.
            long from = 0;
            for (double t : times) {
                from += t >= std::stod(keys[k]) - 1e-6 ? 1 : 0;
            }
            EXPECT_EQ(p.Frames, from);
        }
    }

    // The event log: the script's steps in order, and what they and the
    // scenario caused, in the order they happened.
    const std::string log = ReadText(out / "events.log");
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    const std::size_t description = FindLine(lines, 0, {" description <?xml ?><Qvor Delta=\"0\">"});
    const std::size_t audioOn = FindLine(lines, 0, {" script at 0.2 s", "audio-on-delta.xml"});
    const std::size_t motion =
        FindLine(lines, 0,
                 {" device ", "<Device Number=\"1\"><Video><Input Number=\"1\"", "Motion=\"1\""});
    const std::size_t alarmOn =
        FindLine(lines, 0,
                 {" device ", "<Device Number=\"1\"><Trigger><Input Number=\"0\" Alarm=\"1\""});
    const std::size_t response = FindLine(lines, 0, {" script at 4.0 s", "alarm-response.xml"});
    const std::size_t relayOn =
        FindLine(lines, response,
                 {" device ", "<Device Number=\"1\"><Trigger><Output Number=\"0\" Alarm=\"1\""});
    const std::size_t rate = FindLine(lines, 0, {" script at 5.0 s", "framerate-delta.xml"});
    const std::size_t jpeg = FindLine(lines, 0, {" script at 5.5 s", "jpeg-delta.xml"});
    const std::size_t alarmOff =
        FindLine(lines, alarmOn,
                 {" device ", "<Device Number=\"1\"><Trigger><Input Number=\"0\" Alarm=\"0\""});
    const std::size_t relayOff =
        FindLine(lines, relayOn,
                 {" device ", "<Device Number=\"1\"><Trigger><Output Number=\"0\" Alarm=\"0\""});
    const std::size_t n = lines.size();
    ASSERT_LT(description, n) << log;
    ASSERT_LT(audioOn, n) << log;
    ASSERT_LT(motion, n) << log;
    ASSERT_LT(alarmOn, n) << log;
    ASSERT_LT(response, n) << log;
    ASSERT_LT(rate, n) << log;
    ASSERT_LT(jpeg, n) << log;
    ASSERT_LT(alarmOff, n) << log;
    EXPECT_LT(description, audioOn);
    EXPECT_LT(audioOn, motion);
    EXPECT_LT(motion, alarmOn);
    EXPECT_LT(alarmOn, response);
    EXPECT_LT(response, rate);
    EXPECT_LT(rate, jpeg);
    EXPECT_LT(jpeg, alarmOff);
    // The relay hold (5 s from 4 s) switches relay 0 of board 0 on at the
    // next kick after the command, the board's journal shows it, and the
    // core hears of it then; the hold outlasts the run, so there is no
    // report of its end.
    const std::string journal = ReadText(Dir / "journal.txt");
    EXPECT_NE(journal.find("sdvr_trigger_relay(board_index=0, relay_index=0, level=1) = 0"),
              std::string::npos);
    ASSERT_LT(relayOn, n) << log;
    EXPECT_LT(relayOn, rate) << log;
    EXPECT_EQ(relayOff, n) << log;
    // Every delta is answered with a fresh description.
    EXPECT_LT(FindLine(lines, jpeg, {" description <?xml ?><Qvor Delta=\"0\">"}), n);
    // The last description is left beside the log.
    EXPECT_EQ(ReadText(out / "module-description.xml").rfind("<?xml ?><Qvor Delta=\"0\">", 0), 0u);
}

}  // namespace
}  // namespace corvane::host::test
