// The stand-in's overlays on spot-monitor ports and the picture of a port.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "sim_fixture.h"

namespace {

// Drives overlays on port 1 of board 0 through the SDK calls and checks the outcome through the
// sdvr_sim_ calls: the overlay list, the count of held buffers and the rendered picture. The
// set-up order matters: fresh simulator, init, connect with a PAL standard, then the overlay
// handle, and last the port's size, from which the tests derive their coordinates. A caption goes
// through Add, Placement and SendSolid; Overlays and Picture then read back what became of it. An
// overlay starts with alpha 0, so it must also be shown before the picture changes.
class OverlaySimTest : public SimTest {
protected:
    // A fatal failure here makes the test framework skip the test body, so the tests may rely on a
    // valid handle and a real picture size.
    void SetUp() override {
        SimTest::SetUp();
        ASSERT_EQ(sdvr_sdk_init(), SDVR_ERR_NONE);
        BoardSettings settings{};
        settings.video_std = SDVR_VSTD_D1_PAL;
        ASSERT_EQ(sdvr_board_connect_ex(0, &settings), SDVR_ERR_NONE);
        ASSERT_EQ(sdvr_start_video_overlay(0, 1, 1, &handle_), SDVR_ERR_NONE);
        SmoAttributes attributes{};
        ASSERT_EQ(sdvr_get_smo_attributes(0, 1, &attributes), SDVR_ERR_NONE);
        width_ = attributes.width;
        height_ = attributes.height;
    }

    uint8_t Add(uint16_t w, uint16_t h) {
        // Lies outside the numbers 0 to 15 that sixteen overlays can take, so a failed add that
        // writes nothing cannot pass for a valid number.
        uint8_t number = 0xEE;
        EXPECT_EQ(sdvr_smo_add_overlay(handle_, w, h, SDVR_OVERLAY_FORMAT_YUV420, &number),
                  SDVR_ERR_NONE);
        return number;
    }

    // Position and size are relative to the overlay, not to the picture. The value-initialised
    // struct leaves flags at 0, which the buffer call insists on.
    static OverlayPlacement Placement(uint8_t number, uint16_t w, uint16_t h, int16_t x,
                                      int16_t y) {
        OverlayPlacement p{};
        p.overlay_num = number;
        p.width = w;
        p.height = h;
        p.x = x;
        p.y = y;
        return p;
    }

    // Sends a caption of one colour (luma, cb, cr for every pixel).
    void SendSolid(const OverlayPlacement& p, uint8_t y, uint8_t cb, uint8_t cr) {
        // The ASSERTs below leave only this helper, not the calling test, which goes on and fails
        // at its own checks.
        sdvr_av_buffer_t* buffer = nullptr;
        ASSERT_EQ(sdvr_get_video_overlay_buffer(handle_, &p, &buffer, 1), SDVR_ERR_NONE);
        uint8_t* payload = nullptr;
        uint32_t size = 0;
        ASSERT_EQ(sdvr_av_buf_payload(buffer, &payload, &size), SDVR_ERR_NONE);
        // Odd sizes are rounded down to even because 4:2:0 chroma covers 2 x 2 pixels. A 51 x 11
        // placement gives 50 * 10 = 500 luma bytes and 125 each for Cb and Cr, 750 in all.
        const uint32_t luma = (p.width & ~1u) * (p.height & ~1u);
        ASSERT_EQ(size, luma * 3 / 2);
        std::memset(payload, y, luma);
        std::memset(payload + luma, cb, luma / 4);
        std::memset(payload + luma + luma / 4, cr, luma / 4);
        // The type has to be set before the send, which otherwise refuses the buffer and still
        // takes it back.
        ASSERT_EQ(sdvr_set_buffer_frame_type(buffer, SDVR_FRAME_VIDEO_OVERLAY), SDVR_ERR_NONE);
        ASSERT_EQ(sdvr_send_video_overlay(handle_, buffer), SDVR_ERR_NONE);
    }

    std::vector<sdvr_sim_overlay_t> Overlays() {
        // Room for 32 entries, twice the sixteen overlays a handle accepts, so the list is not cut
        // short; it then shrinks to the reported count.
        std::vector<sdvr_sim_overlay_t> list(32);
        uint32_t count = 0;
        EXPECT_EQ(sdvr_sim_get_overlays(0, 1, list.data(), 32, &count), SDVR_ERR_NONE);
        list.resize(count);
        return list;
    }

