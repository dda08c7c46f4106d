// mqtt_test_broker.h - a test's own mosquitto broker and a collecting subscriber.
//
// A mosquitto broker of the test's own, on a free loopback port with a
// private configuration (no persistence, anonymous clients), and a
// subscriber that collects everything that arrives on its topics.
#ifndef CORVANE_TESTS_HOST_MQTT_TEST_BROKER_H
#define CORVANE_TESTS_HOST_MQTT_TEST_BROKER_H

#include "host_process.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace corvane::host::test {

class TestBroker {
public:
    // tag names the configuration and output files in the working folder;
    // settings are the listener's lines of the configuration (anonymous
    // clients by default; TLS files, a password file, ...).
    explicit TestBroker(std::string tag,
                        const std::vector<std::string>& settings = {"allow_anonymous true"});
    ~TestBroker();

    // Starts mosquitto (on the same port every time) and waits until it
    // takes connections; false when it does not within timeoutMs.
    bool Start(int timeoutMs = 10'000);
    // SIGTERM, and waits for it to end.
    void Stop();

    int Port() const { return PortNumber; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(PortNumber); }
    // What the broker printed (its log).
    std::string Log() const;

private:
    std::string Tag;
    int PortNumber = 0;
    int Starts = 0;
    std::unique_ptr<HostProcess> Process;
};

struct Received {
    std::string Topic;
    std::string Payload;
    bool Retained = false;
};

class MqttProbe {
public:
    // Connects to the broker on port and subscribes to subscription
    // ("corvane/#"); the client's own thread collects.
    MqttProbe(int port, const std::string& subscription);
    ~MqttProbe();
    MqttProbe(const MqttProbe&) = delete;
    MqttProbe& operator=(const MqttProbe&) = delete;

    // True once the broker accepted the subscription (within timeoutMs).
    bool Ready(int timeoutMs = 10'000);
    // The index of the first message at or after from with this topic (and
    // this payload, unless empty); none after timeoutMs.
    std::optional<std::size_t> WaitFor(const std::string& topic, const std::string& payload,
                                       int timeoutMs, std::size_t from = 0);
    std::vector<Received> All() const;
    bool Publish(const std::string& topic, const std::string& payload, bool retain = false);

private:
    static void OnSubscribe(mosquitto*, void* self, int, int, const int*);
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);

    mosquitto* Client = nullptr;
    const std::string Subscription;
    mutable std::mutex Mutex;
    std::condition_variable Changed;
    bool Subscribed = false;
    std::vector<Received> Messages;
};

}  // namespace corvane::host::test

#endif  // CORVANE_TESTS_HOST_MQTT_TEST_BROKER_H
