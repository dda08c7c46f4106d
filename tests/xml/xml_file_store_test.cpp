// Tests of XmlFileStore load and save: the ".pending" side file, the error
// texts, and that no way out of a load or save keeps the file name.
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nested_text.h"
#include "scratch_dir.h"
#include "store_test_docs.h"
#include "xml/file_name_registry.h"
#include "xml/xml_file_store.h"
#include "xml/xml_print.h"

namespace fs = std::filesystem;

namespace {

std::string SystemText(const char* what, int code) {
    return what + std::to_string(code) + " - " + std::strerror(code);
}

const std::string OldText = PrintXmlForFile(MakeStoreDocument(1, 3));
const std::string NewText = PrintXmlForFile(MakeStoreDocument(2, 5));

class StoreTest : public testing::Test {
protected:
    void SetUp() override {
        Dir = MakeScratchDir();
        Path = (Dir / "CorvanePI.xml").string();
        Pending = Path + ".pending";
    }

    // Every load and save must have let go of the name when it returns.
    void TearDown() override { EXPECT_FALSE(IsFileNameHeldForTest(Path)); }

    fs::path Dir;
    std::string Path;
    std::string Pending;
};

// ---- Load ----

struct LoadCase {
    const char* Name;
    std::optional<std::string> File;
    std::optional<std::string> PendingFile;
    bool Loads;
    std::string Loaded;  // file print of the document after a load that succeeds
    bool PendingStays;
    std::optional<std::string> FileAfter;
    int ErrorId;  // after a load that fails
};

void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.Name; }

const std::vector<LoadCase> LoadCases = {
    {"PendingThatParsesIsTakenAndRenamed", OldText, NewText, true, NewText, false, NewText, 0},
    {"PendingAloneIsTaken", std::nullopt, NewText, true, NewText, false, NewText, 0},
    {"PendingCutShortLeavesFileLoaded", OldText, NewText.substr(0, NewText.size() / 2), true,
     OldText, true, OldText, 0},
    {"PendingOfDeclarationOnlyLeavesFileLoaded", OldText, "<?xml ?>\n", true, OldText, true,
     OldText, 0},
    {"PendingCutInDeclarationLeavesFileLoaded", OldText, "<?xml ", true, OldText, true, OldText, 0},
    {"EmptyPendingLeavesFileLoaded", OldText, "", true, OldText, true, OldText, 0},
    {"PendingTooDeepLeavesFileLoaded", OldText, Nest(101), true, OldText, true, OldText, 0},
    {"FileAlone", OldText, std::nullopt, true, OldText, false, OldText, 0},
    {"NeitherFileFails", std::nullopt, std::nullopt, false, "", false, std::nullopt,
     TiXmlBase::TIXML_ERROR_OPENING_FILE},
    {"FileCutShortFails", OldText.substr(0, 30), std::nullopt, false, "", false,
     OldText.substr(0, 30), TiXmlBase::TIXML_ERROR_READING_ATTRIBUTES},
    {"FileTooDeepFails", Nest(101), std::nullopt, false, "", false, Nest(101), ParseDepthErrorId},
};

class StoreLoad : public StoreTest, public testing::WithParamInterface<LoadCase> {};