    // Renders in two steps: the call without a buffer yields the size, the second fills three
    // bytes per pixel. Widening w first keeps the product out of 32-bit arithmetic.
    std::vector<uint8_t> Picture() {
        uint32_t w = 0, h = 0;
        EXPECT_EQ(sdvr_sim_render_smo(0, 1, nullptr, 0, &w, &h), SDVR_ERR_NONE);
        std::vector<uint8_t> rgb(std::size_t{w} * h * 3);
        EXPECT_EQ(sdvr_sim_render_smo(0, 1, rgb.data(), rgb.size(), &w, &h), SDVR_ERR_NONE);
        return rgb;
    }

    // Rows follow each other without padding. With a width of 704, pixel (10, 10) starts at byte
    // (10 * 704 + 10) * 3 = 21150. The pointer is good only as long as the vector it points into.
    const uint8_t* Pixel(const std::vector<uint8_t>& rgb, uint32_t x, uint32_t y) const {
        return &rgb[(std::size_t{y} * width_ + x) * 3];
    }

    sdvr_overlay_handle_t handle_ = 0;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
};

TEST_F(OverlaySimTest, NumbersAreHandedOutLowestFreeFirstAndChecked) {
    EXPECT_EQ(Add(100, 50), 0);
    EXPECT_EQ(Add(100, 50), 1);
    EXPECT_EQ(Add(100, 50), 2);
    EXPECT_EQ(sdvr_smo_delete_overlay(handle_, 1), SDVR_ERR_NONE);
    EXPECT_EQ(Add(100, 50), 1);
    // Numbers never handed out, and deleted ones, are refused by every call.
    EXPECT_EQ(sdvr_smo_delete_overlay(handle_, 1), SDVR_ERR_NONE);
    // Overlays 0 and 2 are still live here, so 1 is a gap below a live number, 3 is the first
    // above them and 255 is the end of the type's range.
    for (uint8_t number : {uint8_t{1}, uint8_t{3}, uint8_t{255}}) {
        EXPECT_EQ(sdvr_smo_delete_overlay(handle_, number), SDVR_ERR_INVALID_OVERLAY);
        EXPECT_EQ(sdvr_smo_set_overlay_pos(handle_, number, 0, 0), SDVR_ERR_INVALID_OVERLAY);
        EXPECT_EQ(sdvr_smo_show_overlay(handle_, number, 128), SDVR_ERR_INVALID_OVERLAY);
        EXPECT_EQ(sdvr_smo_clear_overlay(handle_, number), SDVR_ERR_INVALID_OVERLAY);
    }
    // A handle no port started.
    uint8_t number = 0;
    EXPECT_EQ(sdvr_smo_add_overlay(handle_ + 1, 10, 10, 1, &number), SDVR_ERR_INVALID_OVERLAY);
    // Overlay 0 does exist on the started handle, so it is the handle value 0 that gets refused.
    EXPECT_EQ(sdvr_smo_show_overlay(0, 0, 128), SDVR_ERR_INVALID_OVERLAY);
}

TEST_F(OverlaySimTest, AddChecksFormatSizeAndTheNumberOfOverlays) {
    uint8_t number = 0;
    // Each of these four calls spoils one argument: the format, a zero width, a width one pixel
    // beyond the picture, and the missing place for the number.
    EXPECT_EQ(sdvr_smo_add_overlay(handle_, 10, 10, 2, &number), SDVR_ERR_INVALID_ARG);
    EXPECT_EQ(sdvr_smo_add_overlay(handle_, 0, 10, 1, &number), SDVR_ERR_INVALID_ARG);
    EXPECT_EQ(sdvr_smo_add_overlay(handle_, width_ + 1, 10, 1, &number), SDVR_ERR_INVALID_ARG);
    EXPECT_EQ(sdvr_smo_add_overlay(handle_, 10, 10, 1, nullptr), SDVR_ERR_INVALID_ARG);
    // Sixteen quarter-size overlays together cover no more than the area of one picture. The
    // seventeenth is refused although it is only 10 x 10.
    for (int i = 0; i < 16; ++i)
        Add(static_cast<uint16_t>(width_ / 4), static_cast<uint16_t>(height_ / 4));
    EXPECT_EQ(sdvr_smo_add_overlay(handle_, 10, 10, 1, &number), SDVR_ERR_NO_MEMORY);
    // Exactly sixteen, so none of the refused adds left an overlay behind.
    EXPECT_EQ(Overlays().size(), 16u);
}

TEST_F(OverlaySimTest, PositionKeepsTheOverlayInsideThePicture) {
    const uint8_t n = Add(static_cast<uint16_t>(width_ / 2), static_cast<uint16_t>(height_ / 2));
    // The far corner may touch the picture's edge: with a width of 704, 352 + 352 = 704 fits,
    // while the next call's 353 + 352 = 705 does not.
    EXPECT_EQ(sdvr_smo_set_overlay_pos(handle_, n, static_cast<uint16_t>(width_ / 2),
                                       static_cast<uint16_t>(height_ / 2)),
              SDVR_ERR_NONE);
    EXPECT_EQ(sdvr_smo_set_overlay_pos(handle_, n, static_cast<uint16_t>(width_ / 2 + 1), 0),
              SDVR_ERR_INVALID_ARG);
    // The refused move asked for y = 0. Finding the old x and y shows that a refusal changes
    // neither of them.
    const auto list = Overlays();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].x, width_ / 2);
    EXPECT_EQ(list[0].y, height_ / 2);
    // A new overlay is invisible until sdvr_smo_show_overlay gives it an alpha.
    EXPECT_EQ(list[0].alpha, 0);
}

