// channel_fixture.h - a fresh simulated SDK with board 0 connected, a
// recording core, and helpers to read back what the module did to a channel.
#ifndef CORVANE_TESTS_CHANNEL_CHANNEL_FIXTURE_H
#define CORVANE_TESTS_CHANNEL_CHANNEL_FIXTURE_H

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <memory>
#include <string>
#include <vector>

#include "channel/corvane_input.h"
#include "event_recorder.h"
#include "module/module_state.h"
#include "sdvr_sdk.h"
#include "sdvr_sim.h"
#include "sim_journal.h"
#include "sim_reset.h"

namespace corvane_test {

class ChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(FreshSimulator());
        ASSERT_EQ(sdvr_sdk_init(), SDVR_ERR_NONE);
        ASSERT_EQ(sdvr_sim_set_field(0, "connected", "1"), SDVR_ERR_NONE);
        recorder.Install();
        EventCallback = &EventRecorder::Callback;
    }
    void TearDown() override {
        sdvr_sim_clear_faults();
        EventCallback = nullptr;
        recorder.Uninstall();
        sdvr_sdk_close();
        sdvr_sim_reset();
    }

    // An input of board 0, camera `camera`, as the board constructor makes it.
    static std::unique_ptr<CCorvaneInput> MakeInput(std::uint32_t firmwareLevel = 3,
                                                    bool mpeg4 = false,
                                                    const TiXmlElement* entry = nullptr,
                                                    std::uint8_t camera = 0) {
        return std::make_unique<CCorvaneInput>(0, camera, 0, 0, false, firmwareLevel, mpeg4, entry);
    }

    // The channel's encoder record as the SDK holds it.
    static EncoderParams Params(const CCorvaneInput& input) {
        EncoderParams p{};
        EXPECT_EQ(sdvr_get_video_encoder_channel_params(input.ChannelHandle, 0, &p), SDVR_ERR_NONE);
        return p;
    }
    static std::uint32_t H264Quality(const EncoderParams& p) { return (p.codec.h264 >> 8) & 0x7F; }
    static std::uint32_t H264Frame(const EncoderParams& p) { return p.codec.h264 & 0x7F; }
    static std::uint32_t H264Mode(const EncoderParams& p) { return (p.codec.h264 >> 25) & 7; }
    static std::uint32_t H264EncMode(const EncoderParams& p) { return (p.codec.h264 >> 28) & 7; }

    // Parses `xml` into a fresh element (kept alive by the fixture).
    const TiXmlElement& Element(const std::string& xml) {
        docs_.push_back(std::make_unique<TiXmlDocument>());
        docs_.back()->Parse(xml.c_str());
        const TiXmlElement* root = docs_.back()->RootElement();
        EXPECT_NE(root, nullptr) << xml;
        return *root;
    }

    static std::vector<std::string> Journal() { return corvane_test::SimJournal(); }
    // The journal lines of one call, in order.
    static std::vector<std::string> JournalOf(const std::string& call) {
        return corvane_test::SimJournalOf(call);
    }
    // Names of the calls journalled, in order, without those in `skip`.
    static std::vector<std::string> CallNames(const std::vector<std::string>& skip = {}) {
        std::vector<std::string> names;
        for (const auto& line : Journal()) {
            std::string name = line.substr(0, line.find('('));
            bool skipped = false;
            for (const auto& s : skip) skipped = skipped || s == name;
            if (!skipped) names.push_back(name);
        }
        return names;
    }

    // The error text of a code, as the log lines carry it.
    static std::string Text(sdvr_err_t code) { return sdvr_get_error_text(code); }

    bool Logged(const std::string& text) const {
        for (const auto& t : recorder.LogTexts())
            if (t == text) return true;
        return false;
    }

    EventRecorder recorder;

private:
    std::vector<std::unique_ptr<TiXmlDocument>> docs_;
};

}  // namespace corvane_test

#endif  // CORVANE_TESTS_CHANNEL_CHANNEL_FIXTURE_H
