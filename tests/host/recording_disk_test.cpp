// A full disk: corvane-host records the live simulated boards into a small
// disk of its own, made two ways:
//
// - tmpfs: a tmpfs mounted in a private mount namespace with unshare -m, so
//   nothing outside the test sees it (needs root, as the CI runs);
// - seam: a plain folder under a preloaded library (small_disk_preload.cpp)
//   whose write() fails with ENOSPC once the folder holds its size, for
//   where mounting is not permitted. It runs everywhere, so that the seam
//   is known to match the real disk.
//
// - With --keep-free-mb the oldest closed segments are deleted, oldest
//   first, as the disk fills: the run goes on to its end and ends 0.
// - Without it the disk fills: the run says so once, in words, goes on
//   (module, event log where it can, status line), resumes recording by
//   itself once space is freed (the test deletes a filler file), and ends
//   with the status of incomplete output (5), not that of a failed check.
//
// In both, afterwards: every segment the folder holds is listed in the
// index, decodes, and holds the frames the index gives; the summary counts
// no frame that did not reach a file; no file is empty or left half-made;
// the event log holds whole lines.
#include "host_process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <ctime>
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

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::int64_t ParseUtcMs(const std::string& text) {
    std::tm parts{};
    int millis = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d.%3d", &parts.tm_year, &parts.tm_mon,
                    &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &millis) != 7) {
        return -1;
    }
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    return static_cast<std::int64_t>(timegm(&parts)) * 1000 + millis;
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

struct IndexLine {
    std::string Channel;
    std::int64_t StartMs = 0;
    long Frames = 0;
    std::string File;
};

struct DiskRun {
    bool Mounted = false;
    int ExitCode = -1;
    std::string Out;
    fs::path Folder;  // the output folder, copied out of the tmpfs
    std::vector<IndexLine> Index;
};

// Runs the host in a private mount namespace on a tmpfs of sizeKb with a
// filler file of fillerKb. With free, the script waits for the host to
// report the full disk, deletes the filler, waits for the resumption and
// ends the run with SIGTERM two seconds later; without, the run lasts
// seconds.
enum class Disk { Tmpfs, Seam };

DiskRun RunOnSmallDisk(const fs::path& dir, Disk disk, const std::vector<std::string>& hostArgs,
                       int sizeKb, int fillerKb, bool free, int seconds) {
    const fs::path mnt = dir / "mnt";
    fs::create_directories(mnt);
    std::string args;
    for (const std::string& a : hostArgs) args += " '" + a + "'";
    const std::string wait = R"(
wait_for() { i=0; while ! grep -q "$1" "$LOGS/host.out"; do
  i=$((i+1)); [ $i -gt 400 ] && return 1; sleep 0.1; done; }
)";
    std::string script = "set -u\n" + wait;
    std::string host = "\"$HOST\"";
    if (disk == Disk::Tmpfs) {
        script += "mount -t tmpfs -o size=" + std::to_string(sizeKb) +
                  "k corvane-test \"$MNT\" || exit 97\n";
    } else {
        host = "LD_PRELOAD=\"$SMALL_DISK\" CORVANE_SMALL_DISK_DIR=\"$MNT\" CORVANE_SMALL_DISK_KB=" +
               std::to_string(sizeKb) +
               " ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:verify_asan_link_order=0\" " + host;
    }
    if (fillerKb > 0) {
        script += "head -c " + std::to_string(fillerKb * 1024) + " /dev/zero > \"$MNT/filler\"\n";
    }
    script += host + " --seconds " + std::to_string(seconds) +
              " --segment-seconds 2 --kick-ms 250 --no-snapshots --out \"$MNT/out\"" + args +
              " > \"$LOGS/host.out\" 2> \"$LOGS/host.err\" &\npid=$!\n";
    if (free) {
        script += R"(
wait_for "is full" || echo "script: no full disk reported" >> "$LOGS/host.err"
sleep 1
rm -f "$MNT/filler"
wait_for "recording resumes" || echo "script: no resumption reported" >> "$LOGS/host.err"
sleep 2
kill -TERM $pid
)";
    }
    script += R"(
