// Wire format of the events the module posts, byte by byte.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstring>

#include "base/posting.h"
#include "module_fixture.h"
#include "output_capture.h"

namespace corvane_test {
namespace {

// Posts events and checks the recorded bytes by raw offset, so a moved or resized field fails even
// if the struct's member names still fit. At copies one value out with memcpy, which avoids
// alignment and aliasing trouble; the caller keeps offset plus size within the record.
// ExpectZeroExcept covers the bytes a test does not name, so together they can account for all
// 224. Events reach the recorder through EventCallback, which the tests set themselves.
template <class T>
T At(const RecordedEvent& e, std::size_t offset) {
    T v;
    std::memcpy(&v, e.bytes.data() + offset, sizeof v);
    return v;
}

// Every byte outside [from, to) ranges listed is zero.
void ExpectZeroExcept(const RecordedEvent& e, std::initializer_list<std::pair<int, int>> fields) {
    for (int i = 0; i < 224; ++i) {
        bool named = false;
        // Ranges are half open: {0, 8} names bytes 0 to 7 and leaves byte 8 to be checked for
        // zero.
        for (auto [from, to] : fields) named |= i >= from && i < to;
        if (!named) {
            EXPECT_EQ(e.bytes[static_cast<std::size_t>(i)], 0) << "byte " << i;
        }
    }
}

using PostingTest = ModuleTest;

TEST_F(PostingTest, HeartbeatCarriesOnlyTheHeaderAddressKindAndCode) {
    EventCallback = &EventRecorder::Callback;
    PostHeartbeatEvent();
    const auto events = recorder.Events();
    ASSERT_EQ(events.size(), 1u);
    const RecordedEvent& e = events[0];
    EXPECT_EQ(At<std::uint32_t>(e, 0), 224u);
    EXPECT_EQ(At<std::uint32_t>(e, 4), 1u);
    EXPECT_EQ(At<std::uint64_t>(e, 24), 0x270000u);
    EXPECT_EQ(At<std::uint64_t>(e, 40), 32u);
    EXPECT_EQ(At<std::uint64_t>(e, 48), 0x1000000u);
    // Bytes 8 to 11 and 16 to 23 carry the length and the data pointer in the other events, so
    // zeros there mean that a heartbeat has no payload.
    ExpectZeroExcept(e, {{0, 8}, {24, 32}, {40, 56}});
    EXPECT_FALSE(recorder.SawNonZeroReserved());
}

struct PesCase {
    std::uint64_t frame_code;
    std::uint64_t kind;
};

class PesTest : public ModuleTest, public ::testing::WithParamInterface<PesCase> {};

// The record is written field by field, never cleared as a whole: a byte it
// forgot would keep what lay on the stack before. These two run at the same
// depth, so the record lands on bytes that DirtyStack filled.
[[gnu::noinline]] void DirtyStack() {
    // volatile keeps the compiler from dropping these writes as dead stores.
    volatile unsigned char junk[4096];
    for (auto& b : junk) b = 0xA5;
}
[[gnu::noinline]] void PostFromFreshFrame(std::uint32_t length, const void* data,
                                          std::uint64_t address, std::uint64_t frameCode) {
    // The last four values all differ, so two swapped fields would be noticed.
    PostPesEvent(length, data, address, frameCode, 0x5A, 0xC3, 1700000000u, 999);
}

TEST_P(PesTest, KindCodeAndFrameBlockStandWhereTheCoreReadsThem) {
    EventCallback = &EventRecorder::Callback;
    // Begins with zero bytes, so a length taken with strlen would be 0, while sizeof less one
    // gives 10. The space also ends the hex escape, which would otherwise take in the f.
    static const char payload[] = "\x00\x00\x01\xb6 frame";
    // Works out to 0x270311 and has to arrive unchanged.
    const std::uint64_t address = 0x270000 + 3 * 256 + 0x11;
    DirtyStack();
    PostFromFreshFrame(sizeof payload - 1, payload, address, GetParam().frame_code);
    const auto events = recorder.Events();
    ASSERT_EQ(events.size(), 1u);
    const RecordedEvent& e = events[0];
    EXPECT_EQ(At<std::uint32_t>(e, 0), 224u);
    EXPECT_EQ(At<std::uint32_t>(e, 4), 1u);
    EXPECT_EQ(At<std::uint32_t>(e, 8), sizeof payload - 1);
    EXPECT_EQ(At<const void*>(e, 16), static_cast<const void*>(payload));  // no copy
    EXPECT_EQ(At<std::uint64_t>(e, 24), address);
    EXPECT_EQ(At<std::uint64_t>(e, 40), GetParam().kind);
    EXPECT_EQ(At<std::uint64_t>(e, 48), 0x1000000u + GetParam().frame_code);
    // The frame block starts at byte 56, and 56 + 168 = 224, the end of the record.
    EXPECT_EQ(At<std::uint32_t>(e, 56), 168u);
    EXPECT_EQ(At<std::uint32_t>(e, 60), 1u);
    EXPECT_EQ(At<std::uint64_t>(e, 72), 1700000000u);
    EXPECT_EQ(At<std::uint16_t>(e, 80), 999u);
    EXPECT_EQ(e.bytes[82], 0x5A);
    EXPECT_EQ(e.bytes[83], 0xC3);
    // This leaves bytes 12 to 15, 32 to 39, 64 to 71 and 84 to 223, which a missed write would
    // show as 0xA5.
    ExpectZeroExcept(e, {{0, 12}, {16, 32}, {40, 64}, {72, 84}});
    EXPECT_EQ(e.text, std::string(payload, sizeof payload - 1));
}

// Of these codes, 128 alone gives kind 2. 129 also has bit 0x80 set yet gives 1, so testing that
// bit would not be enough.
INSTANTIATE_TEST_SUITE_P(FrameCodes, PesTest,
                         ::testing::Values(PesCase{128, 2}, PesCase{8, 1}, PesCase{0, 1},
                                           PesCase{129, 1}));

TEST_F(PostingTest, XmlEventOfAnEmptyDocumentKeepsTheDeclarationAndCountsNoNul) {
    EventCallback = &EventRecorder::Callback;
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("", "", ""));
    doc.LinkEndChild(new TiXmlElement("Qvor"));
    PostXmlEvent(doc, 256);
    const auto events = recorder.Events();
    ASSERT_EQ(events.size(), 1u);
    const RecordedEvent& e = events[0];
    EXPECT_EQ(e.text, "<?xml ?><Qvor />");
    // The text has 16 characters, so the length reads 16 although a NUL follows it in memory.
    EXPECT_EQ(At<std::uint32_t>(e, 8), e.text.size());
    EXPECT_TRUE(e.nul_terminated);
    EXPECT_EQ(At<std::uint64_t>(e, 24), 0x270000u);
    EXPECT_EQ(At<std::uint64_t>(e, 40), 256u);
    EXPECT_EQ(At<std::uint64_t>(e, 48), 0x1000010u);
    ExpectZeroExcept(e, {{0, 12}, {16, 32}, {40, 56}});
}

TEST_F(PostingTest, DeviceElementIsWrappedInQvorDevicesAndDevice) {
    EventCallback = &EventRecorder::Callback;
    TiXmlElement alarm("Alarm");
    alarm.SetAttribute("Number", 2);
    alarm.SetAttribute("Name", "a<b");
    alarm.SetAttribute("State", 1);
    // alarm lives on the stack, and a TinyXML parent deletes its children, so the posted document
    // must hold a copy and never alarm itself. The ID expected below, 2555904, is 0x270000 in
    // decimal.
    PostDeviceElement(7, alarm);
    const auto events = recorder.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].record.Kind, 4u);
    EXPECT_EQ(events[0].text,
              "<?xml ?><Qvor><Devices ID=\"2555904\"><Device Number=\"7\">"
              "<Alarm Number=\"2\" Name=\"a&lt;b\" State=\"1\" /></Device></Devices></Qvor>");
    // The caller keeps its element.
    EXPECT_EQ(alarm.Parent(), nullptr);
    EXPECT_STREQ(alarm.Attribute("Name"), "a<b");
}

TEST_F(PostingTest, NonZeroCallbackResultsGoToStandardErrorWithoutLineBreak) {
    EventCallback = &EventRecorder::Callback;
    recorder.SetResult(-7);
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlElement("Qvor"));
    OutputCapture err(STDERR_FILENO);
    PostXmlEvent(doc, 4);
    // A null payload of length 0 is still posted.
    PostPesEvent(0, nullptr, 0x270000, 8, 0, 0, 0, 0);
    PostHeartbeatEvent();
    EXPECT_EQ(err.Stop(),
              "corvane: xml event ret -7corvane: pes event ret -7corvane: watch dog event ret -7");
    EXPECT_EQ(recorder.Count(), 3u);  // nothing retried
}

TEST_F(PostingTest, WithoutACallbackNothingIsPostedAndNothingFails) {
    EventCallback = nullptr;
    OutputCapture err(STDERR_FILENO);
    // The recorder is installed but gets nothing, because posting goes through EventCallback.
    PostHeartbeatEvent();
    EXPECT_EQ(err.Stop(), "");
    EXPECT_EQ(recorder.Count(), 0u);
}

}  // namespace
}  // namespace corvane_test
