// service_fixture.h - boards served on a controlled clock.
//
// The module's time (a pt test clock) and the simulated boards' host clock
// stand at the same second and move together, so that the board clock, the
// holds and the tours are decided by the test alone. Helpers read what the
// core received (relay reports) and what a spot monitor shows (the
// stand-in's panes and pauses).
#ifndef CORVANE_TESTS_SERVICE_SERVICE_FIXTURE_H
#define CORVANE_TESTS_SERVICE_SERVICE_FIXTURE_H

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/host_records.h"
#include "device_event.h"
#include "pt_clock.h"
#include "sdvr_sim.h"
#include "sim_board_fixture.h"

namespace corvane_test {

// 2024-03-01 12:00:07 UTC, and the module's clock a quarter second later.
constexpr std::int64_t kSeconds = 1709294407;
constexpr pt::datetime kStart = pt::utodatetime(kSeconds) + 250;

class ServiceClockTest : public SimBoardTest {
protected:
    void SetUp() override {
        SimBoardTest::SetUp();
        clock_.emplace(kStart);
        ASSERT_EQ(sdvr_sim_set_host_time(kSeconds), SDVR_ERR_NONE);
    }
    void TearDown() override {
        SimBoardTest::TearDown();  // the simulator's reset frees its host clock
        clock_.reset();
    }

    static pt::datetime Now() { return pt::now(true); }

    // Moves both clocks on by ms milliseconds.
    void Advance(pt::datetime ms) {
        clock_->clock().advance(ms);
        ASSERT_EQ(sdvr_sim_set_host_time((Now() - pt::UnixEpoch) / 1000), SDVR_ERR_NONE);
    }

    static std::string Field(std::uint32_t board, const std::string& name) {
        char value[256];
        const sdvr_err_t code = sdvr_sim_get_field(board, name.c_str(), value, sizeof value);
        EXPECT_EQ(code, SDVR_ERR_NONE) << name << ": " << sdvr_get_error_text(code);
        return code == SDVR_ERR_NONE ? value : "";
    }
    static void SetField(std::uint32_t board, const std::string& name, const std::string& value) {
        ASSERT_EQ(sdvr_sim_set_field(board, name.c_str(), value.c_str()), SDVR_ERR_NONE) << name;
    }

    // What port `port` of board 0 shows: "channel@x,y+widthxheight" for each
    // pane that is shown and not paused, in channel order, space-separated.
    // A full-picture pane of a one-pane port reads "channel@0,0+0x0".
    static std::string Showing(int port, int channels) {
        std::string shown;
        for (int c = 0; c < channels; ++c) {
            const std::string prefix = "smo." + std::to_string(port) + ".";
            const std::string pane = Field(0, prefix + "pane." + std::to_string(c));
            unsigned x = 0, y = 0, reserved = 0, enable = 0, width = 0, height = 0, show = 0;
            if (std::sscanf(pane.c_str(),
                            "{x=%u, y=%u, reserved_cell=%u, enable=%u, width=%u, height=%u, "
                            "show=%u}",
                            &x, &y, &reserved, &enable, &width, &height, &show) != 7)
                continue;
            const bool paused = Field(0, prefix + "paused." + std::to_string(c)) == "1";
            const bool fullPicture = width == 0 && height == 0;
            if (paused || (show == 0 && !fullPicture)) continue;
            if (!shown.empty()) shown += ' ';
            shown += std::to_string(c) + "@" + std::to_string(x) + "," + std::to_string(y) + "+" +
                     std::to_string(width) + "x" + std::to_string(height);
        }
        return shown;
    }

    // Every relay report the core received, in order, as
    // "Number=Alarm ..." with the time checked against `seconds`/`millis`
    // when given.
    std::vector<std::string> RelayReports(std::optional<std::int64_t> seconds = std::nullopt,
                                          std::optional<int> millis = std::nullopt) const {
        return TriggerReports(recorder.OfKind(KindDeviceEvent), "Output", true,
                              [&](const TiXmlElement& output) {
                                  if (seconds) {
                                      EXPECT_EQ(output.Attribute("Time"), std::to_string(*seconds));
                                  }
                                  if (millis) {
                                      EXPECT_EQ(output.Attribute("Milliseconds"),
                                                std::to_string(*millis));
                                  }
                              });
    }

    // The SDK calls journalled since the last clear, as "name(arguments)"
    // without results, the simulator's own control lines left out.
    static std::vector<std::string> Calls(const std::string& prefix = "") {
        std::vector<std::string> calls;
        for (const std::string& line : Journal()) {
            if (line.rfind("sim: ", 0) == 0 || line.rfind(prefix, 0) != 0) continue;
            calls.push_back(line.substr(0, line.find(") = ") + 1));
        }
        return calls;
    }

private:
    std::optional<pt::scoped_test_clock> clock_;
};

}  // namespace corvane_test

#endif  // CORVANE_TESTS_SERVICE_SERVICE_FIXTURE_H