wait $pid
echo $? > "$LOGS/exit"
cp -a "$MNT/out" "$LOGS/out"
)";
    std::ofstream(dir / "disk.sh") << script;
    std::vector<std::string> command{"MNT=" + fs::canonical(mnt).string(), "LOGS=" + dir.string(),
                                     "HOST=" + BinDir() + "/corvane-host",
                                     "SMALL_DISK=" + BinDir() + "/corvane_small_disk.so"};
    if (disk == Disk::Tmpfs) {
        command.insert(command.end(), {"unshare", "-m", "--propagation", "private"});
    }
    command.insert(command.end(), {"sh", (dir / "disk.sh").string()});
    const HostRun run = RunProgram("env", command, (dir / "unshare").string(), 90'000);
    DiskRun d;
    d.Mounted = run.ExitCode != 97 && fs::exists(dir / "exit");
    if (!d.Mounted) return d;
    d.ExitCode = std::stoi(ReadText(dir / "exit"));
    d.Out = ReadText(dir / "host.out") + ReadText(dir / "host.err");
    d.Folder = dir / "out";
    for (const auto& e : fs::directory_iterator(d.Folder)) {
        if (e.path().filename().string().rfind("index-", 0) != 0) continue;
        std::istringstream in(ReadText(e.path()));
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            IndexLine l;
            std::string start, end, bytes;
            fields >> l.Channel >> start >> end >> l.Frames >> bytes >> l.File;
            l.StartMs = ParseUtcMs(start);
            d.Index.push_back(l);
        }
    }
    return d;
}

// What holds after either run.
void ExpectSoundOutput(const DiskRun& d, const fs::path& dir) {
    std::map<std::string, long> indexed;  // file -> frames
    std::map<std::string, long> perChannel;
    for (const IndexLine& l : d.Index) {
        indexed[l.File] = l.Frames;
        perChannel[l.Channel] += l.Frames;
    }
    for (const auto& e : fs::directory_iterator(d.Folder)) {
        const std::string name = e.path().filename().string();
        SCOPED_TRACE(name);
        EXPECT_GT(fs::file_size(e.path()), 0u) << "no empty file is left behind";
        EXPECT_EQ(name.find(".part"), std::string::npos) << "no half-made file is left behind";
        const std::string ext = e.path().extension().string();
        if (ext != ".mkv" && ext != ".mka") continue;
        ASSERT_EQ(indexed.count(name), 1u) << "every segment is in the index";
        const HostRun probe =
            RunProgram("ffprobe",
                       {"-v", "error", "-count_frames", "-show_entries", "stream=nb_read_frames",
                        "-of", "csv=p=0", e.path().string()},
                       (dir / "probe").string());
        EXPECT_EQ(probe.Err, "");
        EXPECT_EQ(std::atol(probe.Out.c_str()), indexed[name]);
    }
    // The summary's frames are those that reached a file (the index holds
    // the segments retention deleted too).
    const std::regex row(R"re(corvane-host:   device (\d+) (video|audio) (\d+) +\w+ +(\d+) )re");
    long rows = 0;
    for (auto it = std::sregex_iterator(d.Out.begin(), d.Out.end(), row);
         it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        const std::string channel =
            "device" + std::string(m[1]) + "-" + std::string(m[2]) + std::string(m[3]);
        EXPECT_EQ(std::stol(m[4]), perChannel[channel]) << channel;
        ++rows;
    }
    EXPECT_EQ(rows, 12) << d.Out;
    const std::string log = ReadText(d.Folder / "events.log");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), '\n');
    // Each line starts with its time and a tag (no regex over the lines: a
    // module description makes a line of many kilobytes).
    std::istringstream in(log);
    for (std::string l; std::getline(in, l);) {
        const bool timed = l.size() > 26 && ParseUtcMs(l.substr(0, 24)) > 0 && l[23] == 'Z' &&
                           l[24] == ' ' && l.find(' ', 25) != std::string::npos;
        EXPECT_TRUE(timed) << "a whole line: " << l.substr(0, 200);
    }
}

