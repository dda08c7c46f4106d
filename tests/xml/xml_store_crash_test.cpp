// Crash safety of XmlFileStore::Save: a process killed at any moment of a
// save leaves a file that loads as one complete saved document.
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scratch_dir.h"
#include "store_test_docs.h"
#include "xml/xml_file_store.h"
#include "xml/xml_print.h"

namespace fs = std::filesystem;

namespace {

// Kills per run. Under the sanitizers each fork costs tens of
// milliseconds, so those runs kill fewer times; the plain build carries the
// breadth.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int Kills = 100;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr int Kills = 100;
#else
constexpr int Kills = 300;
#endif
#else
constexpr int Kills = 300;
#endif

// A child process writes documents of sizes from about a hundred bytes to
// about 180 kilobytes to one path, round and round, and is killed with
// SIGKILL after a random delay; after every kill a load must give one of
// the saved documents, whole, and leave it as the file. The kills land
// before, inside and after writes, syncs and renames, so the pending file
// is found missing, partial and complete.
TEST(StoreCrashSafety, KilledSaverNeverLeavesATornFile) {
    const fs::path dir = MakeScratchDir();
    const std::string path = (dir / "CorvanePI.xml").string();
    const std::string pending = path + XmlFileStore::PendingSuffix;

    std::vector<XmlDocument> documents = MakeCrashTestDocuments();
    std::set<std::string> texts;
    for (const XmlDocument& document : documents) texts.insert(PrintXmlForFile(document));
    ASSERT_TRUE(XmlFileStore::Save(documents[0], path));

    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> delayMicroseconds(0, 4000);
    int partialPending = 0;
    int completePending = 0;
    for (int round = 0; round < Kills; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child saves until it is killed; it never returns into
            // the test.
            for (std::size_t k = static_cast<std::size_t>(round);; ++k)
                XmlFileStore::Save(documents[k % documents.size()], path);
        }
        ::usleep(static_cast<useconds_t>(delayMicroseconds(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child ended early";

        if (fs::exists(pending)) {
            if (texts.count(ReadWholeFile(pending)) != 0)
                ++completePending;
            else
                ++partialPending;
        }

        XmlDocument loaded;
        ASSERT_TRUE(XmlFileStore::Load(loaded, path))
            << "round " << round << ": " << loaded.ErrorDesc();
        const std::string text = PrintXmlForFile(loaded);
        ASSERT_EQ(texts.count(text), 1U) << "round " << round << ": torn document loaded";
        ASSERT_EQ(ReadWholeFile(path), text) << "round " << round;
    }
    RecordProperty("PartialPendingSeen", partialPending);
    RecordProperty("CompletePendingSeen", completePending);
}

}  // namespace