TEST_F(OverlaySimTest, BuffersAreSizedForTheirPlacementAndGoBackOnlyBySend) {
    const uint8_t n = Add(200, 100);
    sdvr_av_buffer_t* buffer = nullptr;
    // Each row breaks one rule for the 200 x 100 overlay: 160 + 50 = 210 passes the right edge, 95
    // + 10 = 105 passes the bottom, a negative x starts outside, and n + 1 was never handed out.
    const struct {
        OverlayPlacement P;
        sdvr_err_t Code;
    } cases[] = {
        {Placement(n, 201, 10, 0, 0), SDVR_ERR_INVALID_ARG},   // wider than the overlay
        {Placement(n, 50, 10, 160, 0), SDVR_ERR_INVALID_ARG},  // reaches past its right edge
        {Placement(n, 50, 10, -1, 0), SDVR_ERR_INVALID_ARG},
        {Placement(n, 50, 10, 0, 95), SDVR_ERR_INVALID_ARG},
        {Placement(n + 1, 50, 10, 0, 0), SDVR_ERR_INVALID_OVERLAY},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sdvr_get_video_overlay_buffer(handle_, &c.P, &buffer, 1), c.Code);
    // The same placement with flags 0 would fit, so the flag alone causes the refusal.
    OverlayPlacement reserved = Placement(n, 50, 10, 0, 0);
    reserved.flags = 1;
    EXPECT_EQ(sdvr_get_video_overlay_buffer(handle_, &reserved, &buffer, 1), SDVR_ERR_INVALID_ARG);

    // The limits are checked with the size as given: 149 + 51 = 200 and 89 + 11 = 100 just reach
    // the far corner. Only the payload is sized from the rounded 50 x 10.
    const OverlayPlacement odd = Placement(n, 51, 11, 149, 89);
    ASSERT_EQ(sdvr_get_video_overlay_buffer(handle_, &odd, &buffer, 1), SDVR_ERR_NONE);
    uint8_t* payload = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(sdvr_av_buf_payload(buffer, &payload, &size), SDVR_ERR_NONE);
    EXPECT_EQ(size, 50u * 10 * 3 / 2);
    // Not given back by release; a send with the wrong frame type gives it
    // back all the same.
    EXPECT_EQ(sdvr_release_av_buffer(buffer), SDVR_ERR_INVALID_BUFFER);
    // The refused release left the buffer with the caller, who can still send it.
    EXPECT_EQ(sdvr_sim_held_buffers(), 1u);
    // No frame type was set on this buffer. Even so the send ends the caller's hold on it, so the
    // pointer must not be used again; the second send gets SDVR_ERR_INVALID_BUFFER.
    EXPECT_EQ(sdvr_send_video_overlay(handle_, buffer), SDVR_ERR_INVALID_ARG);
    EXPECT_EQ(sdvr_sim_held_buffers(), 0u);
    EXPECT_EQ(sdvr_send_video_overlay(handle_, buffer), SDVR_ERR_INVALID_BUFFER);
}

