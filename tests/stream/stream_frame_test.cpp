// What each frame type becomes: PES kind, code, class and address; stream
// headers joined to key frames; audio halved; types never fetched.
#include <cstring>

#include "channel/channel_address.h"
#include "output_capture.h"
#include "stream_fixture.h"

namespace corvane_test {
namespace {

// One row of the type table. When posted is false, the kind, code and class fields are zero
// fillers, because the test returns before it compares them.
struct TypeCase {
    std::uint8_t type;
    bool mpeg4;
    bool posted;  // a PES event follows
    std::uint64_t kind;
    std::uint64_t code;  // frame code (Code - 0x1000000)
    // The rows expect 1 for types 4, 10 and 12, 2 for types 5, 6 and 13, and 0 for audio.
    std::uint8_t frameClass;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// TypeCase. The cast to int matters: a std::uint8_t would be streamed as a character instead of a
// number.
void PrintTo(const TypeCase& c, std::ostream* os) {
    *os << "type " << int(c.type) << (c.mpeg4 ? " mpeg4" : " h264");
}

class FrameTypeTest : public StreamTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(FrameTypeTest, FetchedReleasedAndPostedPerType) {
    const TypeCase& c = GetParam();
    StartBoard(c.mpeg4);
    // The counters run on from earlier calls, so both are sampled before the delivery and compared
    // as differences.
    const std::uint32_t fetched = Calls("sdvr_get_stream_buffer");
    const std::uint32_t released = Calls("sdvr_release_av_buffer");
    Buffer b;
    b.type = c.type;
    b.payload = Bytes(40, 1);
    ASSERT_EQ(Deliver(b, 2), SDVR_ERR_NONE);

