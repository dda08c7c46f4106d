// Tests of the document's bounds besides the depth: attributes per element,
// and the files LoadFile and the store read and write (regular files only,
// none above MaxFileSize), so that no text or file can make a parse take
// minutes or a load wait for ever.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "scratch_dir.h"
#include "xml/parse_depth.h"
#include "xml/xml_document.h"
#include "xml/xml_file_store.h"

namespace fs = std::filesystem;

namespace {

// <e a0="" a1="" ... /> with count attributes, inside `outer` levels of <o>.
std::string ManyAttributes(std::size_t count, int outer = 0) {
    std::string text;
    for (int i = 0; i < outer; ++i) text += "<o>";
    text += "<e";
    for (std::size_t i = 0; i < count; ++i) text += " a" + std::to_string(i) + "=\"\"";
    text += " />";
    for (int i = 0; i < outer; ++i) text += "</o>";
    return text;
}

// ---- Attributes per element ----

struct AttributeCase {
    const char* Name;
    std::string Text;
    bool Refused;
};

class AttributeBound : public testing::TestWithParam<AttributeCase> {};

TEST_P(AttributeBound, RefusedBeforeTheParserOrParsedAsTinyXmlDoes) {
    const AttributeCase& c = GetParam();
    XmlDocument doc;
    doc.Parse("<kept/>");
    ASSERT_FALSE(doc.Error());
    doc.Parse(c.Text.c_str());
    if (c.Refused) {
        EXPECT_TRUE(doc.Error());
        EXPECT_EQ(doc.ErrorId(), AttributeCountErrorId);
        EXPECT_STREQ(doc.ErrorDesc(), AttributeCountErrorText);
        EXPECT_EQ(doc.Refusal(), XmlRefusal::TooManyAttributes);
        // Nothing of the text was taken in: the earlier nodes stand.
        ASSERT_NE(doc.RootElement(), nullptr);
        EXPECT_EQ(doc.RootElement()->ValueStr(), "kept");
    } else {
        TiXmlDocument plain;
        plain.Parse(c.Text.c_str());
        EXPECT_EQ(doc.Error(), plain.Error());
        EXPECT_EQ(doc.ErrorId(), plain.ErrorId());
        EXPECT_EQ(doc.Refusal(), XmlRefusal::None);
    }
}

const AttributeCase AttributeCases[] = {
    {"AtTheBound", ManyAttributes(MaxAttributesPerElement), false},
    {"OneAbove", ManyAttributes(MaxAttributesPerElement + 1), true},
    {"OneAboveNested", ManyAttributes(MaxAttributesPerElement + 1, 5), true},
    // 200,000 attributes (2 MB) kept TinyXML busy for minutes.
    {"TwoHundredThousand", ManyAttributes(200000), true},
    // The bound is per element: many elements at the bound each are fine.
    {"ManyElementsAtTheBound",
     "<r>" + ManyAttributes(MaxAttributesPerElement) + ManyAttributes(MaxAttributesPerElement) +
         "</r>",
     false},
    // Attribute-like text in a comment, CDATA or a quoted value is no
    // attribute; the walk sees it as the parser does.
    {"InsideAComment", "<r><!--" + ManyAttributes(MaxAttributesPerElement + 1) + "--></r>", false},
    {"InsideCData", "<r><![CDATA[" + ManyAttributes(MaxAttributesPerElement + 1) + "]]></r>",
     false},
    // A parse error of TinyXML's own before the crowded tag stands.
    {"ParserErrorFirst", "<r a=\"1\" a=\"2\"/>" + ManyAttributes(MaxAttributesPerElement + 1),
     false},
};

INSTANTIATE_TEST_SUITE_P(Cases, AttributeBound, testing::ValuesIn(AttributeCases),
                         [](const testing::TestParamInfo<AttributeCase>& param) {
                             return std::string(param.param.Name);
                         });

TEST(AttributeBound, WalkReportsWhicheverBoundComesFirst) {
    std::string deep;
    for (int i = 0; i < 5; ++i) deep += "<a>";
    EXPECT_EQ(CheckParseBounds((deep + ManyAttributes(2000)).c_str(), TIXML_DEFAULT_ENCODING, 3,
                               MaxAttributesPerElement),
              ParseBound::TooDeep);
    EXPECT_EQ(CheckParseBounds(("<r>" + ManyAttributes(2000) + deep + "</r>").c_str(),
                               TIXML_DEFAULT_ENCODING, 3, MaxAttributesPerElement),
              ParseBound::TooManyAttributes);
    EXPECT_EQ(CheckParseBounds(ManyAttributes(2000).c_str(), TIXML_DEFAULT_ENCODING, 100,
                               std::numeric_limits<std::size_t>::max()),
              ParseBound::Within);
}

TEST(AttributeBound, LoadFileRefusesTheFileToo) {
    const fs::path dir = MakeScratchDir();
    const fs::path path = dir / "wide.xml";
    WriteWholeFile(path, ManyAttributes(MaxAttributesPerElement + 1));
    XmlDocument doc;
    EXPECT_FALSE(doc.LoadFile(path.string()));
    EXPECT_EQ(doc.ErrorId(), AttributeCountErrorId);
    EXPECT_EQ(doc.Refusal(), XmlRefusal::TooManyAttributes);
    EXPECT_FALSE(XmlFileStore::Load(doc, path.string()));
    EXPECT_EQ(doc.RootElement(), nullptr);
}

// ---- Files that are not regular files, files too large ----

// Runs fn, which may open the FIFO at fifo. Should fn still be waiting in an
// open after a generous time, the FIFO is opened from the other side (read
// and write at once, which never waits) so that fn comes back, and the case
// fails. Returns whether fn came back by itself.
bool ReturnsWithoutAPeer(const fs::path& fifo, const std::function<void()>& fn) {
    auto done = std::async(std::launch::async, fn);
    if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready) {
        done.get();
        return true;
    }
    const int peer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    done.wait();
    if (peer >= 0) ::close(peer);
    return false;
}

