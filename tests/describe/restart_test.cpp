// The device registry across restarts: successive Open/Close cycles over
// one working folder, with boards added, removed and swapped in between.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>
#include <vector>

#include "restart_fixture.h"

namespace corvane_test {
namespace {

using Devices = std::vector<std::string>;

// The scratch folder starts without a registry, so numbers are handed out from 1 in board index
// order. An empty level 50 log means no stored device was missed.
TEST_F(RestartTest, FirstStartNumbersBoardsInIndexOrderAndSavesBoth) {
    Boards({"SER-A", "SER-B"});
    Cycle();
    EXPECT_EQ(DescribedDevices(), (Devices{"1 SER-A", "2 SER-B"}));
    EXPECT_EQ(SavedDevices(), (Devices{"1 SER-A", "2 SER-B"}));
    EXPECT_TRUE(Logged(50).empty());
    const auto docs = Descriptions();
    ASSERT_EQ(docs.size(), 1u);
    const TiXmlElement& library =
        Child(Child(Child(*docs[0]->RootElement(), "Modules"), "Module"), "Library");
    EXPECT_EQ(Attr(library, "Version"), "7.14.0.5");
}

// The second cycle reads the file the first one saved. SER-B now sits at index 0 but is matched by
// serial, so it keeps number 2 instead of becoming 1.
TEST_F(RestartTest, SwappedBoardsGetTheirNumbersBackBySerial) {
    Boards({"SER-A", "SER-B"});
    Cycle();
    Boards({"SER-B", "SER-A"});
    Cycle();
    // Index order in the description; each board with its old number.
    EXPECT_EQ(DescribedDevices(), (Devices{"2 SER-B", "1 SER-A"}));
    EXPECT_EQ(SavedDevices(), (Devices{"2 SER-B", "1 SER-A"}));
    EXPECT_TRUE(Logged(50).empty());
}

// SER-C has no stored entry, and number 2 belongs to a serial that is gone, so SER-C gets 2 and
// not 3. The missing device is still logged once, in the cycle where the takeover happens.
TEST_F(RestartTest, NewBoardTakesOverTheNumberOfTheRemovedOne) {
    Boards({"SER-A", "SER-B"});
    Cycle();
    Boards({"SER-A", "SER-C"});
    Cycle();
    EXPECT_EQ(Logged(50), (Devices{"update device 2 not found!!!"}));
    // The stored copy went to the new board: nothing stored is described.
    EXPECT_EQ(DescribedDevices(), (Devices{"1 SER-A", "2 SER-C"}));
    EXPECT_EQ(SavedDevices(), (Devices{"1 SER-A", "2 SER-C"}));

    // And the new board keeps it from now on.
    Cycle();
    EXPECT_TRUE(Logged(50).empty());
    EXPECT_EQ(DescribedDevices(), (Devices{"1 SER-A", "2 SER-C"}));
}

TEST_F(RestartTest, RemovedBoardStaysStoredAfterThePresentOnes) {
    Boards({"SER-A", "SER-B"});
    Cycle();
    // The text of SER-B's element is taken now because the cycles below rewrite the file. The
    // reference points into this document, which must stay alive while it is used.
    TiXmlDocument first;
    ASSERT_TRUE(first.LoadFile((dir() / "CorvanePI.xml").string()));
    const TiXmlElement& saved = Child(Child(*first.RootElement(), "Devices"), "Device", 1);
    TiXmlPrinter savedText;
    saved.Accept(&savedText);

    Boards({"SER-A"});
    // The first pass turns a present board's element into a stored one; the second starts from a
    // file where it was already stored, so a loss on repeated saving would show.
    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE(cycle);
        Cycle();
        EXPECT_EQ(Logged(50), (Devices{"update device 2 not found!!!"}));
        // SER-B has no "stored" suffix although its board is absent: DeviceList goes by the Codec
        // child, and the kept element still has the one saved while the board was present.
        EXPECT_EQ(DescribedDevices(), (Devices{"1 SER-A", "2 SER-B"}));
        EXPECT_EQ(SavedDevices(), (Devices{"1 SER-A", "2 SER-B"}));
        // The element is kept as it was saved, children and all.
        TiXmlDocument file;
        ASSERT_TRUE(file.LoadFile((dir() / "CorvanePI.xml").string()));
        TiXmlPrinter nowText;
        Child(Child(*file.RootElement(), "Devices"), "Device", 1).Accept(&nowText);
        EXPECT_EQ(nowText.Str(), savedText.Str());
    }
}

TEST_F(RestartTest, DeltaForAnAbsentDeviceIsDroppedAndTheDescriptionStillSent) {
    Boards({"SER-A", "SER-B"});
    Cycle();
    Boards({"SER-A"});  // device 2 is stored from now on
    Cycle([] {
        const std::string delta =
            "<Qvor Delta=\"1\"><Devices ID=\"2555904\"><Device Number=\"7\"/></Devices></Qvor>";
        // Zeroing first leaves no field of the request undefined. Data points into the local
        // string, which outlives the call.
        IoctlRequest request;
        std::memset(&request, 0, sizeof request);
        request.RequestCode = IoctlConfigurationDelta;
        request.Data = delta.data();
        request.Length = static_cast<std::uint32_t>(delta.size());
        EXPECT_EQ(IOCTL(&request), 0);
    });
    // The first line comes from Open, for the absent SER-B; the second from the delta, as number 7
    // is neither a board nor stored.
    EXPECT_EQ(Logged(50),
              (Devices{"update device 2 not found!!!", "update device 7 not found!!!"}));
    const auto docs = Descriptions();
    // DescribedDevices expects exactly one description per cycle, so both are checked here one by
    // one.
    ASSERT_EQ(docs.size(), 2u);  // Open's and the delta's
    for (const auto& doc : docs)
        EXPECT_EQ(DeviceList(doc->RootElement()), (Devices{"1 SER-A", "2 SER-B"}));
    EXPECT_EQ(SavedDevices(), (Devices{"1 SER-A", "2 SER-B"}));
}

// Two boards numbered 1 and 2, board 2 not connected, and device 5 stored:
// one report per device in number order, all stamped with one time.
TEST_F(RestartTest, StartupReportCoversStoredDevices) {
    Boards({"SER-A", "SER-B"});
    Cycle();
    {
        TiXmlDocument file;
        ASSERT_TRUE(file.LoadFile((dir() / "CorvanePI.xml").string()));
        // Without a Codec child this element is listed as "stored" at the end. InsertEndChild adds
        // a copy, so the local element may go out of scope.
        TiXmlElement gone("Device");
        gone.SetAttribute("Number", 5);
        gone.SetAttribute("Serial", "SER-GONE");
        file.RootElement()->FirstChildElement("Devices")->InsertEndChild(gone);
        ASSERT_TRUE(file.SaveFile());
    }
    // Board index 1 is SER-B, device number 2. The fault must be in place before the cycle, since
    // Open does the connecting.
    ASSERT_EQ(sdvr_sim_fail_call("sdvr_board_connect_ex", 1, SDVR_ERR_TIMEOUT, 0), SDVR_ERR_NONE);
    Cycle();

    struct Report {
        std::string number, time, fail;
    };
    std::vector<Report> reports;
    for (const RecordedEvent& e : events()) {
        if (e.record.Kind != KindDeviceEvent) continue;
        TiXmlDocument doc;
        doc.Parse(e.text.c_str());
        ASSERT_NE(doc.RootElement(), nullptr);
        const TiXmlElement* device =
            TiXmlHandle(doc.RootElement()).FirstChild("Devices").FirstChild("Device").ToElement();
        // Device events without a Fail attribute are other reports and are not counted.
        if (device == nullptr || device->Attribute("Fail") == nullptr) continue;
        reports.push_back({Attr(*device, "Number"), Attr(*device, "Time"), Attr(*device, "Fail")});
    }
    // Stops the test here on a wrong count, because the lines below index the vector.
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].number + " " + reports[0].fail, "1 0");
    EXPECT_EQ(reports[1].number + " " + reports[1].fail, "2 1");
    EXPECT_EQ(reports[2].number + " " + reports[2].fail, "5 1");
    EXPECT_EQ(reports[1].time, reports[0].time);
    EXPECT_EQ(reports[2].time, reports[0].time);
    EXPECT_EQ(DescribedDevices(), (Devices{"1 SER-A", "2 SER-B", "5 SER-GONE stored"}));
}

}  // namespace
}  // namespace corvane_test
