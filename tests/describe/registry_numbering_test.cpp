// AssignDeviceNumbers and PublishModuleDescription over boards stored in
// BoardList: numbering of new boards, stored devices in the description,
// the library version.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "describe_fixture.h"
#include "module/board_access.h"
#include "module/registry.h"
#include "scratch_cwd.h"
#include "strict_xml.h"

namespace corvane_test {
namespace {

using Numbers = std::vector<std::uint32_t>;

// Fills the board list and the stored device list directly, then reads back the numbers, the slots
// still in use and the posted description. The tests can so set up any mix of numbered boards,
// unnumbered boards and stored devices without simulated hardware behind them.
class RegistryNumberingTest : public DescribeTest {
protected:
    void SetUp() override {
        // The base fixture goes first, as Start relies on it. The simulation starts without
        // boards, and the stored device list gets its slots here because StoreDevice writes into
        // them.
        DescribeTest::SetUp();
        Start("");
        ResizeDeviceConfigList(DeviceConfigSlots);
    }

    // Bare boards (no SDK behind them) with these numbers in slots 0, 1, ...
    void Boards(const Numbers& numbers) {
        // The list is sized before the loop so that each index has a slot. The index is narrowed
        // to eight bits for the board, which allows at most 256 boards, indexes 0 to 255.
        ResizeBoardList(static_cast<int>(numbers.size()));
        for (size_t i = 0; i < numbers.size(); ++i) {
            auto board =
                std::make_unique<CCorvaneBoard>(BareBoardForTests{}, static_cast<std::uint8_t>(i),
                                                "SER-" + std::to_string(i));
            // 0 stands for a board that has no number yet.
            board->DeviceNumber = numbers[i];
            ASSERT_TRUE(StoreBoard(static_cast<std::uint32_t>(i), std::move(board)));
        }
    }
    // A device is kept in the slot one below its number, so device 7 goes to slot 6. The text in
    // extra lands inside the start tag and must begin with a space.
    void StoreDevice(int number, const std::string& extra = "") {
        TiXmlDocument doc;
        doc.Parse(("<Device Number=\"" + std::to_string(number) + "\" Serial=\"OLD-" +
                   std::to_string(number) + "\"" + extra + "><Video/></Device>")
                      .c_str());
        ASSERT_NE(doc.RootElement(), nullptr);
        // The document owns its root and deletes it when this function returns, so the list is
        // given a clone.
        ASSERT_TRUE(
            StoreDeviceConfig(number - 1, std::unique_ptr<TiXmlNode>(doc.RootElement()->Clone())));
    }
    Numbers BoardNumbers() {
        Numbers numbers;
        ForEachBoard([&](CCorvaneBoard& b) { numbers.push_back(b.DeviceNumber.load()); });
        return numbers;
    }
    std::vector<int> StoredSlots() {
        std::vector<int> slots;
        // Held for the whole scan, so the list cannot change between the size check and the reads.
        BoardListReadLock lock(WaitMode::UntilFree);
        for (int i = 0; i < DeviceConfigList.get_count(); ++i)
            if (DeviceConfigList[i] != nullptr) slots.push_back(i);
        return slots;
    }
    // The posted description, parsed.
    std::unique_ptr<TiXmlDocument> Posted() {
        const auto posted = recorder.OfKind(KindModuleDescription);
        EXPECT_EQ(posted.size(), 1u);
        auto doc = std::make_unique<TiXmlDocument>();
        // An empty document is returned when nothing was posted, after the failed count above.
        // Callers therefore check RootElement before they use it.
        if (posted.empty()) return doc;
        EXPECT_TRUE(IsStrictXml(posted[0].text));
        doc->Parse(posted[0].text.c_str());
        EXPECT_FALSE(doc->Error()) << doc->ErrorDesc();
        return doc;
    }
};

TEST_F(RegistryNumberingTest, UnnumberedBoardsTakeTheLowestFreeNumbers) {
    // Number 2 is taken by the board at index 1, so the boards at 0, 2 and 3 get 1, 3 and 4. A
    // number that is already set is not touched.
    Boards({0, 2, 0, 0});
    AssignDeviceNumbers();
    EXPECT_EQ(BoardNumbers(), (Numbers{1, 2, 3, 4}));
    EXPECT_TRUE(recorder.LogTexts().empty());
}

TEST_F(RegistryNumberingTest, NewBoardsTakeOverStoredDevicesLowestFirst) {
    Boards({0, 4, 0, 0});
    // Stored with the higher number first, so the result shows that the number decides and not the
    // order of storing. The boards at index 0 and 2 take 3 and 7; the one at index 3 finds no
    // stored device left and gets 1.
    StoreDevice(7);
    StoreDevice(3);
    AssignDeviceNumbers();
    // The two stored devices go first (3, then 7), then the lowest free one.
    EXPECT_EQ(BoardNumbers(), (Numbers{3, 4, 7, 1}));
    EXPECT_TRUE(StoredSlots().empty());
}

TEST_F(RegistryNumberingTest, ABoardKeepsZeroWhenEveryNumberIsTaken) {
    Numbers numbers;
    // The boards use up 1 to 255, the whole range, and the 256th board is the one without a
    // number. It must stay at 0 and not wrap round or share a number.
    for (std::uint32_t n = 1; n <= 255; ++n) numbers.push_back(n);
    numbers.push_back(0);
    Boards(numbers);
    AssignDeviceNumbers();
    EXPECT_EQ(BoardNumbers().back(), 0u);
}

TEST_F(RegistryNumberingTest, DescriptionListsStoredDevicesAfterTheBoardsAndKeepsThem) {
    ScratchWorkingDir cwd;
    // Both boards have numbers already, so neither takes over a stored device. The numbers run
    // against the index order, which tells sorting by index from sorting by number.
    Boards({2, 1});
    StoreDevice(9);
    StoreDevice(5);
    PublishModuleDescription();

    std::unique_ptr<TiXmlDocument> doc = Posted();
    const TiXmlElement* root = doc->RootElement();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->ValueStr(), "Qvor");
    EXPECT_EQ(Attr(*root, "Delta"), "0");
    EXPECT_EQ(ChildNames(*root), (std::vector<std::string>{"Watchdogs", "Devices", "Modules"}));
    // One watchdog for each of the two boards; the stored devices get none.
    EXPECT_EQ(Children(Child(*root, "Watchdogs"), "Watchdog").size(), 2u);
    std::vector<std::string> devices;
    for (const TiXmlElement* d : Children(Child(*root, "Devices")))
        devices.push_back(Attr(*d, "Number") + " " + Attr(*d, "Serial"));
    // Index order for the boards, slot order for the stored ones.
    EXPECT_EQ(devices, (std::vector<std::string>{"2 SER-0", "1 SER-1", "5 OLD-5", "9 OLD-9"}));
    // Position 3 is stored device 9. Its Video child shows that a stored element is listed with
    // its children, not just its attributes.
    EXPECT_NE(Child(Child(*root, "Devices"), "Device", 3).FirstChildElement("Video"), nullptr);
    // Devices 5 and 9 are still in slots 4 and 8, so publishing copies them and does not take them
    // out of the list.
    EXPECT_EQ(StoredSlots(), (std::vector<int>{4, 8}));

