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

// A child process saves documents of sizes from about a hundred bytes to a
// few hundred kilobytes to one path, round and round, and is killed with
// SIGKILL after a random delay; after every kill a load must give one of
// the saved documents, whole, and leave it as the file. The kill lands
// before, inside and after writes, syncs and renames, so the pending file
// is seen missing, partial and complete.
TEST(StoreCrashSafety, KilledSaverNeverLeavesATornFile) {
    const fs::path dir = MakeScratchDir();
    const std::string path = (dir / "CorvanePI.xml").string();
    const std::string pending = path + XmlFileStore::PendingSuffix;

    std::vector<XmlDocument> documents;
    std::set<std::string> texts;
    const int sizes[] = {1, 30, 300, 1500, 4000, 6000};
    for (int i = 0; i < 6; ++i) {
        documents.push_back(MakeStoreDocument(i, sizes[i]));
        texts.insert(PrintXmlForFile(documents.back()));
    }
    ASSERT_TRUE(XmlFileStore::Save(documents[0], path));

    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> delayMicroseconds(0, 4000);
    int sawPartialPending = 0;
    int sawCompletePending = 0;
    constexpr int Kills = 300;
    for (int round = 0; round < Kills; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (std::size_t k = static_cast<std::size_t>(round);; ++k)
                XmlFileStore::Save(documents[k % documents.size()], path);
        }
        ::usleep(static_cast<useconds_t>(delayMicroseconds(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        if (fs::exists(pending)) {
            if (texts.count(ReadWholeFile(pending)) != 0)
                ++sawCompletePending;
            else
                ++sawPartialPending;
        }

        XmlDocument loaded;
        ASSERT_TRUE(XmlFileStore::Load(loaded, path)) << "round " << round << ": "
                                                       << loaded.ErrorDesc();
        const std::string text = PrintXmlForFile(loaded);
        ASSERT_EQ(texts.count(text), 1U) << "round " << round << ": torn document loaded";
        ASSERT_EQ(ReadWholeFile(path), text) << "round " << round;
    }
    RecordProperty("PartialPendingSeen", sawPartialPending);
    RecordProperty("CompletePendingSeen", sawCompletePending);
}

}  // namespace