    // Holds for rows that post nothing too: types 7, 8, 9 and 15 are still fetched once and
    // released once.
    EXPECT_EQ(Calls("sdvr_get_stream_buffer") - fetched, 1u);
    EXPECT_EQ(Calls("sdvr_release_av_buffer") - released, 1u);
    EXPECT_EQ(sdvr_sim_held_buffers(), 0u);
    const auto frames = Frames();
    if (!c.posted) {
        EXPECT_TRUE(frames.empty());
        return;
    }
    ASSERT_EQ(frames.size(), 1u);
    const HostEvent& e = frames[0].record;
    EXPECT_EQ(e.Kind, c.kind);
    EXPECT_EQ(e.Code, CodePesBase + c.code);
    EXPECT_EQ(e.Pes.FrameClass, c.frameClass);
    const bool audio = c.type == 102;
    // The address is checked twice, through the module's own helpers and then as a literal, so a
    // change in the helpers that shifts the layout still fails. For device 3 and camera 2 the
    // video address is 0x270302, and audio adds 0x10 to give 0x270312.
    EXPECT_EQ(e.Address, ChannelAddress(kDevice, ChannelCode(2, audio ? ChannelKind::Audio
                                                                      : ChannelKind::Video)));
    EXPECT_EQ(e.Address, audio ? 0x270312u : 0x270302u);
    // The same 40-byte payload goes in for every row; audio comes out at half its length.
    EXPECT_EQ(e.Length, audio ? 20u : 40u);
    EXPECT_EQ(e.Pes.RecordSize, 168u);
    EXPECT_EQ(e.Pes.RecordVersion, 1u);
}

// Types 4, 5, 12 and 13 appear with both board modes because their code follows the board's mpeg4
// setting: 64 without it, 32 with it. Type 10 keeps code 8 in both modes.
INSTANTIATE_TEST_SUITE_P(Types, FrameTypeTest,
                         ::testing::Values(TypeCase{4, false, true, KindVideoFrame, 64, 1},
                                           TypeCase{4, true, true, KindVideoFrame, 32, 1},
                                           TypeCase{5, false, true, KindVideoFrame, 64, 2},
                                           TypeCase{6, false, true, KindVideoFrame, 64, 2},
                                           TypeCase{13, false, true, KindVideoFrame, 64, 2},
                                           TypeCase{5, true, true, KindVideoFrame, 32, 2},
                                           TypeCase{13, true, true, KindVideoFrame, 32, 2},
                                           TypeCase{10, false, true, KindVideoFrame, 8, 1},
                                           TypeCase{10, true, true, KindVideoFrame, 8, 1},
                                           TypeCase{12, false, true, KindVideoFrame, 64, 1},
                                           TypeCase{12, true, true, KindVideoFrame, 32, 1},
                                           TypeCase{102, false, true, KindAudioFrame, 128, 0},
                                           TypeCase{7, false, false, 0, 0, 0},
                                           TypeCase{8, false, false, 0, 0, 0},
                                           TypeCase{9, false, false, 0, 0, 0},
                                           TypeCase{15, false, false, 0, 0, 0}));

// Types that are never fetched: 18 silently, any other unknown type with a
// line on standard output only.
TEST_F(StreamTest, UnknownTypesAreLoggedAtLevelZeroAndNeverFetched) {
    StartBoard();
    const struct {
        std::uint8_t type;
        bool logged;
    } cases[] = {{3, true}, {200, true}, {11, true}, {14, true}, {18, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.type));
        const std::uint32_t fetched = Calls("sdvr_get_stream_buffer");
        Buffer b;
        b.type = c.type;
        // A fresh capture per case, started before the delivery, ties the text to this one type.
        OutputCapture out(STDOUT_FILENO);
        ASSERT_EQ(Deliver(b), SDVR_ERR_NONE);
        const std::string text = out.Stop();
        EXPECT_EQ(Calls("sdvr_get_stream_buffer"), fetched);
        char expected[64];
        // Handle() and Deliver(b) both default to camera 0, so the handle printed here is the one
        // the buffer was delivered on.
        std::snprintf(expected, sizeof expected, "handle[%x] frame_type[%u]\n", Handle(),
                      unsigned(c.type));
        // A substring search, so other output around the line is tolerated when a line is
        // expected. The silent type is held to more: its whole output must be empty.
        EXPECT_EQ(text.find(expected) != std::string::npos, c.logged) << text;
        if (!c.logged) {
            EXPECT_EQ(text, "");
        }
    }
    EXPECT_TRUE(recorder.Events().empty());  // no log_msg, no event of any kind
}

TEST_F(StreamTest, TypeSevenChangesLossAndMotionButPostsNoFrame) {
    StartBoard();
    Buffer b;
    b.type = 7;
    // Both signals are set on one buffer, and each must give exactly one event with the value 1,
    // although the buffer itself is not posted as a frame.
    b.flags = 1;
    b.motion = 200;
    OutputCapture out(STDOUT_FILENO);
    ASSERT_EQ(Deliver(b), SDVR_ERR_NONE);
    EXPECT_NE(out.Stop().find("av buffer frame_type[7]"), std::string::npos);
    EXPECT_TRUE(Frames().empty());
    EXPECT_EQ(Values("Loss"), std::vector<std::string>{"1"});
    EXPECT_EQ(Values("Motion"), std::vector<std::string>{"1"});
    // The line found on standard output must not also reach the core as a log event.
    EXPECT_TRUE(recorder.Logs().empty());
}

// Header joining: sequences of buffers and the payload of the last frame.
struct JoinCase {
    const char* name;
    // Delivered in this order before the frame under test; a type may repeat, and then its last
    // payload is the one that counts.
    std::vector<std::pair<std::uint8_t, std::size_t>> before;  // type, size
    std::uint8_t type;
    std::size_t size;
    // Each part names a type and the size its newest payload must have; the bytes themselves come
    // from what the test delivered.
    std::vector<std::pair<std::uint8_t, std::size_t>> expected;  // parts, in order
};

class HeaderJoinTest : public StreamTest, public ::testing::WithParamInterface<JoinCase> {};

TEST_P(HeaderJoinTest, KeyFramesCarryTheLastHeaders) {
    const JoinCase& c = GetParam();
    StartBoard();
    // Each part's bytes start at a value of its own, so that order and
    // content are both checked.
    std::map<std::uint8_t, std::vector<std::uint8_t>> last;
    // Payloads start at 1, 51, 101 and so on, and the final frame at 200, so a swapped or stale
    // part changes the compared bytes.
    std::uint8_t seed = 1;
    for (auto [type, size] : c.before) {
        Buffer b;
        b.type = type;
        b.payload = Bytes(size, seed);
        last[type] = b.payload;
        seed = static_cast<std::uint8_t>(seed + 50);
        ASSERT_EQ(Deliver(b), SDVR_ERR_NONE);
    }
    // Drops frames posted by the preparation, such as types 4 and 5 in HeadersJoinEveryKeyFrame,
    // so that one frame remains to be counted. The headers kept by the input are not touched by
    // this.
    recorder.Clear();
    Buffer frame;
    frame.type = c.type;
    frame.payload = Bytes(c.size, 200);
    // Replaces an earlier payload of the same type, so a key frame sent during preparation cannot
    // end up in the expected bytes.
    last[c.type] = frame.payload;
    ASSERT_EQ(Deliver(frame), SDVR_ERR_NONE);

    std::string expected;
    for (auto [type, size] : c.expected) {
        // Checks the table against the deliveries: in NewerHeaderReplacesOlder the newest type 8
        // payload has 12 bytes, not 20.
        ASSERT_EQ(last[type].size(), size);
        expected.append(last[type].begin(), last[type].end());
    }
    const auto frames = Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].record.Length, expected.size());
    // Compared inside EXPECT_TRUE, so a mismatch does not print thousands of raw bytes.
    EXPECT_TRUE(frames[0].text == expected);
    EXPECT_EQ(sdvr_sim_held_buffers(), 0u);
}