TEST_F(OverlaySimTest, AHandleHoldsAtMostTheConfiguredNumberOfBuffers) {
    SdkParameters params{};
    ASSERT_EQ(sdvr_get_sdk_params(&params), SDVR_ERR_NONE);
    const uint8_t n = Add(64, 64);
    const OverlayPlacement p = Placement(n, 8, 8, 0, 0);
    // Takes exactly as many buffers as the SDK parameters allow, so the test follows the
    // configured number instead of fixing one.
    std::vector<sdvr_av_buffer_t*> held(params.overlay_buffer_count);
    for (auto& b : held)
        ASSERT_EQ(sdvr_get_video_overlay_buffer(handle_, &p, &b, 1), SDVR_ERR_NONE);
    sdvr_av_buffer_t* more = nullptr;
    EXPECT_EQ(sdvr_get_video_overlay_buffer(handle_, &p, &more, 1), SDVR_ERR_NO_BUFFER);
    for (auto* b : held) {
        ASSERT_EQ(sdvr_set_buffer_frame_type(b, SDVR_FRAME_VIDEO_OVERLAY), SDVR_ERR_NONE);
        EXPECT_EQ(sdvr_send_video_overlay(handle_, b), SDVR_ERR_NONE);
    }
    // The sends above made room again. This buffer is kept on purpose, for the check at close.
    EXPECT_EQ(sdvr_get_video_overlay_buffer(handle_, &p, &more, 1), SDVR_ERR_NONE);
    // A buffer still held when the SDK closes is reported there.
    EXPECT_EQ(sdvr_sdk_close(), SDVR_ERR_BUFFER_NOT_RETURNED);
}

TEST_F(OverlaySimTest, SendDrawsTheCaptionAndClearMakesItTransparentAgain) {
    const uint8_t n = Add(100, 40);
    // 20 x 10 gives 200 visible pixels. The second caption covers columns 30 to 39, clear of
    // columns 4 to 23, so its 100 pixels add up to 300: a send draws onto the overlay and keeps
    // what was there.
    SendSolid(Placement(n, 20, 10, 4, 6), 200, 128, 128);
    ASSERT_EQ(Overlays().size(), 1u);
    EXPECT_EQ(Overlays()[0].visible_pixels, 200u);
    SendSolid(Placement(n, 10, 10, 30, 6), 200, 128, 128);
    EXPECT_EQ(Overlays()[0].visible_pixels, 300u);
    EXPECT_EQ(sdvr_smo_clear_overlay(handle_, n), SDVR_ERR_NONE);
    // Clearing wipes the pixels but keeps the overlay, which is still the list's first entry.
    EXPECT_EQ(Overlays()[0].visible_pixels, 0u);
}

TEST_F(OverlaySimTest, StoppingTheHandleOrDisconnectingDropsTheOverlays) {
    Add(10, 10);
    Add(10, 10);
    ASSERT_EQ(sdvr_stop_video_overlay(handle_), SDVR_ERR_NONE);
    EXPECT_TRUE(Overlays().empty());
    // The stop ended the old handle, so a new one is stored before Add uses it again. The second
    // half disconnects without a stop.
    ASSERT_EQ(sdvr_start_video_overlay(0, 1, 1, &handle_), SDVR_ERR_NONE);
    Add(10, 10);
    ASSERT_EQ(sdvr_board_disconnect(0), SDVR_ERR_NONE);
    EXPECT_TRUE(Overlays().empty());
}