TEST_P(StoreLoad, TakesTheRightFile) {
    const LoadCase& c = GetParam();
    if (c.File) WriteWholeFile(Path, *c.File);
    if (c.PendingFile) WriteWholeFile(Pending, *c.PendingFile);

    XmlDocument document;
    document.Parse("<Stale/>");
    ASSERT_FALSE(document.Error()) << document.ErrorDesc();
    ASSERT_EQ(XmlFileStore::Load(document, Path), c.Loads) << document.ErrorDesc();

    if (c.Loads) {
        EXPECT_EQ(PrintXmlForFile(document), c.Loaded);
        EXPECT_FALSE(document.Error());
    } else {
        EXPECT_EQ(document.FirstChild(), nullptr) << "nodes left behind by a failed load";
        EXPECT_EQ(document.ErrorId(), c.ErrorId) << document.ErrorDesc();
    }
    EXPECT_EQ(fs::exists(Pending), c.PendingStays);
    if (c.PendingStays) {
        EXPECT_EQ(ReadWholeFile(Pending), *c.PendingFile) << "pending file changed";
    }
    EXPECT_EQ(fs::exists(Path), c.FileAfter.has_value());
    if (c.FileAfter) {
        EXPECT_EQ(ReadWholeFile(Path), *c.FileAfter);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StoreLoad, testing::ValuesIn(LoadCases),
                         [](const auto& param) { return std::string(param.param.Name); });

// ---- Save ----

TEST_F(StoreTest, SaveWritesTheIndentedPrintAndLeavesNoPendingFile) {
    XmlDocument document;
    document.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    auto* root = new TiXmlElement("Qvor");
    root->LinkEndChild(new TiXmlElement("Child"));
    document.LinkEndChild(root);

    ASSERT_TRUE(XmlFileStore::Save(document, Path)) << document.ErrorDesc();
    EXPECT_EQ(ReadWholeFile(Path),
              "<?xml version=\"1.0\" ?>\n"
              "<Qvor>\n"
              "    <Child />\n"
              "</Qvor>\n");
    EXPECT_FALSE(fs::exists(Pending));
    EXPECT_EQ(document.ErrorId(), 0);
}

TEST_F(StoreTest, SaveReplacesTheFileAndLoadGivesItBack) {
    WriteWholeFile(Path, OldText);
    XmlDocument saved = MakeStoreDocument(7, 40);
    ASSERT_TRUE(XmlFileStore::Save(saved, Path)) << saved.ErrorDesc();
    EXPECT_EQ(ReadWholeFile(Path), PrintXmlForFile(saved));

    XmlDocument loaded;
    ASSERT_TRUE(XmlFileStore::Load(loaded, Path)) << loaded.ErrorDesc();
    EXPECT_EQ(PrintXmlForFile(loaded), PrintXmlForFile(saved));
}

// A save whose pending file cannot be made or written fails with code 2 and
// a description of what failed, removes the pending file it made, and
// leaves the file as it was. Running as root, a directory's mode does not
// stop a create; these setups do.
struct SaveFailureCase {
    const char* Name;
    // Prepares the scratch folder; returns the path to save to.
    std::function<std::string(const fs::path& dir)> Prepare;
    int Children;  // size of the document saved
    std::string Description;
};

void PrintTo(const SaveFailureCase& c, std::ostream* out) { *out << c.Name; }

std::string WithOldFile(const fs::path& path) {
    WriteWholeFile(path, OldText);
    return path.string();
}

const std::vector<SaveFailureCase> SaveFailureCases = {
    {"DirectoryMissing",
     [](const fs::path& dir) { return (dir / "missing" / "CorvanePI.xml").string(); }, 3,
     SystemText("create error ", ENOENT)},
    {"PathThroughAFile",
     [](const fs::path& dir) {
         WriteWholeFile(dir / "plain", "x");
         return (dir / "plain" / "CorvanePI.xml").string();
     },
     3, SystemText("create error ", ENOTDIR)},
    {"PendingNameTakenByADirectory",
     [](const fs::path& dir) {
         fs::create_directory(dir / "CorvanePI.xml.pending");
         return WithOldFile(dir / "CorvanePI.xml");
     },
     3, SystemText("create error ", EISDIR)},
    // The disk fills up: a small text fails when it is flushed, a large one
    // in the write itself.
    {"DiskFullAtFlush",
     [](const fs::path& dir) {
         fs::create_symlink("/dev/full", dir / "CorvanePI.xml.pending");
         return WithOldFile(dir / "CorvanePI.xml");
     },
     3, SystemText("write error ", ENOSPC)},
    {"DiskFullAtWrite",
     [](const fs::path& dir) {
         fs::create_symlink("/dev/full", dir / "CorvanePI.xml.pending");
         return WithOldFile(dir / "CorvanePI.xml");
     },
     3000, SystemText("write error ", ENOSPC)},
};

class StoreSaveFailure : public StoreTest, public testing::WithParamInterface<SaveFailureCase> {};

TEST_P(StoreSaveFailure, FailsWithCode2AndLeavesTheFileUntouched) {
    const SaveFailureCase& c = GetParam();
    const std::string path = c.Prepare(Dir);
    const std::string pending = path + ".pending";
    const bool hadFile = fs::exists(path);
    const bool pendingWasDirectory = fs::is_directory(pending);

    XmlDocument document = MakeStoreDocument(9, c.Children);
    EXPECT_FALSE(XmlFileStore::Save(document, path));
    EXPECT_EQ(document.ErrorId(), 2);
    EXPECT_EQ(std::string(document.ErrorDesc()), c.Description);
    EXPECT_FALSE(document.Error()) << "a save does not raise the error flag";

    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(pending))) << "pending file left";
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(pending))) << "pending file left";
    EXPECT_EQ(fs::is_directory(pending), pendingWasDirectory);
    if (hadFile) {
        EXPECT_EQ(ReadWholeFile(path), OldText);
    }

    // The failed save let go of the name: the next load of the path runs.
    ASSERT_FALSE(IsFileNameHeldForTest(path));
    XmlDocument loaded;
    EXPECT_EQ(XmlFileStore::Load(loaded, path), hadFile);
    EXPECT_FALSE(IsFileNameHeldForTest(path));
}