// Header order follows the type, not the arrival: in NewerHeaderReplacesOlder the second type 8
// arrives after type 9 but still goes first, giving 12 + 8 + 64 = 84 bytes. Empty parts add
// nothing, and a key frame with no payload is still posted with its 3 header bytes.
INSTANTIATE_TEST_SUITE_P(
    Joins, HeaderJoinTest,
    ::testing::Values(
        JoinCase{"H264HeadersFirst", {{8, 20}, {9, 8}}, 4, 9000, {{8, 20}, {9, 8}, {4, 9000}}},
        JoinCase{"KeyFrameBeforeAnyHeader", {}, 4, 9000, {{4, 9000}}},
        JoinCase{"OnlyHeaderA", {{8, 20}}, 4, 100, {{8, 20}, {4, 100}}},
        JoinCase{"NewerHeaderReplacesOlder",
                 {{8, 20}, {9, 8}, {8, 12}},
                 4,
                 64,
                 {{8, 12}, {9, 8}, {4, 64}}},
        JoinCase{"HeadersJoinEveryKeyFrame",
                 {{8, 20}, {9, 8}, {4, 300}, {5, 30}},
                 4,
                 50,
                 {{8, 20}, {9, 8}, {4, 50}}},
        JoinCase{"Mpeg4HeaderC", {{15, 12}}, 12, 500, {{15, 12}, {12, 500}}},
        JoinCase{"Mpeg4KeyIgnoresH264Headers", {{8, 20}, {9, 8}}, 12, 40, {{12, 40}}},
        JoinCase{"H264KeyIgnoresHeaderC", {{15, 12}}, 4, 40, {{4, 40}}},
        JoinCase{"DependentFrameUnchanged", {{8, 20}, {9, 8}}, 5, 700, {{5, 700}}},
        JoinCase{"PictureUnchanged", {{8, 20}}, 10, 700, {{10, 700}}},
        JoinCase{"EmptyHeaders", {{8, 0}, {9, 0}}, 4, 10, {{4, 10}}},
        JoinCase{"EmptyKeyPayload", {{8, 3}}, 4, 0, {{8, 3}}}),
    [](const ::testing::TestParamInfo<JoinCase>& p) { return std::string(p.param.name); });

TEST_F(StreamTest, KeyFramesReuseTheAssemblyOthersAreNotCopied) {
    StartBoard();
    Buffer key;
    key.type = 4;
    key.payload = Bytes(5000, 1);
    ASSERT_EQ(Deliver(key), SDVR_ERR_NONE);
    // Taken after the largest key frame. The 100-byte frame must not shrink the storage, and the
    // next 5000-byte frame must not make it grow.
    const int capacity = Input().FrameAssembly.get_capacity();
    key.payload = Bytes(100, 1);
    ASSERT_EQ(Deliver(key), SDVR_ERR_NONE);
    key.payload = Bytes(5000, 3);
    ASSERT_EQ(Deliver(key), SDVR_ERR_NONE);
    EXPECT_EQ(Input().FrameAssembly.get_capacity(), capacity);
    ASSERT_EQ(Frames().size(), 3u);
    // Key frames are posted from the assembly (the frame starts at most 63
    // bytes into it); other frames from the SDK's buffer itself, never
    // copied.
    const auto inAssembly = [&](const void* data) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        const std::uint8_t* begin = Input().FrameAssembly.begin();
        return p >= begin && p < begin + 64;
    };
    EXPECT_TRUE(inAssembly(Frames()[2].record.Data));
    Buffer dep;
    dep.type = 5;
    ASSERT_EQ(Deliver(dep), SDVR_ERR_NONE);
    ASSERT_EQ(Frames().size(), 4u);
    // Only the address is compared, never the bytes behind it, since the SDK's buffer has already
    // been given back.
    EXPECT_FALSE(inAssembly(Frames()[3].record.Data));
    EXPECT_NE(Frames()[3].record.Data, nullptr);
    // The length is that of the new frame, not of the 5000 bytes the assembly held before it.
    EXPECT_EQ(Frames()[1].record.Length, 100u);
    EXPECT_TRUE(Frames()[2].text == std::string(key.payload.begin(), key.payload.end()));
}