TEST_F(OverlaySimTest, ThePictureShowsBackgroundPanesAndKeyedOverlays) {
    ASSERT_EQ(sdvr_set_smo_bkg_color(0, 1, 16, 128, 128), SDVR_ERR_NONE);  // black
    ChannelDefinition definition{};
    definition.board_index = 0;
    definition.chan_num = 2;
    definition.video_format = SDVR_VIDEO_ENC_H264;
    sdvr_chan_handle_t channel = 0;
    ASSERT_EQ(sdvr_create_chan(&definition, &channel), SDVR_ERR_NONE);
    // The pane fills the top right quarter of the picture; the other three quarters stay
    // background.
    SmoGridRecord pane{};
    pane.x = static_cast<uint16_t>(width_ / 2);
    pane.y = 0;
    pane.enable = 1;
    pane.width = static_cast<uint16_t>(width_ / 2);
    pane.height = static_cast<uint16_t>(height_ / 2);
    pane.show = 1;
    ASSERT_EQ(sdvr_set_smo_grid_ex(channel, 1, &pane), SDVR_ERR_NONE);

    std::vector<uint8_t> rgb = Picture();
    // Outside the pane: the background. Inside: the camera's pattern (its
    // first bar, across the middle half, is grey).
    EXPECT_EQ(Pixel(rgb, 10, 10)[0], 0);
    EXPECT_EQ(Pixel(rgb, width_ - 10, height_ - 10)[1], 0);
    // Row height / 8 + 5 falls in the middle half of the pane, which spans rows height / 8 to 3 *
    // height / 8. For 576 lines that is row 77, within 72 to 216.
    EXPECT_GT(Pixel(rgb, width_ / 2 + 10, height_ / 8 + 5)[0], 100);
    const std::vector<uint8_t> panesOnly = rgb;

    // An overlay over the pane's top-left corner, white caption keyed on its
    // transparent luma: only the caption's pixels change, shown opaque.
    const uint8_t n = Add(static_cast<uint16_t>(width_ / 2), static_cast<uint16_t>(height_ / 2));
    // Puts the overlay exactly over the pane, so its transparent part lies on camera pixels and
    // any wrongly drawn one shows up in the comparison below.
    ASSERT_EQ(sdvr_smo_set_overlay_pos(handle_, n, static_cast<uint16_t>(width_ / 2), 0),
              SDVR_ERR_NONE);
    SendSolid(Placement(n, 20, 10, 4, 6), 235, 128, 128);
    EXPECT_EQ(Picture(), panesOnly);  // not shown yet
    ASSERT_EQ(sdvr_smo_show_overlay(handle_, n, 255), SDVR_ERR_NONE);
    rgb = Picture();
    for (uint32_t y = 0; y < height_; ++y) {
        for (uint32_t x = 0; x < width_; ++x) {
            // The overlay starts at width / 2 and the 20 x 10 caption at (4, 6) within it, which
            // gives columns 4 to 23 past the middle and rows 6 to 15.
            const bool caption = x >= width_ / 2 + 4 && x < width_ / 2 + 24 && y >= 6 && y < 16;
            const uint8_t* p = Pixel(rgb, x, y);
            if (caption) {
                // An ASSERT stops at the first wrong pixel instead of reporting every one of a
                // whole picture. Luma 235 is white in video range and comes out as 255.
                ASSERT_EQ(p[0], 255) << x << "," << y;
                ASSERT_EQ(p[2], 255) << x << "," << y;
            } else {
                ASSERT_EQ(0, std::memcmp(p, Pixel(panesOnly, x, y), 3)) << x << "," << y;
            }
        }
    }
    // Shown with 128, the caption is blended half and half.
    ASSERT_EQ(sdvr_smo_show_overlay(handle_, n, 128), SDVR_ERR_NONE);
    rgb = Picture();
    // Taken from the picture without overlay, since the caption now hides the pane at this place.
    const uint8_t under = Pixel(panesOnly, width_ / 2 + 5, 7)[0];
    // Alpha weighs the caption by 128 / 255 and the pane by 127 / 255. Over a black pixel that
    // gives 255 * 128 / 255 = 128; one step is allowed for rounding.
    EXPECT_NEAR(Pixel(rgb, width_ / 2 + 5, 7)[0], (255 * 128 + under * 127) / 255, 1);

    // A paused pane is not drawn.
    ASSERT_EQ(sdvr_pause_smo_grid(channel, 1, 1), SDVR_ERR_NONE);
    rgb = Picture();
    // Row 100 lies below the caption, which is still shown, so the black seen here is the
    // background in place of the pane.
    EXPECT_EQ(Pixel(rgb, width_ / 2 + 10, 100)[0], 0);
}

