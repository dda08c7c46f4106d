// The live view's parts without a server: access rules, a browser's queue,
// the fMP4 muxer, key frames as JPEG, events in words, the command inbox,
// and the stats as JSON and Prometheus text.
#include "core/command_inbox.h"
#include "core/event_check.h"
#include "core/event_tally.h"
#include "core/metrics_text.h"
#include "core/stats_json.h"
#include "core/stats_snapshot.h"
#include "crafted_event.h"
#include "test_frames.h"
#include "web/event_words.h"
#include "web/fmp4_muxer.h"
#include "web/key_frame_jpeg.h"
#include "web/live_client.h"
#include "web/web_access.h"
#include "web/web_server.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace corvane::host {
namespace {

namespace fs = std::filesystem;

// A listen address is four dotted numbers or "localhost", a colon and a port from 0 to 65535. The
// refused rows sit right at those limits: port 65536, octet 256, a missing octet, a leading zero,
// an IPv6 address, another host name and an empty host.
TEST(WebAccess, ListenAddresses) {
    struct Case {
        const char* Text;
        bool Ok;
        const char* Host;
        int Port;
        bool Loopback;
    };
    const Case cases[] = {
        {"127.0.0.1:8090", true, "127.0.0.1", 8090, true},
        {"localhost:0", true, "127.0.0.1", 0, true},
        {"127.1.2.3:65535", true, "127.1.2.3", 65535, true},
        {"0.0.0.0:80", true, "0.0.0.0", 80, false},
        {"192.168.1.10:8090", true, "192.168.1.10", 8090, false},
        {"127.0.0.1", false, "", 0, false},
        {"127.0.0.1:65536", false, "", 0, false},
        {"127.0.0.1:-1", false, "", 0, false},
        {"127.0.0.1:80a", false, "", 0, false},
        {"256.0.0.1:80", false, "", 0, false},
        {"127.0.0:80", false, "", 0, false},
        {"127.00.0.1:80", false, "", 0, false},
        {"[::1]:80", false, "", 0, false},
        {"example.org:80", false, "", 0, false},
        {":80", false, "", 0, false},
    };
    for (const Case& c : cases) {
        // Declared anew for each row, so that text left by an earlier refusal cannot satisfy the
        // check that this refusal gives a reason.
        std::string error;
        const std::optional<ListenAddress> a = ParseListenAddress(c.Text, error);
        ASSERT_EQ(a.has_value(), c.Ok) << c.Text << ": " << error;
        if (a) {
            EXPECT_EQ(a->Host, c.Host) << c.Text;
            EXPECT_EQ(a->Port, c.Port) << c.Text;
            EXPECT_EQ(a->Loopback, c.Loopback) << c.Text;
        } else {
            EXPECT_FALSE(error.empty()) << c.Text;
        }
    }
}

// The token is the first line with blanks trimmed at both ends. Sixteen characters are enough and
// fifteen are not; a blank inside the token or a file of 5000 characters is refused as well.
TEST(WebAccess, TokenFilesAndComparison) {
    const fs::path dir = fs::current_path() / "tokens";
    fs::create_directories(dir);
    struct Case {
        const char* Name;
        std::string Content;
        std::optional<std::string> Token;
    };
    const Case cases[] = {
        {"plain", "0123456789abcdefXYZ\n", "0123456789abcdefXYZ"},
        {"blanks", "  0123456789abcdef \r\nsecond line\n", "0123456789abcdef"},
        {"short", "0123456789abcde\n", std::nullopt},
        {"empty", "", std::nullopt},
        {"inner-blank", "01234567 89abcdef\n", std::nullopt},
        {"big", std::string(5000, 'a'), std::nullopt},
    };
    for (const Case& c : cases) {
        const fs::path path = dir / c.Name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the file is read back. Binary mode keeps the "\r\n" of the "blanks" row as
        // written on any platform.
        std::ofstream(path, std::ios::binary) << c.Content;
        std::string error;
        EXPECT_EQ(ReadTokenFile(path.string(), error), c.Token) << c.Name << ": " << error;
    }
    std::string error;
    EXPECT_FALSE(ReadTokenFile((dir / "missing").string(), error));

    // The comparison is exact in case and length: one letter in another case, one character less
    // and one character more each fail.
    EXPECT_TRUE(TokenMatches("0123456789abcdef", "0123456789abcdef"));
    EXPECT_FALSE(TokenMatches("0123456789abcdeF", "0123456789abcdef"));
    EXPECT_FALSE(TokenMatches("0123456789abcde", "0123456789abcdef"));
    EXPECT_FALSE(TokenMatches("0123456789abcdef0", "0123456789abcdef"));
    EXPECT_FALSE(TokenMatches("", ""));  // no token configured: nothing matches
}

TEST(WebAccess, StaticPathsStayInTheFolder) {
    const fs::path base = fs::current_path() / "static";
    // Clearing the folder is needed on a second run in the same directory: create_symlink throws
    // when the link already exists.
    fs::remove_all(base);
    fs::create_directories(base / "www" / "sub");
    std::ofstream(base / "www" / "index.html") << "page";
    std::ofstream(base / "www" / "sub" / "a.js") << "js";
    std::ofstream(base / "www" / ".hidden") << "hidden";
    std::ofstream(base / "outside.txt") << "outside";
    // The two links differ only in where they lead. This one has a harmless path inside www but a
    // target outside it, so a check of the request's text alone would let it through.
    fs::create_symlink(base / "outside.txt", base / "www" / "link.txt");
    fs::create_symlink(base / "www" / "sub" / "a.js", base / "www" / "inner-link.js");
    const std::string root = (base / "www").string();
    // The expected paths are canonical because the results are compared as strings, and a working
    // directory that itself lies behind a link would otherwise spell the same file differently.
    const std::string index = fs::canonical(base / "www" / "index.html").string();
    const std::string js = fs::canonical(base / "www" / "sub" / "a.js").string();
    struct Case {
        const char* Path;
        std::optional<std::string> File;
    };
    // A found file is answered by its real path: "/inner-link.js" gives the path of sub/a.js, not
    // of the link. Hidden names, backslashes, doubled slashes, a drive letter and a path without
    // its leading slash are all refused.
    const Case cases[] = {
        {"/", index},
        {"/index.html", index},
        {"/sub/a.js", js},
        {"/inner-link.js", js},   // a link that stays inside is fine
        {"/sub/", std::nullopt},  // no index.html there
        {"/../outside.txt", std::nullopt},
        {"/sub/../../outside.txt", std::nullopt},
        {"/sub/../index.html", std::nullopt},  // ".." is refused even inside
        {"/link.txt", std::nullopt},
        {"/.hidden", std::nullopt},
        {"//index.html", std::nullopt},
        {"/sub\\a.js", std::nullopt},
        {"/missing.html", std::nullopt},
        {"index.html", std::nullopt},
        {"", std::nullopt},
        {"/C:/x", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResolveStaticPath(root, c.Path), c.File) << c.Path;
    }
    // The type follows from the extension, with or without a folder in front; an extension like
    // .bin falls back to plain bytes.
    EXPECT_STREQ(ContentTypeOf("/x/live.js"), "text/javascript; charset=utf-8");
    EXPECT_STREQ(ContentTypeOf("index.html"), "text/html; charset=utf-8");
    EXPECT_STREQ(ContentTypeOf("blob.bin"), "application/octet-stream");
}

// A name must match whole, so "tokens=1" does not answer for "token". A parameter that is present
// but empty gives "", which differs from nullopt for a missing one. Broken escapes and an encoded
// zero byte also give nullopt.
TEST(WebAccess, QueryParameters) {
    EXPECT_EQ(QueryParameter("board=0&port=1", "port"), "1");
    // "%2B" becomes "+" and "%3D" becomes "=", so "a%2Bb%3D" reads as "a+b=", and the value ends
    // at the "&".
    EXPECT_EQ(QueryParameter("token=a%2Bb%3D&x=1", "token"), "a+b=");
    EXPECT_EQ(QueryParameter("tokens=1&token=", "token"), "");
    EXPECT_EQ(QueryParameter("x=1", "token"), std::nullopt);
    EXPECT_EQ(QueryParameter("token=%zz", "token"), std::nullopt);
    EXPECT_EQ(QueryParameter("token=%00", "token"), std::nullopt);
    EXPECT_EQ(QueryParameter("token=%4", "token"), std::nullopt);
}

// The bytes are zeros because the queue tests look at sizes and at which object comes out, not at
// content. The address tells streams apart, and the key flag marks a fragment that a stream can
// start from.
std::shared_ptr<LiveMessage> Message(std::uint64_t address, bool key, std::size_t size) {
    auto m = std::make_shared<LiveMessage>();
    m->Address = address;
    m->Key = key;
    m->Bytes.assign(size, 0);
    return m;
}

TEST(LiveClient, FragmentsStartAtAKeyFrameAfterTheInitSegment) {
    // The limit is in bytes, large enough here that nothing is refused for lack of room.
    LiveClient client(1000);
    const auto init = Message(1, true, 50);
    using O = LiveClient::Offered;
    // Before the first key frame nothing is taken, and nothing counts.
    EXPECT_EQ(client.OfferFragment(init, Message(1, false, 100)), O::Skipped);
    EXPECT_EQ(client.OfferFragment(init, Message(1, true, 100)), O::Queued);
    // One offer queued two messages: the first key fragment brings the init segment in ahead of
    // itself, 50 + 100 bytes.
    EXPECT_EQ(client.QueuedBytes(), 150u);  // init + key
    EXPECT_EQ(client.OfferFragment(init, Message(1, false, 100)), O::Queued);
    LiveMessagePtr m;
    ASSERT_TRUE(client.Next(m));
    // This compares pointers, so the queue must hand out the very message it was given, not a copy
    // of it.
    EXPECT_EQ(m, init);
}

// Once a fragment of a stream is lost, later dependent frames are useless to a decoder, so they
// are refused until a key frame even when there is room again.
TEST(LiveClient, AFullQueueDropsUpToTheNextKeyFrameCounted) {
    LiveClient client(1000);
    const auto init = Message(1, true, 100);
    using O = LiveClient::Offered;
    // The running total is 100 for init, 300 for the key frame and 300 for the dependent one, 700
    // of 1000. The next 400 would make 1100.
    ASSERT_EQ(client.OfferFragment(init, Message(1, true, 300)), O::Queued);
    ASSERT_EQ(client.OfferFragment(init, Message(1, false, 300)), O::Queued);
    // 700 queued: 400 more do not fit, and the frames after count as lost.
    EXPECT_EQ(client.OfferFragment(init, Message(1, false, 400)), O::Dropped);
    LiveMessagePtr m;
    // The two reads take the init segment and the key frame, which leaves 300 bytes queued.
    ASSERT_TRUE(client.Next(m));  // the browser reads a little
    ASSERT_TRUE(client.Next(m));
    // Ten bytes would easily fit beside the 300 still queued, so this refusal comes from the
    // earlier loss, not from the limit.
    EXPECT_EQ(client.OfferFragment(init, Message(1, false, 10)), O::Dropped);  // still behind
    // Another stream is not held up by this one's loss.
    EXPECT_EQ(client.OfferFragment(Message(2, true, 10), Message(2, true, 10)), O::Queued);
    // The next key frame resumes, after the init segment again.
    EXPECT_EQ(client.OfferFragment(init, Message(1, true, 200)), O::Queued);
    std::vector<std::size_t> sizes;
    // The size is tested first because Next waits on an empty queue; calling it once too often
    // would hang the test.
    while (client.QueuedBytes() > 0 && client.Next(m)) {
        sizes.push_back(m->Bytes.size());
    }
    // In order: the dependent fragment left from before, the init and key of stream 2, then the
    // init and key with which stream 1 resumed. The fragments of 400 and 10 bytes that were
    // dropped do not appear.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{300, 10, 10, 100, 200}));
    // A restarted stream waits for a key frame without counting.
    client.Restart(1);
    // Stream 1 had just resumed, so without the restart this fragment would be queued. Skipped
    // rather than Dropped keeps it out of the losses.
    EXPECT_EQ(client.OfferFragment(init, Message(1, false, 10)), O::Skipped);
}

TEST(LiveClient, EveryQueuedMessageWakesAWaitingSender) {
    LiveClient client(1000);
    const auto init = Message(1, true, 10);
    ASSERT_EQ(client.OfferFragment(init, Message(1, true, 10)), LiveClient::Offered::Queued);
    LiveMessagePtr m;
    // Two reads empty the queue of the init segment and the key fragment, so the next call to Next
    // has to wait.
    ASSERT_TRUE(client.Next(m));
    ASSERT_TRUE(client.Next(m));
    // The sender waits on an empty queue; a dependent fragment of the stream
    // it follows must wake it (the wait is bounded only so that a fault
    // fails the test instead of hanging it).
    for (const bool key : {false, true}) {
        auto got = std::async(std::launch::async, [&client] {
            LiveMessagePtr x;
            return client.Next(x) ? x : nullptr;
        });
        // The pause gives the other thread time to be waiting inside Next. Were the fragment
        // queued first, Next would return at once and the wake-up would not be exercised.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto fragment = Message(1, key, 7);
        ASSERT_EQ(client.OfferFragment(init, fragment), LiveClient::Offered::Queued);
        if (got.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Closing lets Next return false. Without it the test would hang here after all, since
            // the destructor of a future from std::async waits for its thread.
            client.Close();
            FAIL() << "the sender was not woken by a " << (key ? "key" : "dependent")
                   << " fragment";
        }
        // In the key round this also shows that a stream already running does not get its init
        // segment again: it would have come out ahead of the fragment.
        EXPECT_EQ(got.get(), fragment);
    }
}

// Single messages do not depend on one another, so a refusal does not hold up the next. With a
// limit of 100, 80 fits, another 80 would make 160 and is dropped, and 20 then fills the queue to
// exactly 100.
TEST(LiveClient, SinglesDropOneByOneAndCloseWakesTheSender) {
    LiveClient client(100);
    using O = LiveClient::Offered;
    EXPECT_EQ(client.OfferSingle(Message(1, true, 80)), O::Queued);
    EXPECT_EQ(client.OfferSingle(Message(1, true, 80)), O::Dropped);
    EXPECT_EQ(client.OfferSingle(Message(1, true, 20)), O::Queued);
    LiveMessagePtr m;
    ASSERT_TRUE(client.Next(m));
    ASSERT_TRUE(client.Next(m));
    std::thread sender([&client] {
        LiveMessagePtr x;
        EXPECT_FALSE(client.Next(x));  // waits, then sees the close
    });
    // This gives the sender time to reach its wait, so that Close has a sleeping thread to wake.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    client.Close();
    sender.join();
    // The queue is empty and one byte would fit, yet a closed client takes nothing, and it answers
    // Skipped so that this is not counted as a loss.
    EXPECT_EQ(client.OfferSingle(Message(1, true, 1)), O::Skipped);
}

// Finds the top-level MP4 boxes of bytes, by type.
std::vector<std::string> Boxes(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::string> types;
    std::size_t at = 0;
    // A box starts with eight bytes, a big-endian size and a four-letter type, so fewer than eight
    // remaining bytes cannot be another box.
    while (at + 8 <= bytes.size()) {
        // The first byte is widened to unsigned before the shift by 24; as a plain int, a value of
        // 128 or more would run into the sign bit.
        const std::uint32_t size = (std::uint32_t{bytes[at]} << 24) | (bytes[at + 1] << 16) |
                                   (bytes[at + 2] << 8) | bytes[at + 3];
        types.emplace_back(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
        // The size counts the eight header bytes. A smaller one is malformed for this test, and a
        // size of 0 would keep the loop at the same place for good.
        if (size < 8) {
            types.emplace_back("bad size");
            break;
        }
        at += size;
    }
    // The position lands exactly on the end only when the boxes fill the data. A box that claims
    // more than there is, or a few stray bytes, shows up as an extra entry that makes the
    // comparison fail.
    if (at != bytes.size()) {
        types.emplace_back("trailing bytes");
    }
    return types;
}

// Reads a big-endian number of up to eight bytes, so 00 00 03 E8 gives 1000. The caller makes sure
// that the bytes exist.
std::uint64_t ReadBig(const std::uint8_t* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

// The body of the first box of type found by a depth-first walk of the
// container boxes; empty when there is none.
std::vector<std::uint8_t> FindBox(const std::uint8_t* data, std::size_t size, const char* type) {
    // These boxes hold their children right after the eight-byte header, so the walk can step into
    // them. Boxes below other containers, such as minf, are not found.
    static const std::string containers[] = {"moov", "trak", "mdia", "moof", "traf"};
    std::size_t at = 0;
    while (at + 8 <= size) {
        const auto box = static_cast<std::size_t>(ReadBig(data + at, 4));
        // A size that is too small or runs past this level ends the walk here, which keeps the
        // recursion inside the buffer.
        if (box < 8 || at + box > size) {
            break;
        }
        const std::string t(reinterpret_cast<const char*>(data + at + 4), 4);
        if (t == type) {
            return {data + at + 8, data + at + box};
        }
        for (const std::string& c : containers) {
            if (t == c) {
                // An empty result means that the branch does not hold the box, and the walk goes
                // on to the next sibling. A box with an empty body therefore reads the same as a
                // missing one.
                std::vector<std::uint8_t> inner = FindBox(data + at + 8, box - 8, type);
                if (!inner.empty()) {
                    return inner;
                }
            }
        }
        at += box;
    }
    return {};
}

// A fragment's decode time in milliseconds, as a browser reads it: the
// tfdt's base media decode time over the track's time scale (mdhd).
std::int64_t FragmentTimeMs(const std::vector<std::uint8_t>& init,
                            const std::vector<std::uint8_t>& fragment) {
    const std::vector<std::uint8_t> mdhd = FindBox(init.data(), init.size(), "mdhd");
    const std::vector<std::uint8_t> tfdt = FindBox(fragment.data(), fragment.size(), "tfdt");
    // The bodies must be long enough for the offsets read below: the time scale of a version 1
    // mdhd ends at byte 24. The result -1 cannot be mistaken for a frame's time in these tests.
    if (mdhd.size() < 24 || tfdt.size() < 8) {
        return -1;
    }
    // The first body byte is the version. Version 1 stores two 64-bit dates before the time scale,
    // which puts it at 4 + 8 + 8 = 20; version 0 has 32-bit dates and puts it at 4 + 4 + 4 = 12.
    const std::uint64_t scale = mdhd[0] == 1 ? ReadBig(&mdhd[20], 4) : ReadBig(&mdhd[12], 4);
    const std::uint64_t time = tfdt[0] == 1 ? ReadBig(&tfdt[4], 8) : ReadBig(&tfdt[4], 4);
    // The division rounds down to whole milliseconds. At a scale of 90000, for example, a decode
    // time of 3600 gives 40.
    return scale == 0 ? -1 : static_cast<std::int64_t>(time * 1000 / scale);
}

TEST(Fmp4Muxer, InitSegmentThenOneFragmentPerFrameThatPlaysBack) {
    // Thirty frames with a key frame every ten, so frames 0, 10 and 20 are the three key packets
    // counted at the end.
    const std::vector<test::TestFrame> frames = test::EncodeTestFrames(StreamKind::H264, 30, 10);
    Fmp4Muxer muxer;
    std::string error;
    ASSERT_FALSE(muxer.Start(frames[1].Bytes.data(), frames[1].Bytes.size(), 0, error))
        << "a dependent frame cannot start the stream";
    // A start time of the size of today's clock in milliseconds. The fragments carry times
    // relative to it, as the comparison with t - base shows.
    const std::int64_t base = 1'700'000'000'000;
    // The same muxer is used after the refused start, so a failed Start must leave it able to
    // start again.
    ASSERT_TRUE(muxer.Start(frames[0].Bytes.data(), frames[0].Bytes.size(), base, error)) << error;
    EXPECT_EQ(Boxes(muxer.InitSegment()), (std::vector<std::string>{"ftyp", "moov"}));
    EXPECT_EQ(muxer.Width(), 176);
    EXPECT_EQ(muxer.Height(), 144);
    // rfind with position 0 looks at the beginning only, so this is a prefix test. The full length
    // is five characters of "avc1." and six hex digits, eleven in all.
    EXPECT_EQ(muxer.Codec().rfind("avc1.", 0), 0u);
    EXPECT_EQ(muxer.Codec().size(), 11u);
    EXPECT_EQ(muxer.BaseTimeMs(), base);

    const fs::path file = fs::current_path() / "stream.mp4";
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(muxer.InitSegment().data()),
              static_cast<std::streamsize>(muxer.InitSegment().size()));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        std::vector<std::uint8_t> fragment;
        // 40 ms apart; frame 5 does not move forward and is put 1 ms later.
        const std::int64_t t = base + static_cast<std::int64_t>(i == 5 ? 4 : i) * 40;
        ASSERT_TRUE(muxer.Add(frames[i].Bytes.data(), frames[i].Bytes.size(), t, frames[i].Key,
                              fragment, error))
            << error;
        // Frame 4 stands at 160 ms and frame 5 is offered with 160 again; decode times must grow,
        // so it is placed at 161. Frame 6 follows at 240 as usual.
        EXPECT_EQ(Boxes(fragment), (std::vector<std::string>{"moof", "mdat"})) << "frame " << i;
        // The browser places the frame at its own time.
        EXPECT_EQ(FragmentTimeMs(muxer.InitSegment(), fragment), i == 5 ? 161 : t - base)
            << "frame " << i;
        out.write(reinterpret_cast<const char*>(fragment.data()),
                  static_cast<std::streamsize>(fragment.size()));
    }
    // Closing flushes the file, which is read back by its path on the next line.
    out.close();
    // The init segment and the fragments written one after another form a whole MP4 file. Decoding
    // it back shows that the fragments fit together, which the box checks alone do not.
    const test::MediaFacts facts = test::ReadMedia(file.string());
    ASSERT_TRUE(facts.Error.empty()) << facts.Error;
    EXPECT_EQ(facts.Codec, "h264");
    EXPECT_EQ(facts.Packets, 30);
    EXPECT_EQ(facts.KeyPackets, 3);
    EXPECT_EQ(facts.Decoded, 30);
    EXPECT_EQ(facts.DecodeErrors, 0);
}

TEST(Fmp4Muxer, CodecStringFromTheSps) {
    // A unit of type 7 (0x67) is the parameter set, and the three bytes after it, profile,
    // constraints and level, go into the string as hex: 4d, 40, 1e.
    const std::uint8_t sps[] = {0, 0, 0, 1, 0x67, 0x4d, 0x40, 0x1e, 0xaa, 0, 0, 1, 0x68, 0xee};
    EXPECT_EQ(H264CodecString(sps, sizeof sps), "avc1.4d401e");
    // This stream has a picture parameter set (0x68) but no sequence parameter set, so the result
    // is the fixed fallback string.
    const std::uint8_t none[] = {0, 0, 0, 1, 0x68, 0xee, 0x3c, 0x80};
    EXPECT_EQ(H264CodecString(none, sizeof none), "avc1.42e01e");
}

TEST(KeyFrameJpeg, Mpeg4KeyFramesBecomePicturesOfTheirSize) {
    const std::vector<test::TestFrame> frames =
        test::EncodeTestFrames(StreamKind::Mpeg4, 3, 10, 352, 288);
    std::vector<std::uint8_t> jpeg;
    std::string error;
    ASSERT_TRUE(KeyFrameToJpeg(StreamKind::Mpeg4, frames[0].Bytes.data(), frames[0].Bytes.size(),
                               jpeg, error))
        << error;
    // An assertion rather than an expectation, because the next lines index into the vector.
    ASSERT_GT(jpeg.size(), 4u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);  // start of image
    // It decodes as JPEG, at the frame's size.
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    ASSERT_EQ(avcodec_open2(context, codec, nullptr), 0);
    AVPacket* packet = av_packet_alloc();
    // av_new_packet also allocates the padding that FFmpeg decoders need behind the data, which a
    // packet pointing straight into the vector would lack.
    ASSERT_EQ(av_new_packet(packet, static_cast<int>(jpeg.size())), 0);
    std::copy(jpeg.begin(), jpeg.end(), packet->data);
    AVFrame* picture = av_frame_alloc();
    EXPECT_EQ(avcodec_send_packet(context, packet), 0);
    EXPECT_EQ(avcodec_receive_frame(context, picture), 0);
    EXPECT_EQ(picture->width, 352);
    EXPECT_EQ(picture->height, 288);
    av_frame_free(&picture);
    av_packet_free(&packet);
    avcodec_free_context(&context);

    // A picture start code followed by zeros, without the header that gives the picture's size.
    // The conversion must return false with a reason instead of producing an image.
    const std::uint8_t junk[64] = {0, 0, 1, 0xB6};
    EXPECT_FALSE(KeyFrameToJpeg(StreamKind::Mpeg4, junk, sizeof junk, jpeg, error));
    EXPECT_FALSE(error.empty());
}

TEST(EventWords, EventsReadAsSentences) {
    struct Case {
        // The rows pair 64 with log lines, 4 with device events and 256 with the module
        // description. The kind picks the wording, and the text fills it in.
        std::uint64_t Kind;
        const char* Text;
        const char* Words;
    };
    // When alarm inputs are mixed, the active ones are named and the quiet ones left out; "all
    // alarm inputs quiet" needs none active. Cut-off XML falls back to "Device event". The degree
    // sign's literal is split before "C" because C is a hex digit and would join the escape. The
    // 176 bytes are the length of that row's text, so editing the row changes the number.
    const Case cases[] = {
        {64, R"(<?xml ?><log_msg level="50">board 1 fan values 900 and 0</log_msg>)",
         "Log (attention): board 1 fan values 900 and 0"},
        {64, R"(<?xml ?><log_msg level="75">sdk init error</log_msg>)",
         "Log (error): sdk init error"},
        {4,
         R"(<?xml ?><Qvor><Devices ID="2555904"><Device Number="1"><Video><Input Number="1" Context="0" Motion="1" Time="1" Milliseconds="2" /></Video></Device></Devices></Qvor>)",
         "Device 1: motion on camera 1"},
        {4,
         R"(<?xml ?><Qvor><Devices ID="2555904"><Device Number="2"><Video><Input Number="3" Loss="1" Time="1" Milliseconds="2" /></Video></Device></Devices></Qvor>)",
         "Device 2: camera 3 lost its signal"},
        {4,
         R"(<?xml ?><Qvor><Devices ID="2555904"><Device Number="1"><Trigger><Output Number="0" Alarm="1" Time="1" Milliseconds="2" /></Trigger></Device></Devices></Qvor>)",
         "Device 1: relay 0 on"},
        {4,
         R"(<?xml ?><Qvor><Devices ID="2555904"><Device Number="1"><Trigger><Input Number="0" Alarm="1" Time="1" Milliseconds="2" /><Input Number="1" Alarm="0" Time="1" Milliseconds="2" /></Trigger></Device></Devices></Qvor>)",
         "Device 1: alarm input 0 active"},
        {4,
         R"(<?xml ?><Qvor><Devices ID="2555904"><Device Number="1"><Trigger><Input Number="0" Alarm="0" Time="1" Milliseconds="2" /></Trigger></Device></Devices></Qvor>)",
         "Device 1: all alarm inputs quiet"},
        {4,
         R"(<?xml ?><Qvor><Devices ID="2555904"><Device Number="2" Time="1" Temperature="90" Fan="1" /></Devices></Qvor>)",
         "Device 2: temperature 90 \xC2\xB0"
         "C; a fan stopped"},
        {4,
         R"(<?xml ?><Qvor><Devices ID="2555904"><Device Number="1" Time="1" Fail="1" /></Devices></Qvor>)",
         "Device 1: failed at start-up"},
        {4, "<?xml ?><Qvor><Devi", "Device event"},
        {256,
         R"(<?xml ?><Qvor Delta="0"><Devices ID="2555904"><Device Number="1"><Codec/></Device></Devices><Modules><Module Name="CorvanePI" ID="2555904" Version="26.0.6.0"/></Modules></Qvor>)",
         "Module description: 1 device, module 26.0.6.0 (176 bytes)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EventWords(c.Kind, c.Text), c.Words) << c.Text;
    }
}

TEST(CommandInbox, SubmitWaitsForTheSessionAndRefusesWhenClosed) {
    CommandInbox inbox;
    std::string error;
    // Before Open a submission is refused with its reason, and nothing is kept for later.
    EXPECT_FALSE(inbox.Submit(CommandInbox::Type::Command, "<Qvor/>", "web",
                              std::chrono::milliseconds(10), error));
    EXPECT_EQ(error, "the module is not running");
    inbox.Open();
    std::thread session([&inbox] {
        // At most 200 rounds of 5 ms, about a second, so that the join below returns even if the
        // item never arrives.
        for (int i = 0; i < 200; ++i) {
            for (const CommandInbox::Item& item : inbox.Take()) {
                EXPECT_EQ(item.Text, "<Qvor Delta=\"1\"/>");
                EXPECT_EQ(item.What, CommandInbox::Type::Delta);
                // This answer is what Submit waits for; taking the item alone does not release it.
                CommandInbox::Done(item, true);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // Submit blocks the calling thread until the answer, which is why the session runs on a thread
    // of its own.
    EXPECT_TRUE(inbox.Submit(CommandInbox::Type::Delta, "<Qvor Delta=\"1\"/>", "web",
                             std::chrono::seconds(10), error))
        << error;
    session.join();
    // Not taken in time: still queued; closing answers what is left.
    EXPECT_FALSE(inbox.Submit(CommandInbox::Type::Command, "<Qvor/>", "web",
                              std::chrono::milliseconds(1), error));
    inbox.Close();
    // The command that timed out was still queued before the close, so an empty result shows that
    // Close removed it and a later session will not carry it out.
    EXPECT_TRUE(inbox.Take().empty());
    EXPECT_FALSE(inbox.Submit(CommandInbox::Type::Command, "<Qvor/>", "web",
                              std::chrono::milliseconds(1), error));
}

// A description of one board with two cameras (the second disabled) and a
// microphone.
constexpr const char* Description =
    R"(<?xml ?><Qvor Delta="0"><Watchdogs ID="2555904"><Watchdog Source="" Enabled="0" Timeout="10" /></Watchdogs>)"
    R"(<Devices ID="2555904"><Device Number="1" Name="Hall" Serial="S-1" Temperature="85" Fan="0">)"
    R"(<Trigger Inputs="2" Outputs="2"/><Codec><Encoder Number="0">)"
    R"(<AudioChannel Number="0" Enabled="1" ID="2556176"/>)"
    R"(<Channel Number="0" Enabled="1" Standard="5" Framerate="25" Width="704" Height="576" ID="2556160"/>)"
    R"(<Channel Number="1" Enabled="0" Standard="5" Framerate="25" Width="704" Height="576" ID="2556161"/>)"
    R"(</Encoder></Codec><Audio Inputs="1"><Input Number="0" Name="Mic 1"/></Audio>)"
    R"(<Video Inputs="2" Outputs="1"><Input Name="Door &quot;A&quot;" Number="0"/><Input Name="Yard" Number="1"/></Video></Device>)"
    R"(<Device Number="5" Serial="OLD-5"/></Devices>)"
    R"(<Modules><Module Name="CorvanePI" ID="2555904" Version="26.0.6.0"><Library Name="sdvr_sdk" Version="7.14.0.5"/></Module></Modules></Qvor>)";

TEST(HostStats, OneSnapshotAsJsonAndMetrics) {
    EventTally tally;
    DeviceState state;
    const test::CraftedEvent description = test::Xml(256, Description);
    const CheckedEvent checked = CheckEvent(description.Data());
    ASSERT_TRUE(checked.Ok()) << checked.Failures.front();
    // The description goes in first: it supplies the names, sizes and enabled flags to which the
    // frames are matched below.
    tally.Record(checked, 0);
    // Camera 0: 26 frames 40 ms apart, the first a key frame; the rate is
    // measured over the first second.
    for (int i = 0; i < 26; ++i) {
        // 0x270100 is 2556160 in decimal, the ID that the description gives to channel 0; that
        // number ties the frames to the camera.
        const test::CraftedEvent frame = test::Pes(1, 0x270100, 64, i == 0 ? 1 : 2, 0);
        // The times run from 10,000 to 11,000 ms: 26 frames make 25 gaps in one second, hence
        // exactly 25 frames a second and not 26.
        tally.Record(CheckEvent(frame.Data()), 10'000 + i * 40);
    }
    tally.AddDropped(0x270100, "web", 3);
    // The entries name device 1, then the relay or camera number, then the value. Temperature and
    // fan belong to the whole board and carry -1 for the number.
    state.Apply({{DeviceSignal::Type::Relay, 1, 1, 1},
                 {DeviceSignal::Type::Motion, 1, 0, 1},
                 {DeviceSignal::Type::Temperature, 1, -1, 91},
                 {DeviceSignal::Type::Fan, 1, -1, 1}});

    // The snapshot is taken at 11,500 ms, half a second after the last frame at 11,000, which
    // gives the frame age of 0.5.
    const StatsSnapshot s = TakeStatsSnapshot(tally, state, "9.9.9", 12.5, 11'500);
    ASSERT_EQ(s.Boards.size(), 2u);
    EXPECT_EQ(s.Boards[0].Board.Serial, "S-1");
    // The reading comes from the signal. The description's Temperature="85" is the threshold and
    // appears separately in the JSON.
    EXPECT_EQ(s.Boards[0].Temperature, 91);
    EXPECT_TRUE(s.Boards[0].FanFault);
    EXPECT_EQ(s.Boards[0].RelaysOn, (std::vector<int>{1}));
    EXPECT_EQ(s.Boards[0].MotionOn, (std::vector<int>{0}));
    EXPECT_TRUE(s.Boards[1].Board.Stored);
    // Camera 0 with frames; the microphone, enabled, without; camera 1 is
    // disabled and not listed.
    ASSERT_EQ(s.Channels.size(), 2u);
    const ChannelStats& c = s.Channels[0];
    EXPECT_EQ(c.Address, 0x270100u);
    EXPECT_EQ(c.Frames, 26u);
    EXPECT_EQ(c.KeyFrames, 1u);
    EXPECT_DOUBLE_EQ(c.Fps, 25.0);
    // Asserted before the value is read, because a channel without frames has no age at all.
    ASSERT_TRUE(c.LastFrameAgeSeconds);
    EXPECT_DOUBLE_EQ(*c.LastFrameAgeSeconds, 0.5);
    EXPECT_EQ(c.Dropped.at("web"), 3u);
    ASSERT_TRUE(c.Described);
    // The "&quot;" of the XML is already decoded here; the JSON below escapes the quotes again in
    // its own way.
    EXPECT_EQ(c.Described->Name, "Door \"A\"");
    EXPECT_EQ(s.Channels[1].Codec, "mulaw");
    EXPECT_EQ(s.Channels[1].Frames, 0u);
    // Stopped for longer than StaleAfterMs: the rate reads 0.
    EXPECT_EQ(TakeStatsSnapshot(tally, state, "9.9.9", 15, 13'500).Channels[0].Fps, 0);

    const std::string json = StatsJson(s);
    for (
        const char* part : {
            R"("host":{"name":"corvane-host","version":"9.9.9","uptime_seconds":12.5,"module_version":"26.0.6.0","sdk_version":"7.14.0.5"})",
            R"("device":1,"name":"Hall","serial":"S-1","present":true,"temperature_celsius":91,"temperature_threshold_celsius":85,"fan_fault":true,"failed":false,"errors":1)",
            R"("relays_on":[1])",
            R"("device":5,"name":"","serial":"OLD-5","present":false,"temperature_celsius":null)",
            R"({"address":2556160,"id":"0x270100","device":1,"channel":0,"kind":"video","codec":"h264","name":"Door \"A\"","width":704,"height":576,"configured_fps":25,"frames":26,"key_frames":1,"bytes":416,"fps":25,"last_frame_age_seconds":0.5,"dropped":{"web":3}})",
            R"("kind":"audio","codec":"mulaw","name":"Mic 1","width":null)",
            R"("events":{"description":1,"video":26})",
            R"("check_failures":0})",
        }) {
        // Searching for parts leaves the rest of the text free to grow, but each part still fixes
        // the order of the fields within it.
        EXPECT_NE(json.find(part), std::string::npos) << part << "\nin " << json;
    }

    // Relay 0 gets an explicit 0 because the description announces two outputs, so both relays
    // have a sample and not just the one that is on.
    const std::string metrics = MetricsText(s);
    for (const char* line : {
             "# TYPE corvane_frames_total counter\n",
             "corvane_frames_total{device=\"1\",camera=\"0\",kind=\"video\"} 26\n",
             "corvane_bytes_total{device=\"1\",camera=\"0\",kind=\"video\"} 416\n",
             "corvane_frame_age_seconds{device=\"1\",camera=\"0\",kind=\"video\"} 0.5\n",
             "corvane_frame_rate_fps{device=\"1\",camera=\"0\",kind=\"video\"} 25\n",
             "corvane_dropped_frames_total{device=\"1\",camera=\"0\",kind=\"video\",consumer="
             "\"web\"} 3\n",
             "corvane_board_temperature_celsius{device=\"1\"} 91\n",
             "corvane_board_fan_fault{device=\"1\"} 1\n",
             "corvane_relay_on{device=\"1\",relay=\"1\"} 1\n",
             "corvane_relay_on{device=\"1\",relay=\"0\"} 0\n",
             "corvane_board_present{device=\"5\"} 0\n",
             "corvane_events_total{kind=\"video\"} 26\n",
             "corvane_check_failures_total 0\n",
             "corvane_host_uptime_seconds 12.5\n",
         }) {
        // The newline at the end of each line is part of the search, so a value of 26 does not
        // match the start of 260.
        EXPECT_NE(metrics.find(line), std::string::npos) << line;
    }
    // The microphone has no frame yet: no age sample for it.
    EXPECT_EQ(metrics.find("corvane_frame_age_seconds{device=\"1\",camera=\"0\",kind=\"audio\"}"),
              std::string::npos);
}

TEST(HostStats, TextIsEscaped) {
    EXPECT_EQ(JsonString("a\"b\\c\nd\x01"), R"("a\"b\\c\nd\u0001")");
    EXPECT_EQ(MetricsLabelValue("a\"b\\c\nd"), R"(a\"b\\c\nd)");
}

// CivetWeb writes its responses' Date headers from gmtime on its worker
// threads; the server's gmtime gives each thread a buffer of its own, so
// that one thread's call never changes what another has read.
TEST(WebServer, GmtimeGivesEachThreadItsOwnBuffer) {
    (void)DefaultStaticRoot();  // the server's own file, where gmtime is
    const std::time_t epoch = 0;
    // 365 days after the epoch is 1 January 1971, since 1970 was not a leap year. tm_year counts
    // from 1900, so the two years read 70 and 71.
    const std::time_t later = 365 * 86400;
    const std::tm* mine = std::gmtime(&epoch);
    const std::tm* theirs = nullptr;
    int theirYear = 0;
    std::thread([&] {
        theirs = std::gmtime(&later);
        // The year is copied while the thread still runs, because its buffer may be gone once the
        // thread ends. Afterwards the pointer is compared as an address and not read through.
        theirYear = theirs->tm_year;
    }).join();
    EXPECT_NE(mine, theirs);
    // The other thread's call has finished by now. With one shared buffer this would read 71.
    EXPECT_EQ(mine->tm_year, 70);
    EXPECT_EQ(theirYear, 71);
}

}  // namespace
}  // namespace corvane::host
