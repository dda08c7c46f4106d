// mqtt_bridge.h - MqttBridge, the module's events on an MQTT broker and its commands back.
//
// The broker bridge: the module's events published on an MQTT broker, and
// the broker's set topics turned into device commands for the core to send
// (topics and payloads in broker/mqtt_messages.h, docs/reference-core.md).
//
// Threads. Consume runs on the module's threads, inside the core's
// callback: it turns an XML event into messages and hands them to the
// bounded queue (broker/mqtt_queue.h), which never waits for the network;
// frames and heartbeats return at once. One thread of the bridge's own owns
// the connection (libmosquitto, driven by poll on its socket): it connects,
// sends what waits, reads the set topics, keeps the connection alive and,
// when the broker goes away, connects again after 0.5 s, 1 s, 2 s, ... up to
// 30 s, sending every retained state again once it is back. The commands
// read from the broker wait in the bridge until the core's main thread takes
// them (TakeCommands) and sends them through Write, outside the callback.
//
// Availability: the connection's last will is "offline" (retained) on
// <prefix>/available, so a host that dies reads offline; Online publishes
// "online" after Open, Stop "offline" before it disconnects.
#ifndef CORVANE_HOST_BROKER_MQTT_BRIDGE_H
#define CORVANE_HOST_BROKER_MQTT_BRIDGE_H

#include "broker/mqtt_queue.h"
#include "broker/mqtt_settings.h"
#include "core/console.h"
#include "core/event_consumer.h"
#include "events/event_log.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace corvane::host {

// A device command read from a set topic, for the core to send.
struct MqttCommand {
    std::string Topic;
    std::string Payload;  // as received, made safe for a log line
    std::string Text;     // the command's XML
};

class MqttBridge final : public EventConsumer {
public:
    // The stats document published every StatsSeconds; called on the
    // bridge's thread.
    using StatsSource = std::function<std::string()>;

    // log may be null. REQUIRES: console, log and stats outlive the bridge.
    MqttBridge(MqttSettings settings, const Console& console, EventLog* log, StatsSource stats);
    ~MqttBridge() override;
    MqttBridge(const MqttBridge&) = delete;
    MqttBridge& operator=(const MqttBridge&) = delete;

    // Sets the connection up and starts the bridge's thread, which connects
    // in the background. On failure (a TLS file the library refuses, no
    // memory) returns false and sets error.
    bool Start(std::string& error);

    void Consume(const CheckedEvent& event) override;

    // <prefix>/available "online" (after Open).
    void Online();

    // The commands read since the last call, oldest first.
    std::vector<MqttCommand> TakeCommands();

    // <prefix>/available "offline"; then, while connected and for at most
    // flush, sends what waits; disconnects and joins the thread.
    void Stop(std::chrono::milliseconds flush = std::chrono::milliseconds(3000));

    struct Counts {
        std::uint64_t Published = 0;    // messages handed to the connection
        std::uint64_t Dropped = 0;      // events dropped from the full queue
        std::uint64_t Connections = 0;  // accepted by the broker
        std::uint64_t Commands = 0;     // set topics turned into commands
        std::uint64_t Ignored = 0;      // set topics ignored (malformed, retained)
        bool Connected = false;
        std::size_t Waiting = 0;
    };
    Counts Now() const;
    // "mqtt: 120 messages published, 0 dropped, 2 connections, 1 command, 0 ignored"
    std::string SummaryLine() const;

private:
    enum class Link { Idle, Connecting, Connected };

    void Run();
    void Wake();
    void Attempt();
    void Lost(const std::string& reason);
    void SendWaiting();
    void Ignore(const std::string& topic, const std::string& payload, const std::string& reason);
    void OnConnect(int rc);
    void OnDisconnect(int rc);
    void OnPublish(int mid);
    void OnMessage(const mosquitto_message& message);
    std::string Where() const;

    static void ConnectThunk(mosquitto*, void* self, int rc);
    static void DisconnectThunk(mosquitto*, void* self, int rc);
    static void PublishThunk(mosquitto*, void* self, int mid);
    static void MessageThunk(mosquitto*, void* self, const mosquitto_message* message);

    const MqttSettings Settings;
    const Console& Out;
    EventLog* const Log;
    const StatsSource Stats;
    const std::string AvailableTopic;

    int WakeFd = -1;
    MqttQueue Queue;
    mosquitto* Client = nullptr;
    std::thread Thread;

    // The bridge's thread only.
    using Clock = std::chrono::steady_clock;
    Link State = Link::Idle;
    bool FirstAttempt = true;
    bool GiveUp = false;  // an address the library cannot use at all
    Clock::duration Backoff;
    Clock::time_point NextAttempt;
    Clock::time_point ConnectDeadline;
    Clock::time_point NextStats;
    Clock::time_point LostAt;
    std::vector<int> QosOneWaiting;  // message ids of QoS 1 publishes not yet acknowledged
    MqttHolds Holds;

    // Board index -> device number, from the last module description.
    mutable std::mutex DevicesMutex;
    std::vector<int> BoardDevices;

    mutable std::mutex CommandsMutex;
    std::vector<MqttCommand> Commands;

    std::atomic<bool> Stopping{false};
    std::atomic<bool> Stopped{false};
    std::atomic<std::int64_t> FlushUntilNs{0};
    std::atomic<bool> ConnectedNow{false};
    std::atomic<std::uint64_t> PublishedCount{0};
    std::atomic<std::uint64_t> ConnectionCount{0};
    std::atomic<std::uint64_t> CommandCount{0};
    std::atomic<std::uint64_t> IgnoredCount{0};
};

}  // namespace corvane::host

#endif  // CORVANE_HOST_BROKER_MQTT_BRIDGE_H