    // The file holds the same document.
    TiXmlDocument file;
    ASSERT_TRUE(file.LoadFile((cwd.path() / "CorvanePI.xml").string()));
    // The file is indented and the posted text is not. Printing both documents in stream mode,
    // without line breaks or indentation, leaves only differences in content.
    TiXmlPrinter a, b;
    a.SetStreamPrinting();
    b.SetStreamPrinting();
    file.Accept(&a);
    doc->Accept(&b);
    EXPECT_EQ(a.Str(), b.Str());
}

TEST_F(RegistryNumberingTest, LibraryVersionHasTheFullBuildNumber) {
    ScratchWorkingDir cwd;
    Boards({1});
    // The second case has a three-digit build number, which would show a last part that was cut
    // short.
    const struct {
        const char* set;
        const char* shown;
    } cases[] = {{"7.14.0.5", "7.14.0.5"}, {"8.1.2.300", "8.1.2.300"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        ASSERT_EQ(sdvr_sim_set_field(SDVR_SIM_SDK_FIELDS, "sdk_version", c.set), SDVR_ERR_NONE);
        // Posted expects exactly one description, so the one from the previous round has to go
        // first.
        recorder.Clear();
        PublishModuleDescription();
        std::unique_ptr<TiXmlDocument> doc = Posted();
        ASSERT_NE(doc->RootElement(), nullptr);
        const TiXmlElement& module = Child(Child(*doc->RootElement(), "Modules"), "Module");
        EXPECT_EQ(AttributeNames(module), (std::vector<std::string>{"Name", "ID", "Version"}));
        const TiXmlElement& library = Child(module, "Library");
        EXPECT_EQ(AttributeNames(library),
                  (std::vector<std::string>{"Name", "Filename", "Version"}));
        EXPECT_EQ(Attr(library, "Version"), c.shown);
    }
}

// A failed save does not keep the description from the core.
TEST_F(RegistryNumberingTest, FailedSaveIsLoggedAndTheDescriptionStillPosted) {
    ScratchWorkingDir cwd;
    // A directory under the name of the pending file keeps that file from being created. The entry
    // inside makes it non-empty, so a plain remove cannot clear it out of the way.
    std::filesystem::create_directory(cwd.path() / "CorvanePI.xml.pending");
    std::filesystem::create_directory(cwd.path() / "CorvanePI.xml.pending" / "x");
    Boards({1});
    PublishModuleDescription();
    EXPECT_EQ(recorder.OfKind(KindModuleDescription).size(), 1u);
    EXPECT_FALSE(std::filesystem::is_regular_file(cwd.path() / "CorvanePI.xml"));
    // A failed save is no success: it is logged, with the system's reason.
    const auto logs = recorder.Logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].level, 75);
    // The error text is built from EISDIR and strerror, not written out, because both the number
    // and the wording depend on the platform.
    EXPECT_EQ(logs[0].text, std::string("registry CorvanePI.xml not saved: create error ") +
                                std::to_string(EISDIR) + " - " + std::strerror(EISDIR));
}

}  // namespace
}  // namespace corvane_test
