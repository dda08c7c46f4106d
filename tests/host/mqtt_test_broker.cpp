/*
 * Runs a real mosquitto process for a test and watches its traffic through a libmosquitto client.
 * The broker's port and configuration file are fixed at construction, so Start can be called again
 * after Stop and clients find the broker at the same address. On the probe's side, the library's
 * network thread delivers callbacks that fill the shared state under Mutex and signal Changed,
 * while the test's thread waits on that state. A test calls Start, builds the probe, and waits for
 * Ready before it publishes what the probe should see.
 */
#include "mqtt_test_broker.h"

#include <arpa/inet.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace corvane::host::test {
namespace {

// A port nobody listens on now: the kernel's choice for a socket bound to
// port 0, let go again.
int FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    // Port 0 becomes a real number at bind, and getsockname reads it back into address.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::runtime_error("no free loopback port");
    }
    close(fd);
    return ntohs(address.sin_port);
}

// Tests only that a TCP connection is taken; no MQTT packet is sent before the socket closes.
bool Accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

}  // namespace

TestBroker::TestBroker(std::string tag, const std::vector<std::string>& settings)
    : Tag(std::move(tag)), PortNumber(FreeLoopbackPort()) {
    std::ofstream conf(Tag + ".conf");
    conf << "listener " << PortNumber << " 127.0.0.1\n";
    for (const std::string& line : settings) {
        conf << line << "\n";
    }
    // Run as root (a container), the broker would take another user's
    // rights and could not read the test's files.
    if (geteuid() == 0) {
        conf << "user root\n";
    }
    conf << "persistence false\n"
         << "log_dest stderr\n"
         << "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n";
}

TestBroker::~TestBroker() { Stop(); }

bool TestBroker::Start(int timeoutMs) {
    // An earlier broker has to end first, since it holds the port the new one binds.
    Stop();
    // Each start gets its own output name, so a second start writes under Tag-2 and leaves the
    // output of Tag-1 for Log to read.
    Process = HostProcess::Program("/usr/sbin/mosquitto", {"-c", Tag + ".conf"},
                                   Tag + "-" + std::to_string(++Starts));
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (Accepts(PortNumber)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Does nothing without a process, so Start and the destructor can call it whatever happened
// before.
void TestBroker::Stop() {
    if (Process) {
        Process->Signal(SIGTERM);
        Process->Finish(10'000);
        Process.reset();
    }
}

// Joins the error output of all starts, oldest first; a file that cannot be opened adds nothing.
std::string TestBroker::Log() const {
    std::string all;
    for (int i = 1; i <= Starts; ++i) {
        std::ifstream in(Tag + "-" + std::to_string(i) + ".err");
        std::ostringstream s;
        s << in.rdbuf();
        all += s.str();
    }
    return all;
}

MqttProbe::MqttProbe(int port, const std::string& subscription) : Subscription(subscription) {
    mosquitto_lib_init();
    // With no client id given, the library makes one up, which requires the clean session (true).
    // The last argument comes back to the callbacks as self.
    Client = mosquitto_new(nullptr, true, this);
    if (Client == nullptr) {
        throw std::runtime_error("no mosquitto client");
    }
    mosquitto_subscribe_callback_set(Client, &MqttProbe::OnSubscribe);
    mosquitto_message_callback_set(Client, &MqttProbe::OnMessage);
    // Subscribing here waits for the broker's acceptance, which mosquitto_connect does not, and
    // renews the subscription after a reconnect, as a clean session keeps none.
    mosquitto_connect_callback_set(Client, [](mosquitto* m, void* self, int rc) {
        if (rc == 0) {
            mosquitto_subscribe(m, nullptr, static_cast<MqttProbe*>(self)->Subscription.c_str(), 1);
        }
    });
    if (mosquitto_connect(Client, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS ||
        mosquitto_loop_start(Client) != MOSQ_ERR_SUCCESS) {
        throw std::runtime_error("cannot connect the probe to port " + std::to_string(port));
    }
}

// The network thread is stopped before the client is destroyed, as its callbacks use both the
// client and this object.
MqttProbe::~MqttProbe() {
    mosquitto_disconnect(Client);
    mosquitto_loop_stop(Client, true);
    mosquitto_destroy(Client);
}

void MqttProbe::OnSubscribe(mosquitto*, void* self, int, int, const int*) {
    auto* probe = static_cast<MqttProbe*>(self);
    std::lock_guard lock(probe->Mutex);
    probe->Subscribed = true;
    probe->Changed.notify_all();
}

void MqttProbe::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* probe = static_cast<MqttProbe*>(self);
    Received r;
    r.Topic = message->topic;
    // The payload is copied by its length, as it may hold zero bytes and has no terminator; the
    // library frees the message after the callback.
    r.Payload.assign(static_cast<const char*>(message->payload),
                     static_cast<std::size_t>(message->payloadlen));
    r.Retained = message->retain;
    std::lock_guard lock(probe->Mutex);
    probe->Messages.push_back(std::move(r));
    probe->Changed.notify_all();
}

// Returns at once if the subscription was answered before the call, since the flag is tested
// before waiting.
bool MqttProbe::Ready(int timeoutMs) {
    std::unique_lock lock(Mutex);
    return Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [this] { return Subscribed; });
}

// Searches messages already collected as well as new ones, so one that arrived before the call is
// found. To wait for a later match, pass the last index plus one: after a result of 3, from = 4.
std::optional<std::size_t> MqttProbe::WaitFor(const std::string& topic, const std::string& payload,
                                              int timeoutMs, std::size_t from) {
    std::optional<std::size_t> found;
    std::unique_lock lock(Mutex);
    Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (std::size_t i = from; i < Messages.size(); ++i) {
            if (Messages[i].Topic == topic && (payload.empty() || Messages[i].Payload == payload)) {
                found = i;
                return true;
            }
        }
        return false;
    });
    return found;
}

// Returns a copy taken under the lock, as the network thread may be appending.
std::vector<Received> MqttProbe::All() const {
    std::lock_guard lock(Mutex);
    return Messages;
}

// True means the library took the message for sending at QoS 1, not that the broker has
// acknowledged it.
bool MqttProbe::Publish(const std::string& topic, const std::string& payload, bool retain) {
    return mosquitto_publish(Client, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                             payload.data(), 1, retain) == MOSQ_ERR_SUCCESS;
}

}  // namespace corvane::host::test
