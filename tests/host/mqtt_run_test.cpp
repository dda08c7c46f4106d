// End to end with a real broker: mosquitto on a free loopback port of the
// test's own, corvane-host on the demo's boards with --mqtt, and a
// subscriber of the test's collecting what the host publishes.
//
// - availability: "online" after Open, retained (a subscriber that comes
//   later still reads it); after kill -9 of the host the broker's last will
//   reads "offline", retained too;
// - the scenario's motion on device 1 camera 1, ON then OFF; its alarm
//   input 0 ON; the relay state that a set topic published by the test
//   causes, and the relay's Trigger report in the event log after the
//   command; a malformed set topic ignored with a message;
// - every JSON document the host published parses (python3's json module);
// - the broker stopped and started again mid-run: the host goes on
//   recording, connects again and publishes every retained state again (the
//   broker keeps nothing over a restart, so a retained state read after it
//   was published again).
//
// Waits are bounded (the scenario's events come 3 to 9 s after Open); no
// time is asserted.
#include "host_process.h"
#include "mqtt_test_broker.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace corvane::host::test {
namespace {

namespace fs = std::filesystem;

// Generous bounds for a loaded machine; a pass takes much less.
constexpr int StartMs = 30'000;
constexpr int EventMs = 30'000;

std::string Scenario() { return std::string(CORVANE_SAMPLES_DIR) + "/demo-scenario.xml"; }

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Polls a file until it holds text; false after timeoutMs.
bool WaitForText(const std::string& path, const std::string& text, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (ReadAll(path).find(text) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Every payload of topic written one a line and read back by python3's json
// module; returns the count, -1 when one does not parse.
int JsonDocuments(const std::vector<Received>& messages, const std::string& topic,
                  const std::string& tag) {
    const std::string path = tag + ".jsonl";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    int count = 0;
    for (const Received& m : messages) {
        if (m.Topic == topic) {
            out << m.Payload << '\n';
            ++count;
        }
    }
    out.close();
    const HostRun check = RunProgram("python3",
                                     {"-c",
                                      "import json,sys\n"
                                      "for line in open(sys.argv[1], encoding='utf-8'):\n"
                                      "    json.loads(line)\n",
                                      path},
                                     tag + "-json");
    return check.ExitCode == 0 ? count : -1;
}

TEST(BrokerRun, DemoEventsCommandsAndTheLastWill) {
    TestBroker broker("broker-demo");
    ASSERT_TRUE(broker.Start()) << broker.Log();
    MqttProbe probe(broker.Port(), "corvane/#");
    ASSERT_TRUE(probe.Ready());

    // A retained command, left on the broker before the host comes: not
    // acted on (it would be at every connection).
    ASSERT_TRUE(probe.Publish("corvane/1/relay/1/set", "ON", true));

    fs::remove_all("demo-out");
    HostProcess host({"--seconds", "60", "--mqtt", broker.Address(), "--mqtt-stats-seconds", "1",
                      "--no-snapshots", "--out", "demo-out"},
                     {"SDVR_SIM_CONFIG=" + Scenario()}, "mqtt-demo");

    ASSERT_TRUE(probe.WaitFor("corvane/available", "online", StartMs))
        << ReadAll("mqtt-demo.out") << ReadAll("mqtt-demo.err");
    ASSERT_TRUE(probe.WaitFor("corvane/1/0/video_loss", "OFF", StartMs));
    {
        // A subscriber that comes later reads the retained states.
        MqttProbe late(broker.Port(), "corvane/#");
        ASSERT_TRUE(late.Ready());
        const auto online = late.WaitFor("corvane/available", "online", StartMs);
        ASSERT_TRUE(online);
        EXPECT_TRUE(late.All()[*online].Retained);
        const auto loss = late.WaitFor("corvane/1/0/video_loss", "OFF", StartMs);
        ASSERT_TRUE(loss);
        EXPECT_TRUE(late.All()[*loss].Retained);
    }

    // The test's commands: a malformed one, then relay 0 of device 1.
    ASSERT_TRUE(probe.Publish("corvane/1/relay/x/set", "ON"));
    ASSERT_TRUE(probe.Publish("corvane/1/relay/0/set", "ON"));
    ASSERT_TRUE(probe.Publish("corvane/1/display/0/set", "2 3"));
    EXPECT_TRUE(probe.WaitFor("corvane/1/relay/0/state", "ON", EventMs));

    const auto motionOn = probe.WaitFor("corvane/1/1/motion", "ON", EventMs);
    ASSERT_TRUE(motionOn);
    EXPECT_TRUE(probe.WaitFor("corvane/1/1/motion", "OFF", EventMs, *motionOn + 1));
    EXPECT_TRUE(probe.WaitFor("corvane/1/alarm/0", "ON", EventMs));
    const auto stats = probe.WaitFor("corvane/stats", "", EventMs);
    ASSERT_TRUE(stats);
    {
        // The host's stats document (the live view's /api/stats) and the
        // bridge's counts.
        const std::string document = probe.All()[*stats].Payload;
        EXPECT_NE(document.find("\"boards\":["), std::string::npos) << document;
        EXPECT_NE(document.find("\"channels\":["), std::string::npos) << document;
        EXPECT_NE(document.find("\"mqtt\":{\"published\":"), std::string::npos) << document;
    }

    // The command and the relay's report after it, in the event log.
    const std::string log = ReadAll("demo-out/events.log");
    const std::size_t command = log.find(
        "mqtt corvane/1/relay/0/set 'ON': command <Qvor><Devices ID=\"2555904\"><Device "
        "Number=\"1\"><Trigger><Output Number=\"0\"");
    ASSERT_NE(command, std::string::npos) << log;
    EXPECT_NE(log.find("<Trigger><Output Number=\"0\" Alarm=\"1\"", command), std::string::npos)
        << log;
    EXPECT_NE(log.find("mqtt ignored corvane/1/relay/x/set 'ON': the relay is not a number"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("mqtt ignored corvane/1/relay/1/set 'ON': a retained message"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("mqtt corvane/1/display/0/set '2 3': command <Qvor><Devices "
                       "ID=\"2555904\"><Device Number=\"1\"><Video><Output Number=\"0\"><Input "
                       "Number=\"2\""),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("<Output Number=\"1\" Alarm=\"1\""), std::string::npos) << log;

    host.Signal(SIGKILL);
    const HostRun run = host.Finish();
    EXPECT_EQ(run.ExitCode, -1);
    EXPECT_TRUE(probe.WaitFor("corvane/available", "offline", EventMs)) << broker.Log();
    {
        MqttProbe after(broker.Port(), "corvane/available");
        ASSERT_TRUE(after.Ready());
        const auto offline = after.WaitFor("corvane/available", "offline", EventMs);
        ASSERT_TRUE(offline);
        EXPECT_TRUE(after.All()[*offline].Retained);
    }
    EXPECT_NE(run.Err.find("mqtt: ignored corvane/1/relay/x/set 'ON'"), std::string::npos)
        << run.Err;

    const std::vector<Received> all = probe.All();
    EXPECT_GT(JsonDocuments(all, "corvane/events", "demo-events"), 20);
    EXPECT_GT(JsonDocuments(all, "corvane/stats", "demo-stats"), 0);
}

// The duration of device 1 video 0 in the host's recordings table.
double Camera0Seconds(const std::string& out) {
    const std::regex row(R"(device 1 video 0\s+h264\s+\d+\s+\d+\s+\d+\s+([0-9.]+) s)");
    std::smatch m;
    return std::regex_search(out, m, row) ? std::stod(m[1]) : -1;
}

TEST(BrokerRun, BrokerRestartedMidRun) {
    constexpr double RunSeconds = 12;
    TestBroker broker("broker-restart");
    ASSERT_TRUE(broker.Start()) << broker.Log();
    fs::remove_all("restart-out");
    HostProcess host({"--seconds", std::to_string(RunSeconds), "--mqtt", broker.Address(),
                      "--no-snapshots", "--out", "restart-out"},
                     {"SDVR_SIM_CONFIG=" + Scenario()}, "mqtt-restart");
    {
        MqttProbe probe(broker.Port(), "corvane/#");
        ASSERT_TRUE(probe.Ready());
        ASSERT_TRUE(probe.WaitFor("corvane/available", "online", StartMs))
            << ReadAll("mqtt-restart.out");
        ASSERT_TRUE(probe.WaitFor("corvane/1/0/video_loss", "OFF", EventMs));
    }
    broker.Stop();
    EXPECT_TRUE(
        WaitForText("mqtt-restart.err", "connection to " + broker.Address() + " lost", StartMs))
        << ReadAll("mqtt-restart.err");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(broker.Start()) << broker.Log();
    ASSERT_TRUE(WaitForText("mqtt-restart.out", "mqtt: connected to " + broker.Address() + " again",
                            StartMs))
        << ReadAll("mqtt-restart.out") << ReadAll("mqtt-restart.err");

    {
        // A fresh broker knows nothing, and these states do not change in
        // the run: what arrives of them now, the host published again.
        MqttProbe probe(broker.Port(), "corvane/#");
        ASSERT_TRUE(probe.Ready());
        const auto online = probe.WaitFor("corvane/available", "online", StartMs);
        ASSERT_TRUE(online) << ReadAll("mqtt-restart.out");
        EXPECT_TRUE(probe.WaitFor("corvane/1/0/video_loss", "OFF", StartMs));
        EXPECT_TRUE(probe.WaitFor("corvane/2/3/motion", "OFF", StartMs));
        {
            // ... and published retained: a later subscriber reads them.
            MqttProbe late(broker.Port(), "corvane/1/0/video_loss");
            ASSERT_TRUE(late.Ready());
            const auto loss = late.WaitFor("corvane/1/0/video_loss", "OFF", StartMs);
            ASSERT_TRUE(loss);
            EXPECT_TRUE(late.All()[*loss].Retained);
        }
        EXPECT_TRUE(probe.WaitFor("corvane/available", "offline", StartMs + 20'000));
    }
    const HostRun run = host.Finish();
    EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    EXPECT_NE(run.Out.find("host: mqtt: connected to " + broker.Address() + " again"),
              std::string::npos)
        << run.Out;
    // The recording went on through the outage: camera 0 of device 1 covers
    // most of the run.
    EXPECT_GT(Camera0Seconds(run.Out), 0.6 * RunSeconds) << run.Out;
}

}  // namespace
}  // namespace corvane::host::test

namespace corvane::host::test {
namespace {

// A CA, a broker certificate it signed for 127.0.0.1, and another CA that
// signed nothing of the broker's; false when openssl fails.
bool MakeCertificates() {
    const std::vector<std::vector<std::string>> steps = {
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.crt",
         "-days", "2", "-subj", "/CN=corvane test CA"},
        {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "broker.key", "-out", "broker.csr",
         "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
        {"x509", "-req", "-in", "broker.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
         "-CAcreateserial", "-out", "broker.crt", "-days", "2", "-copy_extensions", "copy"},
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "other.key", "-out",
         "other.crt", "-days", "2", "-subj", "/CN=another CA"},
    };
    int n = 0;
    for (const auto& args : steps) {
        if (RunProgram("openssl", args, "openssl-" + std::to_string(++n)).ExitCode != 0) {
            return false;
        }
    }
    return true;
}

TEST(BrokerRun, TlsAndLoginAcceptedOrRefusedPasswordNeverShown) {
    ASSERT_TRUE(MakeCertificates()) << ReadAll("openssl-1.err") << ReadAll("openssl-3.err");
    constexpr const char* Password = "pass word 1";
    ASSERT_EQ(RunProgram("mosquitto_passwd", {"-c", "-b", "passwords", "cam", Password},
                         "mosquitto-passwd")
                  .ExitCode,
              0);
    TestBroker broker("broker-tls", {"allow_anonymous false", "password_file passwords",
                                     "cafile ca.crt", "certfile broker.crt", "keyfile broker.key"});
    ASSERT_TRUE(broker.Start()) << broker.Log();
    {
        std::ofstream("right-password") << Password << "\n";
        std::ofstream("wrong-password") << "pass word 2\n";
    }
    const std::string here = fs::current_path().string() + "/";

    struct Case {
        const char* Name;
        const char* CaFile;
        const char* PasswordFile;
        const char* Expect;  // on standard output or standard error
    };
    const std::vector<Case> cases = {
        {"tls-good", "ca.crt", "right-password", "mqtt: connected to "},
        {"tls-password", "ca.crt", "wrong-password", "the broker refused the connection"},
        {"tls-ca", "other.crt", "right-password", "mqtt: cannot connect to "},
    };
    std::vector<std::unique_ptr<HostProcess>> hosts;
    for (const Case& c : cases) {
        fs::create_directories(c.Name);
        hosts.push_back(std::make_unique<HostProcess>(
            std::vector<std::string>{"--seconds", "3", "--no-record", "--no-snapshots", "--mqtt",
                                     broker.Address(), "--mqtt-cafile", here + c.CaFile,
                                     "--mqtt-user", "cam", "--mqtt-password-file",
                                     here + c.PasswordFile},
            std::vector<std::string>{"SDVR_SIM_CONFIG=" + Scenario()}, c.Name, c.Name));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const HostRun run = hosts[i]->Finish();
        const std::string all = run.Out + run.Err;
        EXPECT_EQ(run.ExitCode, 0) << c.Name << "\n" << all;
        EXPECT_NE(all.find(c.Expect), std::string::npos) << c.Name << "\n" << all;
        EXPECT_EQ(all.find("pass word"), std::string::npos) << c.Name << "\n" << all;
        if (std::string(c.Name) != "tls-good") {
            EXPECT_EQ(run.Out.find("mqtt: connected to "), std::string::npos) << c.Name;
        } else {
            EXPECT_NE(run.Out.find(", TLS, user cam"), std::string::npos) << run.Out;
        }
    }
}

// A broker that takes the connection and never answers (a socket that
// listens and is never accepted from): the bridge never gets connected, the
// events pile up in its queue of three and the oldest are dropped, and the
// module's run does not notice.
TEST(BrokerRun, SilentBrokerNeverHoldsUpTheRun) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(fd, 8), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const std::string where = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    constexpr double RunSeconds = 4;
    fs::remove_all("silent-out");
    const HostRun run = RunHost({"--seconds", std::to_string(RunSeconds), "--mqtt", where,
                                 "--mqtt-queue", "3", "--no-snapshots", "--out", "silent-out"},
                                {"SDVR_SIM_CONFIG=" + Scenario()}, "mqtt-silent");
    close(fd);
    EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    const std::regex summary(R"(mqtt: 0 messages published, (\d+) dropped, 0 connections)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.Out, m, summary)) << run.Out;
    // The start-up reports, the first frames' loss and motion events, the
    // descriptions: far more than three.
    EXPECT_GT(std::stoi(m[1]), 10) << run.Out;
    EXPECT_NE(run.Out.find("messages not sent: the broker was not reachable at the end"),
              std::string::npos)
        << run.Out;
    EXPECT_GT(Camera0Seconds(run.Out), 0.6 * RunSeconds) << run.Out;
}

}  // namespace
}  // namespace corvane::host::test
