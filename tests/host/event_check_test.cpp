/*
 * Feeds crafted records to CheckEvent and DecodeEvent and compares the faults and values they
 * report. The table of cases drives one parameterised test: a sound record must give no failure, a
 * spoiled one exactly one failure with the expected words. Separate tests cover decoding, the
 * channel code, the facts read from XML and records with several faults. Records come from the
 * helpers, which fill in a sound event that a case then overwrites at a byte offset, so the Put
 * calls must come after the helper.
 */
#include "core/event_check.h"
#include "crafted_event.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace corvane::host {
namespace {

using test::CraftedEvent;
using test::Heartbeat;
using test::Pes;
using test::Xml;

// The escaped ampersand tells the raw text from the decoded one: the test of the facts expects the
// entity in Text and a plain ampersand in LogText.
const char* const LogText = "<?xml ?><log_msg level=\"75\">sdk init error no &amp; board</log_msg>";
const char* const DeviceText =
    "<?xml ?><Qvor><Devices ID=\"2555904\"><Device Number=\"1\" Time=\"1700000000\" "
    "Fail=\"0\" /></Devices></Qvor>";
// The counts are read back further down: two Watchdog elements and three Device elements. The ID
// 2555904 is 0x270000 in decimal, the same value the helpers use as the address of heartbeats and
// XML events.
const char* const DescriptionText =
    "<?xml ?><Qvor Delta=\"0\"><Watchdogs ID=\"2555904\"><Watchdog /><Watchdog /></Watchdogs>"
    "<Devices ID=\"2555904\"><Device Number=\"1\" /><Device Number=\"2\" /><Device "
    "Number=\"5\" /></Devices><Modules><Module Name=\"CorvanePI\" ID=\"2555904\" "
    "Version=\"26.0.6.0\"><Library Name=\"sdvr_sdk\" Filename=\"sdvr_sdk_dll\" "
    "Version=\"7.14.0.5\" /></Module></Modules></Qvor>";

// Make is a function, so a record is built when its test runs. Reason is a part of the expected
// message, not the whole, which leaves the rest of the wording free.
struct Case {
    const char* Name;
    std::function<CraftedEvent()> Make;
    const char* Reason;  // nullptr: the record is sound
};

// Lets the test framework print a failing parameter by its name.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.Name; }

// Xml has already set the true length from the text; this overwrites it and leaves the data
// pointer alone, so length and text disagree.
CraftedEvent XmlWithLength(const char* text, std::uint32_t length) {
    return Xml(4, text).Put<std::uint32_t>(8, length);
}

// A spoiled entry departs from a sound record in one respect only, because the test accepts
// exactly one failure. When adding one, keep its other fields valid for its kind, or a second
// failure will hide what is being tested.
const Case Cases[] = {
    // Sound records of every kind.
    {"GoodHeartbeat", [] { return Heartbeat(); }, nullptr},
    {"GoodLog", [] { return Xml(64, LogText); }, nullptr},
    {"GoodDeviceEvent", [] { return Xml(4, DeviceText); }, nullptr},
    {"GoodDescription", [] { return Xml(256, DescriptionText); }, nullptr},
    {"GoodH264Frame", [] { return Pes(1, 0x270105, 64, 2, 0xC0, 999); }, nullptr},
    {"GoodMpeg4KeyFrame", [] { return Pes(1, 0x27016F, 32, 1, 0); }, nullptr},
    {"GoodPicture", [] { return Pes(1, 0x27FF21, 8, 1, 0x40); }, nullptr},
    {"GoodAudio", [] { return Pes(2, 0x270215, 128, 0, 0, 0); }, nullptr},
    {"GoodEmptyFrame",
     [] {
         // A null pointer is sound as long as the length is 0. FrameLengthNullData keeps the
         // length of 16 with a null pointer, and that is a fault.
         return Pes(1, 0x270100, 64, 2, 0).Put<std::uint32_t>(8, 0).Put<const void*>(16, nullptr);
     },
     nullptr},

    // Record header.
    {"RecordSize", [] { return Heartbeat().Put<std::uint32_t>(0, 200); }, "RecordSize 200"},
    {"RecordVersion", [] { return Xml(64, LogText).Put<std::uint32_t>(4, 2); }, "RecordVersion 2"},
    {"UnknownKind", [] { return Heartbeat().Put<std::uint64_t>(40, 8); }, "Kind 8"},
    {"KindZero", [] { return Heartbeat().Put<std::uint64_t>(40, 0); }, "Kind 0"},

    // Codes.
    {"HeartbeatCode", [] { return Heartbeat().Put<std::uint64_t>(48, 0x1000010); },
     "Code 0x1000010 of a heartbeat"},
    {"XmlCode", [] { return Xml(4, DeviceText).Put<std::uint64_t>(48, 0x2000010); },
     "Code 0x2000010 of an XML event"},
    {"UnknownFrameCode", [] { return Pes(1, 0x270100, 7, 1, 0); }, "expected 0x1000000 + 8"},
    {"AudioCodeOnVideoKind", [] { return Pes(1, 0x270100, 128, 1, 0); }, "frame code 128"},
    {"VideoCodeOnAudioKind", [] { return Pes(2, 0x270110, 64, 0, 0); }, "frame code 128"},

    // Addresses.
    {"HeartbeatAddress", [] { return Heartbeat().Put<std::uint64_t>(24, 0x270001); },
     "Address 0x270001 of a heartbeat"},
    {"XmlAddress", [] { return Xml(64, LogText).Put<std::uint64_t>(24, 0x270100); },
     "Address 0x270100 of an XML event"},
    {"FrameOfOtherModule", [] { return Pes(1, 0x280100, 64, 1, 0); }, "Address 0x280100"},
    {"FrameOfDeviceZero", [] { return Pes(1, 0x270003, 64, 1, 0); }, "Address 0x270003"},
    {"FrameChannelCodeBit7", [] { return Pes(1, 0x270180, 64, 1, 0); }, "Address 0x270180"},
    {"VideoWithAudioBit", [] { return Pes(1, 0x270112, 64, 1, 0); }, "has the audio bit"},
    {"AudioWithoutAudioBit", [] { return Pes(2, 0x270102, 128, 0, 0); }, "lacks the audio bit"},

    // Lengths and data.
    {"LengthCountsNul",
     [] {
         // One more than strlen is the usual slip of counting the terminator, and it has a message
         // of its own. The two cases below, too short and too long by more, are told apart from
         // it.
         return XmlWithLength(DeviceText, static_cast<std::uint32_t>(std::strlen(DeviceText)) + 1);
     },
     "counts the terminating NUL"},
    {"LengthTooShort", [] { return XmlWithLength(DeviceText, 10); }, "no NUL right after"},
    {"LengthTooLong",
     [] {
         return XmlWithLength(DeviceText, static_cast<std::uint32_t>(std::strlen(DeviceText)) + 9);
     },
     "but the text has"},
    {"XmlNullData", [] { return Xml(4, DeviceText).Put<const void*>(16, nullptr); }, "null Data"},
    {"HeartbeatLength", [] { return Heartbeat().Put<std::uint32_t>(8, 4); },
     "Length 4 of a heartbeat"},
    {"HeartbeatData", [] { return Heartbeat().Put<const void*>(16, LogText); }, "non-null Data"},
    {"FrameLengthNullData", [] { return Pes(1, 0x270100, 64, 1, 0).Put<const void*>(16, nullptr); },
     "null Data"},

    // Bytes that must be zero.
    {"Byte12", [] { return Heartbeat().Put<std::uint8_t>(12, 1); }, "offset 12"},
    {"Byte39", [] { return Xml(64, LogText).Put<std::uint8_t>(39, 0x80); }, "offset 39"},
    {"PesBlockOfXml", [] { return Xml(4, DeviceText).Put<std::uint32_t>(56, 168); }, "offset 56"},
    {"TailOfHeartbeat", [] { return Heartbeat().Put<std::uint8_t>(223, 1); }, "offset 223"},
    {"PesByte64", [] { return Pes(1, 0x270100, 64, 1, 0).Put<std::uint8_t>(64, 1); }, "offset 64"},
    {"PesByte84", [] { return Pes(1, 0x270100, 64, 1, 0).Put<std::uint8_t>(84, 1); }, "offset 84"},
    {"PesLastByte", [] { return Pes(2, 0x270110, 128, 0, 0).Put<std::uint8_t>(223, 9); },
     "offset 223"},

    // PesBlock fields.
    {"PesBlockSize", [] { return Pes(1, 0x270100, 64, 1, 0).Put<std::uint32_t>(56, 160); },
     "PesBlock RecordSize 160"},
    {"PesBlockVersion", [] { return Pes(1, 0x270100, 64, 1, 0).Put<std::uint32_t>(60, 0); },
     "PesBlock RecordVersion 0"},
    {"TimeMillis1000", [] { return Pes(1, 0x270100, 64, 1, 0, 1000); }, "TimeMillis 1000"},
    {"VideoClassZero", [] { return Pes(1, 0x270100, 64, 0, 0); }, "FrameClass 0"},
    {"VideoUnknownFlag", [] { return Pes(1, 0x270100, 64, 2, 0x81); }, "FrameFlags 0x81"},
    {"AudioWithFlags", [] { return Pes(2, 0x270110, 128, 0, 0x80); }, "audio frame with"},

    // XML documents.
    {"XmlDoesNotParse", [] { return Xml(64, "<?xml ?><log_msg level=\"75\">x"); },
     "does not parse"},
    {"XmlOnlyDeclaration", [] { return Xml(4, "<?xml ?>"); }, "no root element"},
    {"XmlWithoutDeclaration", [] { return Xml(64, "<log_msg level=\"25\">x</log_msg>"); },
     "does not start with an XML declaration"},
    {"XmlDeclarationNotEmpty",
     [] { return Xml(64, "<?xml version=\"1.0\" ?><log_msg level=\"25\">x</log_msg>"); },
     "declaration is not empty"},
    {"LogRoot", [] { return Xml(64, DeviceText); }, "expected <log_msg>"},
    {"LogLevelZero", [] { return Xml(64, "<?xml ?><log_msg level=\"0\">x</log_msg>"); },
     "level 0 is not one of"},
    {"LogLevelMissing", [] { return Xml(64, "<?xml ?><log_msg>x</log_msg>"); }, "no integer level"},
    {"DeviceRoot", [] { return Xml(4, LogText); }, "expected <Qvor>"},
    {"DeviceOfOtherModule",
     [] {
         // The document is otherwise in order; only the ID is not the module's 2555904, so its
         // devices do not count as this module's.
         return Xml(4, "<?xml ?><Qvor><Devices ID=\"1\"><Device Number=\"1\" /></Devices></Qvor>");
     },
     "no <Devices ID=\"2555904\">"},
    {"DescriptionDelta",
     [] {
         // All three sections are present, if empty, so Delta is the only thing left to object to.
         // In the next case Delta is right and the Modules section is left out.
         return Xml(256,
                    "<?xml ?><Qvor Delta=\"1\"><Watchdogs ID=\"2555904\" /><Devices "
                    "ID=\"2555904\" /><Modules><Module ID=\"2555904\" /></Modules></Qvor>");
     },
     "no Delta=\"0\""},
    {"DescriptionWithoutModule",
     [] {
         return Xml(256,
                    "<?xml ?><Qvor Delta=\"0\"><Watchdogs ID=\"2555904\" /><Devices "
                    "ID=\"2555904\" /></Qvor>");
     },
     "no <Modules><Module"},
};

class EventCheckTest : public ::testing::TestWithParam<Case> {};

TEST_P(EventCheckTest, FindsExactlyTheFault) {
    const Case& c = GetParam();
    const CraftedEvent record = c.Make();
    const CheckedEvent checked = CheckEvent(record.Data());
    if (c.Reason == nullptr) {
        EXPECT_TRUE(checked.Ok()) << ::testing::PrintToString(checked.Failures);
        // Sound records end here, since there is no reason to look for.
        return;
    }
    // This has to stop the test, not just fail it: the next line reads the first failure, which an
    // empty list does not have.
    ASSERT_EQ(checked.Failures.size(), 1u) << ::testing::PrintToString(checked.Failures);
    EXPECT_NE(checked.Failures[0].find(c.Reason), std::string::npos)
        << "reason '" << checked.Failures[0] << "' lacks '" << c.Reason << "'";
}

// The names become part of the test names, where the framework accepts only letters, digits and
// underscores and no duplicates.
INSTANTIATE_TEST_SUITE_P(Records, EventCheckTest, ::testing::ValuesIn(Cases),
                         [](const auto& param_info) { return std::string(param_info.param.Name); });

// The values are chosen to differ from one another where possible, so that a field read at a wrong
// offset shows. Put at offset 72 replaces the helper's seconds with 42.
TEST(EventCheck, DecodesEveryFieldAtItsOffset) {
    const CraftedEvent record = Pes(2, 0x270215, 128, 0, 0, 123).Put<std::uint64_t>(72, 42);
    const EventView v = DecodeEvent(record.Data());
    EXPECT_EQ(v.RecordSize, 224u);
    EXPECT_EQ(v.RecordVersion, 1u);
    EXPECT_EQ(v.Length, 16u);
    EXPECT_NE(v.Data, nullptr);
    EXPECT_EQ(v.Address, 0x270215u);
    EXPECT_EQ(v.Kind, 2u);
    // The base 0x1000000 plus the frame code 128, which is 0x80.
    EXPECT_EQ(v.Code, 0x1000080u);
    EXPECT_EQ(v.PesRecordSize, 168u);
    EXPECT_EQ(v.PesRecordVersion, 1u);
    EXPECT_EQ(v.TimeSeconds, 42u);
    EXPECT_EQ(v.TimeMillis, 123u);
    // Address 0x270215 splits into the module's 0x27, device 2 and channel code 0x15. In that code
    // 0x10 is the audio bit and the low four bits give channel 5.
    EXPECT_EQ(AddressDevice(v.Address), 2u);
    EXPECT_TRUE(ChannelCodeIsAudio(AddressChannelCode(v.Address)));
    EXPECT_EQ(ChannelCodeNumber(AddressChannelCode(v.Address)), 5u);
}

// The low four bits hold the lower part of the number, and bits five and six add 16 and 32. So
// 0x21 is 1 + 16 = 17, and 0x6F is 15 + 48 = 63. Bit four marks audio and is left out, which is
// why 0x7F gives 63 as well.
TEST(EventCheck, ChannelNumbersAboveFifteenUseBitsFiveAndSix) {
    EXPECT_EQ(ChannelCodeNumber(0x21), 17u);
    EXPECT_EQ(ChannelCodeNumber(0x6F), 63u);
    EXPECT_EQ(ChannelCodeNumber(0x7F), 63u);
    EXPECT_FALSE(ChannelCodeIsAudio(0x6F));
}

TEST(EventCheck, ReadsLogMessageAndDescriptionFacts) {
    // The record is a temporary that is gone after this statement, so the values compared below
    // must not depend on its bytes. The XML text itself is a constant and lives on.
    const CheckedEvent log = CheckEvent(Xml(64, LogText).Data());
    ASSERT_TRUE(log.XmlParsed);
    EXPECT_EQ(log.Xml.LogLevel, 75);
    EXPECT_EQ(log.Xml.LogText, "sdk init error no & board");
    EXPECT_EQ(log.Text, LogText);

    const CheckedEvent d = CheckEvent(Xml(256, DescriptionText).Data());
    // The facts mean something only after a successful parse, so a failure here ends the test.
    ASSERT_TRUE(d.XmlParsed);
    EXPECT_EQ(d.Xml.Root, "Qvor");
    EXPECT_EQ(d.Xml.Watchdogs, 2);
    EXPECT_EQ(d.Xml.Devices, 3);
    EXPECT_EQ(d.Xml.ModuleVersion, "26.0.6.0");
    EXPECT_EQ(d.Xml.LibraryVersion, "7.14.0.5");
}

// Checking goes on after a fault, even when the record size itself is wrong. Size 0, code 1 and
// the nonzero byte at offset 100, where a heartbeat must have zero, are three separate failures.
TEST(EventCheck, SeveralFaultsAreAllReported) {
    CraftedEvent record = Heartbeat();
    record.Put<std::uint32_t>(0, 0).Put<std::uint64_t>(48, 1).Put<std::uint8_t>(100, 1);
    const CheckedEvent checked = CheckEvent(record.Data());
    EXPECT_EQ(checked.Failures.size(), 3u) << ::testing::PrintToString(checked.Failures);
}

}  // namespace
}  // namespace corvane::host
