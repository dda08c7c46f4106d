// Configuration on one core thread while other threads use the same board:
// the stream thread's motion debounce, the description on another core
// thread, and the SDK's sensor thread. Run under the thread sanitizer these
// find any access the locks do not order.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "board/device_description.h"
#include "config_fixture.h"

namespace {

using corvane_test::ConfigTest;

constexpr int kRounds = 200;

std::string MotionDelta(int round) {
    return "<Device><Video><Input Number=\"0\"><Motion BeginThreshold=\"" + std::to_string(round) +
           "\" EndThreshold=\"" + std::to_string(2 * round) + "\"/></Input></Video></Device>";
}

TEST_F(ConfigTest, MotionTimingChangesUnderTheInputLockWhileFramesAreDelivered) {
    CCorvaneBoard& board = OneBoard("num_cameras=\"1\"");
    CCorvaneInput& input = *board.Inputs[0];
    std::atomic<bool> done{false};
    std::thread stream([&] {
        // What the stream delivery does per frame: both values under Lock,
        // always a pair written by one configuration.
        while (!done.load()) {
            std::lock_guard lock(input.Lock);
            if (input.BeginThreshold != 250) {
                ASSERT_EQ(input.EndThreshold, 2 * input.BeginThreshold);
            }
        }
    });
    for (int round = 1; round <= kRounds; ++round) Apply(board, MotionDelta(round));
    done = true;
    stream.join();
    EXPECT_EQ(input.BeginThreshold, kRounds);
    EXPECT_EQ(input.EndThreshold, 2 * kRounds);
}

TEST_F(ConfigTest, DescriptionOnAnotherCoreThreadSeesWholeConfigurations) {
    CCorvaneBoard& board = OneBoard("num_cameras=\"2\" num_sensors=\"2\" num_relays=\"1\"");
    std::thread describer([&] {
        // As the module description does: under the board's lock.
        for (int round = 0; round < kRounds; ++round) {
            std::this_thread::yield();
            std::lock_guard<std::mutex> lock(board.BoardLock);
            auto device = DescribeDevice(board);
            ASSERT_NE(device, nullptr);
            const TiXmlElement* video = device->FirstChildElement("Video");
            ASSERT_NE(video, nullptr);
            const TiXmlElement* first = video->FirstChildElement("Input");
            const TiXmlElement* second =
                first != nullptr ? first->NextSiblingElement("Input") : nullptr;
            ASSERT_NE(second, nullptr);
            // Both names come from one configuration: never a half-applied one.
            const std::string a = first->Attribute("Name");
            const std::string b = second->Attribute("Name");
            if (a != "Input 1") {
                ASSERT_EQ(a.substr(1), b.substr(1)) << a << " / " << b;
            }
        }
    });
    std::thread sensors([&] {
        for (int round = 0; round < kRounds; ++round)
            board.OnSensors(static_cast<std::uint32_t>(round));
    });
    for (int round = 0; round < kRounds; ++round) {
        const std::string tag = std::to_string(round);
        Apply(board, "<Device><Trigger><Input Number=\"1\" Name=\"S" + tag +
                         "\" NormallyClosed=\"" + std::to_string(round % 2) +
                         "\"/></Trigger><Video><Input Number=\"0\" Name=\"A" + tag +
                         "\"><OSD Position=\"" + tag + "\"/></Input><Input Number=\"1\" Name=\"B" +
                         tag + "\"/><Output Number=\"0\" Name=\"O" + tag + "\"/></Video></Device>");
    }
    describer.join();
    sensors.join();
    EXPECT_EQ(board.Inputs[0]->Name, "A" + std::to_string(kRounds - 1));
    EXPECT_EQ(board.Sensors[1]->Name, "S" + std::to_string(kRounds - 1));
}

}  // namespace