class RecordingDisk : public ::testing::TestWithParam<Disk> {
protected:
    void SetUp() override {
        std::string pattern = (fs::current_path() / "recording-disk-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        Dir = pattern;
    }
    void TearDown() override {
        if (!Dir.empty() && !HasFailure()) {
            std::error_code ignored;
            fs::remove_all(Dir, ignored);
        }
    }
    // The run on this parameter's disk; for the tmpfs, a skip that says why
    // when mounting is not permitted here (the seam's run covers it then).
    DiskRun Run(const std::vector<std::string>& args, int sizeKb, int fillerKb, bool free,
                int seconds) {
        DiskRun d = RunOnSmallDisk(Dir, GetParam(), args, sizeKb, fillerKb, free, seconds);
        if (!d.Mounted && GetParam() == Disk::Tmpfs) {
            Skipped = true;
        }
        return d;
    }
    fs::path Dir;
    bool Skipped = false;
};

TEST_P(RecordingDisk, RetentionDeletesTheOldestSegmentsAndTheRunGoesOn) {
    // 5 MiB, 2 MiB kept free, 16 s of 12 cameras (about 8 MiB).
    const DiskRun d = Run({"--keep-free-mb", "2"}, 5 * 1024, 0, false, 16);
    if (Skipped) {
        GTEST_SKIP() << "cannot mount a tmpfs in a private mount namespace here (needs root): "
                        "this run is made on the preloaded small disk instead (Seam)";
    }
    ASSERT_TRUE(d.Mounted);
    EXPECT_EQ(d.ExitCode, 0) << d.Out;
    EXPECT_EQ(Count(d.Out, "is full"), 0u) << d.Out;
    EXPECT_NE(d.Out.find("retention: deleted"), std::string::npos) << d.Out;
    // Deleted segments are older than every segment kept.
    std::int64_t newestDeleted = 0;
    std::int64_t oldestKept = INT64_MAX;
    std::size_t deleted = 0;
    for (const IndexLine& l : d.Index) {
        if (fs::exists(d.Folder / l.File)) {
            oldestKept = std::min(oldestKept, l.StartMs);
        } else {
            newestDeleted = std::max(newestDeleted, l.StartMs);
            ++deleted;
        }
    }
    EXPECT_GT(deleted, 0u);
    EXPECT_LE(newestDeleted, oldestKept);
    ExpectSoundOutput(d, Dir);
}

TEST_P(RecordingDisk, AFullDiskIsReportedOnceAndRecordingResumesWhenSpaceReturns) {
    // 6 MiB with 0.7 MiB left free by a filler the script deletes once the
    // host reported the full disk.
    const DiskRun d = Run({}, 6 * 1024, 6 * 1024 - 700, true, 60);
    if (Skipped) {
        GTEST_SKIP() << "cannot mount a tmpfs in a private mount namespace here (needs root): "
                        "this run is made on the preloaded small disk instead (Seam)";
    }
    ASSERT_TRUE(d.Mounted);
    EXPECT_EQ(d.ExitCode, 5) << d.Out;
    EXPECT_EQ(Count(d.Out, "CHECK FAILED"), 0u) << d.Out;
    EXPECT_EQ(Count(d.Out, "is full (no space left on device)"), 1u) << d.Out;
    EXPECT_EQ(Count(d.Out, "recording resumes"), 1u) << d.Out;
    EXPECT_NE(d.Out.find("output incomplete"), std::string::npos) << d.Out;
    EXPECT_NE(d.Out.find("frame(s) not written"), std::string::npos) << d.Out;
    EXPECT_NE(d.Out.find("check failures: 0"), std::string::npos) << d.Out;
    // The resumption is in the event log (there was space for it), and
    // every camera recorded again after it.
    const std::string log = ReadText(d.Folder / "events.log");
    const auto at = log.find(" recording space on ");
    ASSERT_NE(at, std::string::npos) << log;
    const std::int64_t resumedMs = ParseUtcMs(log.substr(log.rfind('\n', at) + 1, 24));
    std::map<std::string, bool> again;
    for (const IndexLine& l : d.Index) {
        if (l.StartMs >= resumedMs - 100 && l.Channel.find("video") != std::string::npos) {
            again[l.Channel] = true;
        }
    }
    EXPECT_EQ(again.size(), 12u);
    ExpectSoundOutput(d, Dir);
}

INSTANTIATE_TEST_SUITE_P(Disks, RecordingDisk, ::testing::Values(Disk::Tmpfs, Disk::Seam),
                         [](const auto& p) {
                             return std::string(p.param == Disk::Tmpfs ? "Tmpfs" : "Seam");
                         });

}  // namespace
}  // namespace corvane::host::test
