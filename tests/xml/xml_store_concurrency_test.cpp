// Concurrent saves and loads of one path through XmlFileStore.
#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "scratch_dir.h"
#include "store_test_docs.h"
#include "xml/file_name_registry.h"
#include "xml/xml_file_store.h"
#include "xml/xml_print.h"

namespace fs = std::filesystem;

namespace {

// Two threads save their own documents to one path at once while a third
// reads the file directly and loads it. Saves take turns, so every save
// succeeds, every read finds one complete document, and no pending file is
// left at the end.
TEST(StoreConcurrency, TwoThreadsSavingOnePathTakeTurns) {
    const fs::path dir = MakeScratchDir();
    const std::string path = (dir / "CorvanePI.xml").string();
    constexpr int SavesPerThread = 40;

    // Thread t saves documents t * 100 + i, of sizes that differ, so that
    // two saves mixed in one pending file would show.
    std::vector<std::vector<XmlDocument>> documents(2);
    std::set<std::string> texts;
    for (int t = 0; t < 2; ++t) {
        for (int i = 0; i < SavesPerThread; ++i) {
            documents[t].push_back(MakeStoreDocument(t * 100 + i, 50 + 37 * ((i + t) % 8)));
            texts.insert(PrintXmlForFile(documents[t].back()));
        }
    }
    XmlDocument first = MakeStoreDocument(999, 10);
    texts.insert(PrintXmlForFile(first));
    ASSERT_TRUE(XmlFileStore::Save(first, path));

    std::atomic<int> failedSaves{0};
    std::atomic<int> saversDone{0};
    std::vector<std::thread> savers;
    for (int t = 0; t < 2; ++t) {
        savers.emplace_back([&, t] {
            for (XmlDocument& document : documents[t])
                if (!XmlFileStore::Save(document, path)) failedSaves.fetch_add(1);
            saversDone.fetch_add(1);
        });
    }

    int reads = 0;
    int tornReads = 0;
    int badLoads = 0;
    while (saversDone.load() < 2) {
        if (texts.count(ReadWholeFile(path)) == 0) ++tornReads;
        XmlDocument loaded;
        if (!XmlFileStore::Load(loaded, path) || texts.count(PrintXmlForFile(loaded)) == 0)
            ++badLoads;
        ++reads;
    }
    for (std::thread& saver : savers) saver.join();

    EXPECT_EQ(failedSaves, 0);
    EXPECT_EQ(tornReads, 0) << "of " << reads << " reads";
    EXPECT_EQ(badLoads, 0) << "of " << reads << " loads";
    EXPECT_FALSE(fs::exists(path + XmlFileStore::PendingSuffix));
    EXPECT_FALSE(IsFileNameHeldForTest(path));
    const std::string last = ReadWholeFile(path);
    EXPECT_TRUE(last == PrintXmlForFile(documents[0].back()) ||
                last == PrintXmlForFile(documents[1].back()));
}

// Saves of different paths do not wait for each other: a save of one path
// completes while another path is held.
TEST(StoreConcurrency, DifferentPathsDoNotWait) {
    const fs::path dir = MakeScratchDir();
    const std::string held = (dir / "held.xml").string();
    FileNameHold hold(held);
    XmlDocument document = MakeStoreDocument(1, 2);
    EXPECT_TRUE(XmlFileStore::Save(document, (dir / "other.xml").string()));
    XmlDocument loaded;
    EXPECT_TRUE(XmlFileStore::Load(loaded, (dir / "other.xml").string()));
}

}  // namespace