TEST_F(OverlaySimTest, ThePortBackgroundIsBlackUntilSetThenItsColour) {
    // Y, Cb, Cr as set (none: the port as the board came up) and the colour
    // a monitor shows outside the panes.
    const struct {
        // The row with false has to come first, because a colour once set stays on the port for
        // the rows after it.
        bool Set;
        uint8_t Y, Cb, Cr;
        uint8_t R, G, B;
    } cases[] = {
        {false, 0, 0, 0, 0, 0, 0},      {true, 0, 0, 0, 0, 0, 0},
        {true, 16, 128, 128, 0, 0, 0},  {true, 235, 128, 128, 255, 255, 255},
        {true, 81, 90, 240, 255, 0, 0}, {true, 41, 240, 110, 0, 0, 255},
        {true, 145, 54, 34, 0, 255, 0},
    };
    // The usual video-range conversion turns 81, 90, 240 into about 254, 0, 0, hence the tolerance
    // of 2. The same formula would make 0, 0, 0 a green, yet black is expected for it.
    for (const auto& c : cases) {
        // The braces turn the bytes into ints; a uint8_t would be printed as a character.
        SCOPED_TRACE(testing::Message() << int{c.Y} << "," << int{c.Cb} << "," << int{c.Cr});
        if (c.Set) {
            ASSERT_EQ(sdvr_set_smo_bkg_color(0, 1, c.Y, c.Cb, c.Cr), SDVR_ERR_NONE);
        }
        const std::vector<uint8_t> rgb = Picture();
        // No pane exists here, so both corners and the centre must show the background. The first
        // pair names its type so that the braced ones after it can be deduced.
        for (const auto& at : {std::pair<uint32_t, uint32_t>{0, 0},
                               {width_ / 2, height_ / 2},
                               {width_ - 1, height_ - 1}}) {
            const uint8_t* p = Pixel(rgb, at.first, at.second);
            EXPECT_NEAR(p[0], c.R, 2);
            EXPECT_NEAR(p[1], c.G, 2);
            EXPECT_NEAR(p[2], c.B, 2);
        }
    }
}

TEST_F(OverlaySimTest, ThePictureIsWrittenAsAPng) {
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "overlay_png_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/port1.png";
    ASSERT_EQ(sdvr_sim_write_smo_png(0, 1, path.c_str()), SDVR_ERR_NONE);
    std::ifstream file(path, std::ios::binary);
    // Eight signature bytes, the chunk's length and type at four each, then width and height at
    // four each: 24. A shorter file fails the stream check after the read.
    std::vector<unsigned char> head(24);
    file.read(reinterpret_cast<char*>(head.data()), 24);
    ASSERT_TRUE(file);
    EXPECT_EQ(0, std::memcmp(head.data(), "\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(0, std::memcmp(head.data() + 12, "IHDR", 4));
    // PNG stores numbers with the highest byte first: 704 arrives as 0, 0, 2, 192.
    const uint32_t w = head[16] << 24 | head[17] << 16 | head[18] << 8 | head[19];
    const uint32_t h = head[20] << 24 | head[21] << 16 | head[22] << 8 | head[23];
    EXPECT_EQ(w, width_);
    EXPECT_EQ(h, height_);
    // Signature, IHDR, one IDAT of the filtered rows in stored deflate
    // blocks (a 5-byte header per 65535 bytes, zlib header and Adler-32),
    // IEND.
    const std::size_t raw = std::size_t{height_} * (width_ * 3 + 1);
    const std::size_t blocks = (raw + 65534) / 65535;
    file.seekg(0, std::ios::end);
    EXPECT_EQ(static_cast<std::size_t>(file.tellg()),
              8 + 25 + (12 + 2 + 5 * blocks + raw + 4) + 12);
    // The file goes first, since rmdir removes only an empty folder.
    std::remove(path.c_str());
    rmdir(dir);
    EXPECT_EQ(sdvr_sim_write_smo_png(0, 1, "no-such-folder/x.png"), SDVR_ERR_SIM_FILE);
    // The folder in path is gone by now, yet the port and the board are what gets reported, so
    // they are checked before the file is opened.
    EXPECT_EQ(sdvr_sim_write_smo_png(0, 9, path.c_str()), SDVR_ERR_INVALID_SMO_PORT);
    EXPECT_EQ(sdvr_sim_write_smo_png(7, 1, path.c_str()), SDVR_ERR_INVALID_BOARD);
}

}  // namespace