class FileBound : public testing::Test {
protected:
    void SetUp() override {
        Dir = MakeScratchDir();
        Path = Dir / "CorvanePI.xml";
        Pending = fs::path(Path.string() + XmlFileStore::PendingSuffix);
    }
    fs::path Dir;
    fs::path Path;
    fs::path Pending;
};

TEST_F(FileBound, LoadFileOfAFifoIsAFileThatCannotBeOpened) {
    ASSERT_EQ(::mkfifo(Path.c_str(), 0600), 0);
    XmlDocument doc;
    bool loaded = true;
    EXPECT_TRUE(ReturnsWithoutAPeer(Path, [&] { loaded = doc.LoadFile(Path.string()); }));
    EXPECT_FALSE(loaded);
    EXPECT_EQ(doc.ErrorId(), TiXmlBase::TIXML_ERROR_OPENING_FILE);
    EXPECT_STREQ(doc.ErrorDesc(), NotRegularFileErrorText);
    EXPECT_EQ(doc.Refusal(), XmlRefusal::NotRegularFile);
}

TEST_F(FileBound, LoadFileOfADirectoryOrADeviceIsAFileThatCannotBeOpened) {
    for (const fs::path& path : {Dir, fs::path("/dev/null"), fs::path("/dev/zero")}) {
        XmlDocument doc;
        EXPECT_FALSE(doc.LoadFile(path.string())) << path;
        EXPECT_EQ(doc.ErrorId(), TiXmlBase::TIXML_ERROR_OPENING_FILE) << path;
        EXPECT_EQ(doc.Refusal(), XmlRefusal::NotRegularFile) << path;
    }
    // A missing file is no refusal: TinyXML's own error.
    XmlDocument missing;
    EXPECT_FALSE(missing.LoadFile((Dir / "none.xml").string()));
    EXPECT_EQ(missing.ErrorId(), TiXmlBase::TIXML_ERROR_OPENING_FILE);
    EXPECT_EQ(missing.Refusal(), XmlRefusal::None);
}

TEST_F(FileBound, FileAboveTheSizeBoundIsRefusedUnread) {
    // Sparse files: no disk space is used, and nothing may be read of them.
    for (std::uint64_t size : {MaxFileSize + 1, std::uint64_t{4} << 30}) {
        {
            const int fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
            ::close(fd);
        }
        XmlDocument doc;
        EXPECT_FALSE(doc.LoadFile(Path.string())) << size;
        EXPECT_EQ(doc.ErrorId(), FileSizeErrorId) << size;
        EXPECT_STREQ(doc.ErrorDesc(), FileSizeErrorText);
        EXPECT_EQ(doc.Refusal(), XmlRefusal::FileTooLarge);
        XmlDocument stored;
        EXPECT_FALSE(XmlFileStore::Load(stored, Path.string()));
        EXPECT_EQ(stored.ErrorId(), FileSizeErrorId);
    }
}

TEST_F(FileBound, StoreLoadPassesOverAFifoPendingFile) {
    WriteWholeFile(Path, "<Qvor Delta=\"0\" />\n");
    ASSERT_EQ(::mkfifo(Pending.c_str(), 0600), 0);
    XmlDocument doc;
    bool loaded = false;
    EXPECT_TRUE(
        ReturnsWithoutAPeer(Pending, [&] { loaded = XmlFileStore::Load(doc, Path.string()); }));
    EXPECT_TRUE(loaded);
    ASSERT_NE(doc.RootElement(), nullptr);
    EXPECT_EQ(doc.RootElement()->ValueStr(), "Qvor");
}

TEST_F(FileBound, StoreSaveOverAFifoPendingNameFailsWithoutWaiting) {
    WriteWholeFile(Path, "<Qvor Delta=\"0\" />\n");
    ASSERT_EQ(::mkfifo(Pending.c_str(), 0600), 0);
    XmlDocument doc;
    doc.Parse("<Qvor Delta=\"1\" />");
    bool saved = true;
    EXPECT_TRUE(
        ReturnsWithoutAPeer(Pending, [&] { saved = XmlFileStore::Save(doc, Path.string()); }));
    EXPECT_FALSE(saved);
    EXPECT_EQ(doc.ErrorId(), TiXmlBase::TIXML_ERROR_OPENING_FILE);
    EXPECT_EQ(std::string(doc.ErrorDesc()).rfind("create error ", 0), 0u) << doc.ErrorDesc();
    // Neither the FIFO nor the file was touched.
    struct stat status {};
    ASSERT_EQ(::stat(Pending.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    EXPECT_EQ(ReadWholeFile(Path), "<Qvor Delta=\"0\" />\n");
}

TEST_F(FileBound, StoreSaveOverAFifoWithAReaderWritesNothingToIt) {
    WriteWholeFile(Path, "<Qvor Delta=\"0\" />\n");
    ASSERT_EQ(::mkfifo(Pending.c_str(), 0600), 0);
    const int reader = ::open(Pending.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    XmlDocument doc;
    doc.Parse("<Qvor Delta=\"1\" />");
    EXPECT_FALSE(XmlFileStore::Save(doc, Path.string()));
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0);
    ::close(reader);
    struct stat status {};
    ASSERT_EQ(::stat(Path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(ReadWholeFile(Path), "<Qvor Delta=\"0\" />\n");
}

}  // namespace
