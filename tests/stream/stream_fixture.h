// stream_fixture.h - one simulated board in BoardList (device 3, four
// cameras), the module's stream callback registered with the SDK, a test
// clock, and helpers that deliver buffers through the simulator and read
// back the frames and device events the core received.
#ifndef CORVANE_TESTS_STREAM_STREAM_FIXTURE_H
#define CORVANE_TESTS_STREAM_STREAM_FIXTURE_H

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/corvane_board.h"
#include "device_event.h"
#include "module/board_access.h"
#include "module/stream_callback.h"
#include "pt_clock.h"
#include "sdvr_sim.h"
#include "sim_board_fixture.h"

namespace corvane_test {

// 2026-12-22 10:00:00.250 UTC.
inline const pt::datetime kStreamStart =
    pt::encodedate(2026, 12, 22) + pt::encodetime(10, 0, 0, 250);
inline constexpr std::uint32_t kDevice = 3;

// One Video > Input element of a device event, by attribute.
using Attributes = std::map<std::string, std::string>;

class StreamTest : public SimBoardTest {
protected:
    void SetUp() override {
        SimBoardTest::SetUp();
        clock.emplace(kStreamStart);
    }
    void TearDown() override {
        SimBoardTest::TearDown();
        clock.reset();
    }

    // Starts the SDK with one board of four cameras, builds the board as
    // Open does and puts it into slot 0 of BoardList.
    CCorvaneBoard& StartBoard(bool mpeg4 = false) {
        Start("<Board num_cameras=\"4\" num_microphones=\"4\"/>");
        EXPECT_EQ(sdvr_set_stream_callback(&StreamCallback), SDVR_ERR_NONE);
        PciAttributes pci{};
        EXPECT_EQ(sdvr_get_pci_attrib(0, &pci), SDVR_ERR_NONE);
        auto made = std::make_unique<CCorvaneBoard>(0, false, false, mpeg4, "", "", pci, nullptr);
        made->DeviceNumber = kDevice;
        board = made.get();
        ResizeBoardList(1);
        EXPECT_TRUE(StoreBoard(0, std::move(made)));
        sdvr_sim_journal_clear();
        recorder.Clear();  // what the construction logged
        return *board;
    }

    CCorvaneInput& Input(int camera = 0) { return *board->Inputs[camera]; }
    sdvr_chan_handle_t Handle(int camera = 0) { return Input(camera).ChannelHandle.load(); }

    struct Buffer {
        std::uint8_t type = 5;
        std::vector<std::uint8_t> payload{1, 2, 3, 4};
        std::uint64_t stamp = 0;
        std::uint8_t motion = 0;
        std::uint8_t flags = 0;
        std::uint32_t context = 7;
    };

    static sdvr_err_t DeliverTo(sdvr_chan_handle_t handle, const Buffer& b) {
        sdvr_sim_stream_t s{};
        s.frame_type = b.type;
        s.motion_value = b.motion;
        s.signal_flags = b.flags;
        s.context = b.context;
        s.payload = b.payload.data();
        s.payload_size = static_cast<std::uint32_t>(b.payload.size());
        s.timestamp = b.stamp;
        return sdvr_sim_deliver_stream(handle, &s);
    }
    sdvr_err_t Deliver(const Buffer& b, int camera = 0) { return DeliverTo(Handle(camera), b); }

    static std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t first) {
        std::vector<std::uint8_t> v(n);
        for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(first + i);
        return v;
    }

    // The PES events (video and audio frames) the core received, in order.
    std::vector<RecordedEvent> Frames() const {
        std::vector<RecordedEvent> out;
        for (auto& e : recorder.Events())
            if (e.record.Kind == KindVideoFrame || e.record.Kind == KindAudioFrame)
                out.push_back(e);
        return out;
    }

    // The Input elements of the Video device events, in order, with the
    // device number as "Device".
    std::vector<Attributes> VideoEvents() const {
        std::vector<Attributes> out;
        for (auto& e : recorder.OfKind(KindDeviceEvent)) {
            TiXmlDocument doc;
            doc.Parse(e.text.c_str());
            const TiXmlElement* device = DeviceOfEvent(doc);
            if (device == nullptr) continue;
            const TiXmlElement* video = device->FirstChildElement("Video");
            if (video == nullptr) continue;
            for (const TiXmlElement* in = video->FirstChildElement(); in != nullptr;
                 in = in->NextSiblingElement()) {
                Attributes a;
                a["Device"] = device->Attribute("Number") ? device->Attribute("Number") : "";
                a["Element"] = in->ValueStr();
                std::string order;
                for (const TiXmlAttribute* at = in->FirstAttribute(); at != nullptr;
                     at = at->Next()) {
                    a[at->Name()] = at->Value();
                    order += std::string(order.empty() ? "" : " ") + at->Name();
                }
                a["Order"] = order;
                out.push_back(a);
            }
        }
        return out;
    }

    // The events that carry "Loss" or "Motion", as those values in order.
    std::vector<std::string> Values(const std::string& name) const {
        std::vector<std::string> out;
        for (auto& a : VideoEvents())
            if (a.count(name) != 0) out.push_back(a.at(name));
        return out;
    }

    static std::uint32_t Calls(const char* name) { return sdvr_sim_call_count(name); }

    std::optional<pt::scoped_test_clock> clock;
    CCorvaneBoard* board = nullptr;
};

}  // namespace corvane_test

#endif  // CORVANE_TESTS_STREAM_STREAM_FIXTURE_H