INSTANTIATE_TEST_SUITE_P(Cases, StoreSaveFailure, testing::ValuesIn(SaveFailureCases),
                         [](const auto& param) { return std::string(param.param.Name); });

// A rename that fails keeps the complete pending file, and the next load
// takes it.
TEST_F(StoreTest, RenameFailureKeepsPendingFileForTheNextLoad) {
    fs::create_directory(Path);  // a file cannot be renamed over a directory
    WriteWholeFile(fs::path(Path) / "inside", "x");
    XmlDocument document = MakeStoreDocument(3, 10);
    EXPECT_FALSE(XmlFileStore::Save(document, Path));
    EXPECT_EQ(document.ErrorId(), 2);
    EXPECT_EQ(std::string(document.ErrorDesc()),
              SystemText("Failed to rename .xml.pending to .xml file ", EISDIR));
    EXPECT_FALSE(document.Error());
    ASSERT_FALSE(IsFileNameHeldForTest(Path));
    EXPECT_EQ(ReadWholeFile(Pending), PrintXmlForFile(document));

    fs::remove_all(Path);
    XmlDocument loaded;
    ASSERT_TRUE(XmlFileStore::Load(loaded, Path)) << loaded.ErrorDesc();
    EXPECT_EQ(PrintXmlForFile(loaded), PrintXmlForFile(document));
    EXPECT_EQ(ReadWholeFile(Path), PrintXmlForFile(document));
    EXPECT_FALSE(fs::exists(Pending));
}

// A save that cannot even create its pending file does not delete a
// pending file that stands there from an earlier save: that one holds the
// newest complete content.
TEST_F(StoreTest, CreateFailureKeepsAnEarlierPendingFile) {
    fs::create_directory(Path);
    XmlDocument earlier = MakeStoreDocument(4, 10);
    ASSERT_FALSE(XmlFileStore::Save(earlier, Path));  // rename fails, pending stays
    ASSERT_EQ(ReadWholeFile(Pending), PrintXmlForFile(earlier));

    // Use up the descriptors so that the next create fails.
    std::vector<int> taken;
    for (int fd = ::dup(0); fd >= 0; fd = ::dup(0)) taken.push_back(fd);
    const int dupErrno = errno;
    XmlDocument later = MakeStoreDocument(5, 10);
    const bool saved = XmlFileStore::Save(later, Path);
    for (int fd : taken) ::close(fd);

    ASSERT_EQ(dupErrno, EMFILE);
    EXPECT_FALSE(saved);
    EXPECT_EQ(std::string(later.ErrorDesc()), SystemText("create error ", EMFILE));
    EXPECT_EQ(ReadWholeFile(Pending), PrintXmlForFile(earlier));
}

// A save keeps an earlier parse error of the document as it was, and sets
// only the code and text on failure.
TEST_F(StoreTest, SaveLeavesTheErrorFlagAsItWas) {
    XmlDocument document = MakeStoreDocument(6, 2);
    document.TiXmlDocument::SetError(TiXmlBase::TIXML_ERROR_PARSING_ELEMENT, nullptr, nullptr,
                                     TIXML_ENCODING_UNKNOWN);
    ASSERT_TRUE(XmlFileStore::Save(document, Path));
    EXPECT_TRUE(document.Error());
    EXPECT_EQ(document.ErrorId(), TiXmlBase::TIXML_ERROR_PARSING_ELEMENT);

    EXPECT_FALSE(XmlFileStore::Save(document, (Dir / "missing" / "x.xml").string()));
    EXPECT_TRUE(document.Error());
    EXPECT_EQ(document.ErrorId(), 2);
}

}  // namespace
