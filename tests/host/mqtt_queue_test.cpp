// The broker bridge's outgoing queue: events kept in order up to a bound,
// the oldest dropped and counted past it; states never dropped, sent once
// at their latest payload, all sent again by Resend, availability first;
// many threads handing in at once.
#include "broker/mqtt_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace corvane::host {
namespace {

std::vector<MqttMessage> Drain(MqttQueue& q) {
    std::vector<MqttMessage> out;
    while (auto m = q.Next()) {
        out.push_back(*m);
    }
    return out;
}

TEST(MqttQueue, EventsInOrderStatesAtTheirLatestPayload) {
    MqttQueue q(100, 1 << 20, "c/available");
    q.Put("c/events", "1");
    q.State("c/1/1/motion", "ON");
    q.Put("c/events", "2");
    q.State("c/1/1/motion", "OFF");  // still waiting: sent once, as OFF
    q.State("c/1/alarm/0", "ON");
    EXPECT_EQ(Drain(q), (std::vector<MqttMessage>{{"c/events", "1", false},
                                                  {"c/1/1/motion", "OFF", true},
                                                  {"c/events", "2", false},
                                                  {"c/1/alarm/0", "ON", true}}));
    // Once sent, a new change waits again.
    q.State("c/1/1/motion", "ON");
    EXPECT_EQ(Drain(q), (std::vector<MqttMessage>{{"c/1/1/motion", "ON", true}}));
    EXPECT_EQ(q.StateOf("c/1/1/motion"), "ON");
    EXPECT_EQ(q.StateOf("c/none"), "");
}

TEST(MqttQueue, FullQueueDropsTheOldestEventsNeverStates) {
    MqttQueue q(3, 1 << 20, "c/available");
    q.State("c/1/alarm/0", "ON");
    for (int i = 0; i < 6; ++i) {
        q.Put("c/events", std::to_string(i));
    }
    q.State("c/1/alarm/1", "OFF");
    const MqttQueue::Counts c = q.Now();
    EXPECT_EQ(c.Dropped, 3u);
    EXPECT_EQ(c.Queued, 8u);
    EXPECT_EQ(Drain(q), (std::vector<MqttMessage>{{"c/1/alarm/0", "ON", true},
                                                  {"c/events", "3", false},
                                                  {"c/events", "4", false},
                                                  {"c/events", "5", false},
                                                  {"c/1/alarm/1", "OFF", true}}));
    EXPECT_EQ(q.Now().Waiting, 0u);
}

TEST(MqttQueue, ByteBoundDropsTheOldestAndTooLargeIsNeverKept) {
    // Topic "t" and a payload of 9: 10 bytes an event.
    MqttQueue q(100, 25, "a");
    q.Put("t", "000000000");
    q.Put("t", "111111111");
    q.Put("t", "222222222");  // 30 bytes: the first goes
    EXPECT_EQ(q.Now().Dropped, 1u);
    EXPECT_EQ(q.Now().WaitingBytes, 20u);
    q.Put("t", std::string(30, 'x'));  // larger than the whole queue
    EXPECT_EQ(q.Now().Dropped, 2u);
    EXPECT_EQ(Drain(q),
              (std::vector<MqttMessage>{{"t", "111111111", false}, {"t", "222222222", false}}));
}

TEST(MqttQueue, ResendPutsEveryStateFirstAvailabilityAtTheHead) {
    MqttQueue q(100, 1 << 20, "c/available");
    q.State("c/1/0/motion", "OFF");
    q.State("c/available", "online");
    q.State("c/1/alarm/0", "ON");
    Drain(q);
    q.Put("c/events", "during the outage");
    q.State("c/1/alarm/0", "OFF");  // waiting, and queued again by Resend
    q.Resend();
    EXPECT_EQ(Drain(q), (std::vector<MqttMessage>{{"c/available", "online", true},
                                                  {"c/1/0/motion", "OFF", true},
                                                  {"c/1/alarm/0", "OFF", true},
                                                  {"c/events", "during the outage", false}}));
}

TEST(MqttQueue, WhatCouldNotBeSentWaitsAgainAtTheHead) {
    MqttQueue q(2, 1 << 20, "a");
    q.State("s", "ON");
    q.Put("e", "1");
    q.Put("e", "2");
    std::optional<MqttMessage> state = q.Next();
    std::optional<MqttMessage> first = q.Next();
    ASSERT_TRUE(state && first);
    q.Requeue(*first);
    q.Requeue(*state);
    EXPECT_EQ(Drain(q),
              (std::vector<MqttMessage>{{"s", "ON", true}, {"e", "1", false}, {"e", "2", false}}));
    // With the queue full meanwhile, the one given back is dropped and
    // counted: it is the oldest.
    q.Put("e", "3");
    first = q.Next();
    q.Put("e", "4");
    q.Put("e", "5");
    q.Requeue(*first);
    EXPECT_EQ(q.Now().Dropped, 1u);
    EXPECT_EQ(Drain(q), (std::vector<MqttMessage>{{"e", "4", false}, {"e", "5", false}}));
}

TEST(MqttQueue, WakesTheSenderOnEveryHandIn) {
    int wakes = 0;
    MqttQueue q(10, 1 << 20, "a", [&wakes] { ++wakes; });
    q.Put("e", "1");
    q.State("s", "ON");
    q.Resend();
    EXPECT_EQ(wakes, 3);
}

TEST(MqttQueue, ManyThreadsHandInWhileOneSends) {
    MqttQueue q(50, 1 << 20, "a");
    constexpr int Threads = 4;
    constexpr int Each = 2000;
    std::atomic<bool> done{false};
    std::uint64_t events = 0;
    std::map<std::string, std::string> lastState;
    std::thread sender([&] {
        while (!done.load() || q.Now().Waiting > 0) {
            if (auto m = q.Next()) {
                if (m->Retained) {
                    lastState[m->Topic] = m->Payload;
                } else {
                    ++events;
                }
            }
        }
    });
    std::vector<std::thread> producers;
    for (int t = 0; t < Threads; ++t) {
        producers.emplace_back([&q, t] {
            for (int i = 0; i < Each; ++i) {
                q.Put("e", std::to_string(i));
                q.State("s/" + std::to_string(t), std::to_string(i));
            }
        });
    }
    for (std::thread& p : producers) {
        p.join();
    }
    done.store(true);
    sender.join();
    const MqttQueue::Counts c = q.Now();
    EXPECT_EQ(c.Queued, static_cast<std::uint64_t>(2 * Threads * Each));
    // Every event was either sent or counted as dropped, and every state was
    // sent at its last payload.
    EXPECT_EQ(events + c.Dropped, static_cast<std::uint64_t>(Threads * Each));
    ASSERT_EQ(lastState.size(), static_cast<std::size_t>(Threads));
    for (int t = 0; t < Threads; ++t) {
        EXPECT_EQ(lastState["s/" + std::to_string(t)], std::to_string(Each - 1));
    }
}

}  // namespace
}  // namespace corvane::host