// The first byte of each pair is kept and an odd last byte is dropped. Size 7 starting at 9 holds
// 9 to 15 and posts 9, 11 and 13. Sizes 1 and 0 still post a frame, with length 0.
TEST_F(StreamTest, AudioIsHalvedInPlace) {
    StartBoard();
    const struct {
        std::size_t size;
        std::uint32_t posted;
    } cases[] = {{1600, 800}, {1, 0}, {7, 3}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        recorder.Clear();
        Buffer b;
        b.type = 102;
        b.payload = Bytes(c.size, 9);
        b.flags = 1;     // the audio path reads neither loss
        b.motion = 255;  // nor motion
        ASSERT_EQ(Deliver(b, 1), SDVR_ERR_NONE);
        const auto frames = Frames();
        ASSERT_EQ(frames.size(), 1u);
        const HostEvent& e = frames[0].record;
        EXPECT_EQ(e.Length, c.posted);
        EXPECT_EQ(e.Kind, KindAudioFrame);
        EXPECT_EQ(e.Code, CodePesBase + 128);
        EXPECT_EQ(e.Address, 0x270311u);
        EXPECT_EQ(e.Pes.FrameClass, 0u);
        EXPECT_EQ(e.Pes.FrameFlags, 0u);
        std::string expected;
        for (std::size_t i = 0; i < c.posted; ++i) expected += char(b.payload[2 * i]);
        EXPECT_TRUE(frames[0].text == expected);
        // The loss flag and motion value set above must leave no device event behind.
        EXPECT_TRUE(VideoEvents().empty());
    }
    EXPECT_EQ(sdvr_sim_held_buffers(), 0u);
}

// Channel numbers 16 and up spread over bits 5 and 6 of the code.
TEST_F(StreamTest, HighChannelNumbersUseCodeBitsFiveAndSix) {
    // StartBoard is fixed at four cameras, so its steps are repeated here with twenty. The raw
    // pointer has to be taken before the board is moved into the list, because the move empties
    // made.
    Start("<Board num_cameras=\"20\" num_microphones=\"20\" num_encoders=\"20\"/>");
    ASSERT_EQ(sdvr_set_stream_callback(&StreamCallback), SDVR_ERR_NONE);
    PciAttributes pci{};
    ASSERT_EQ(sdvr_get_pci_attrib(0, &pci), SDVR_ERR_NONE);
    auto made = std::make_unique<CCorvaneBoard>(0, false, false, false, "", "", pci, nullptr);
    made->DeviceNumber = 200;
    board = made.get();
    ResizeBoardList(1);
    ASSERT_TRUE(StoreBoard(0, std::move(made)));
    // Must stop the test on failure, since delivering to camera 18 indexes Inputs directly.
    ASSERT_EQ(board->Inputs.get_count(), 20);
    Buffer b;
    b.type = 10;
    ASSERT_EQ(Deliver(b, 18), SDVR_ERR_NONE);
    b.type = 102;
    ASSERT_EQ(Deliver(b, 18), SDVR_ERR_NONE);
    const auto frames = Frames();
    ASSERT_EQ(frames.size(), 2u);
    // Device 200 is 0xC8, the middle byte. Bit 4 of the channel number moves to bit 5 of the code
    // because bit 4 there marks audio, so channel 18 gives 0x22 for video and 0x32 for audio.
    EXPECT_EQ(frames[0].record.Address, 0x27C822u);  // 18 = 0b1_0010: bits 0..3 2, bit 5 1
    EXPECT_EQ(frames[1].record.Address, 0x27C832u);
}

}  // namespace
}  // namespace corvane_test
