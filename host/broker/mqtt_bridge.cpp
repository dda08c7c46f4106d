/*
 * Carries module events to an MQTT broker and brings requests back as command texts. Consume fills
 * Queue; Run, on the bridge's own thread, drives libmosquitto with poll and lets SendWaiting empty
 * Queue into it. In the other direction OnMessage fills Commands, which TakeCommands hands out.
 * Attempt, OnConnect and Lost move the link between its states on that one thread, so the link's
 * fields need no lock, while commands, board numbers and counters cross threads under mutexes or
 * as atomics. Start has to succeed before anything is sent, and Stop joins the thread before the
 * client is destroyed.
 */
#include "broker/mqtt_bridge.h"

#include "core/device_signals.h"
#include "core/module_records.h"
#include "events/device_table.h"

#include <mosquitto.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace corvane::host {
namespace {

using namespace std::chrono_literals;

constexpr auto MinBackoff = std::chrono::milliseconds(500);
constexpr auto MaxBackoff = std::chrono::seconds(30);
// How long a connection may take from the socket's connect to the broker's
// answer.
constexpr auto ConnectTimeout = std::chrono::seconds(10);
// At most this many messages go out per turn of the loop, so that reading
// (the set topics, the broker's acknowledgements) keeps its turn.
constexpr int SendBatch = 100;
constexpr std::size_t MaxWaitingCommands = 100;

std::int64_t NowUnixMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The steady clock as a plain number, so that a deadline fits into an atomic integer shared
// between Stop and Run.
std::int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string Seconds(std::chrono::steady_clock::duration d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f s", std::chrono::duration<double>(d).count());
    return buf;
}

// MOSQ_ERR_ERRNO means the cause is in errno, so this has to be called before anything else can
// overwrite errno.
std::string ErrorText(int rc) {
    if (rc == MOSQ_ERR_ERRNO) {
        return std::strerror(errno);
    }
    return mosquitto_strerror(rc);
}

// Library setup is process-wide, so call_once keeps it to one run even when several bridges start.
void InitLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

std::string Plural(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// Members are initialised in the order the class declares them, and that order matters here:
// AvailableTopic is built from Settings, and Queue takes AvailableTopic and a callback that uses
// WakeFd. A failed eventfd leaves WakeFd negative, which Start reports.
MqttBridge::MqttBridge(MqttSettings settings, const Console& console, EventLog* log,
                       StatsSource stats)
    : Settings(std::move(settings)),
      Out(console),
      Log(log),
      Stats(std::move(stats)),
      AvailableTopic(MqttAvailableTopic(Settings.Prefix)),
      WakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      Queue(Settings.QueueMessages, Settings.QueueBytes, AvailableTopic, [this] { Wake(); }),
      Backoff(MinBackoff) {}

// The thread uses Client and WakeFd, so it is joined before either is released. After an earlier
// Stop the call here returns at once; otherwise the zero flush leaves no time for waiting
// messages.
MqttBridge::~MqttBridge() {
    Stop(0ms);
    if (Client != nullptr) {
        mosquitto_destroy(Client);
    }
    if (WakeFd >= 0) {
        close(WakeFd);
    }
}

// Ends the poll in Run early. An eventfd adds up what is written to it, so several wakes before
// the thread's next read merge into one.
void MqttBridge::Wake() {
    if (WakeFd >= 0) {
        const std::uint64_t one = 1;
        // A full counter already wakes the thread; nothing else can fail.
        [[maybe_unused]] const ssize_t n = write(WakeFd, &one, sizeof one);
    }
}

std::string MqttBridge::Where() const {
    const std::string port = std::to_string(Settings.PortOrDefault());
    // A colon in the host marks an IPv6 address, which needs brackets to keep the port apart:
    // "::1" with port 1883 becomes "[::1]:1883".
    return Settings.Host.find(':') != std::string::npos ? "[" + Settings.Host + "]:" + port
                                                        : Settings.Host + ":" + port;
}

// The last will, login, TLS files and callbacks are all set before the thread starts, because
// connecting uses them. A broker that cannot be reached is no failure here, since Run keeps
// trying. When this returns false no thread runs, and the destructor frees a client that was
// already made.
bool MqttBridge::Start(std::string& error) {
    if (WakeFd < 0) {
        error = std::string("mqtt: no event descriptor: ") + std::strerror(errno);
        return false;
    }
    InitLibrary();
    // A null id lets a random one be used, which libmosquitto allows only with a clean session
    // (true). The broker then keeps no subscriptions across connections, so OnConnect makes them
    // each time. The last argument comes back as self in the callbacks.
    Client = mosquitto_new(nullptr, true, this);
    if (Client == nullptr) {
        error = std::string("mqtt: cannot make a client: ") + std::strerror(errno);
        return false;
    }
    mosquitto_int_option(Client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    const char* offline = "offline";
    int rc = mosquitto_will_set(Client, AvailableTopic.c_str(), static_cast<int>(strlen(offline)),
                                offline, 1, true);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = "mqtt: cannot set the last will on '" + AvailableTopic + "': " + ErrorText(rc);
        return false;
    }
    if (!Settings.User.empty()) {
        rc = mosquitto_username_pw_set(Client, Settings.User.c_str(),
                                       Settings.Password.empty() ? nullptr
                                                                 : Settings.Password.c_str());
        if (rc != MOSQ_ERR_SUCCESS) {
            error = "mqtt: cannot set the login of --mqtt-user: " + ErrorText(rc);
            return false;
        }
    }
    if (Settings.Tls()) {
        // Checked one by one beforehand so that the message can name the option and the path; an
        // error from mosquitto_tls_set covers all the files together.
        for (const auto& [option, path] : {std::pair{"--mqtt-cafile", &Settings.CaFile},
                                           std::pair{"--mqtt-certfile", &Settings.CertFile},
                                           std::pair{"--mqtt-keyfile", &Settings.KeyFile}}) {
            if (!path->empty() && access(path->c_str(), R_OK) != 0) {
                error = std::string("mqtt: cannot read ") + option + " '" + *path +
                        "': " + std::strerror(errno);
                return false;
            }
        }
        // The library takes null, not an empty string, for an option that is not given.
        const auto orNull = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
        rc = mosquitto_tls_set(Client, orNull(Settings.CaFile), orNull(Settings.CaPath),
                               orNull(Settings.CertFile), orNull(Settings.KeyFile), nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            error =
                "mqtt: the TLS files are not usable (--mqtt-cafile, --mqtt-capath, "
                "--mqtt-certfile, --mqtt-keyfile): " +
                ErrorText(rc);
            return false;
        }
    }
    mosquitto_connect_callback_set(Client, &MqttBridge::ConnectThunk);
    mosquitto_disconnect_callback_set(Client, &MqttBridge::DisconnectThunk);
    mosquitto_publish_callback_set(Client, &MqttBridge::PublishThunk);
    mosquitto_message_callback_set(Client, &MqttBridge::MessageThunk);
    Out.Line("mqtt: broker " + Where() + ", topics under " + Settings.Prefix + "/" +
             (Settings.Tls() ? ", TLS" : "") +
             (Settings.User.empty() ? "" : ", user " + MqttLogSafe(Settings.User)));
    Thread = std::thread([this] { Run(); });
    return true;
}

// The library calls plain functions, so each thunk casts self back to the bridge. The callbacks
// run inside the mosquitto calls that Run makes, hence on the bridge's thread.
void MqttBridge::ConnectThunk(mosquitto*, void* self, int rc) {
    static_cast<MqttBridge*>(self)->OnConnect(rc);
}
void MqttBridge::DisconnectThunk(mosquitto*, void* self, int rc) {
    static_cast<MqttBridge*>(self)->OnDisconnect(rc);
}
void MqttBridge::PublishThunk(mosquitto*, void* self, int mid) {
    static_cast<MqttBridge*>(self)->OnPublish(mid);
}
void MqttBridge::MessageThunk(mosquitto*, void* self, const mosquitto_message* message) {
    if (message != nullptr) {
        static_cast<MqttBridge*>(self)->OnMessage(*message);
    }
}

// An accepted event gives its specific messages first (signals or a board error) and then one JSON
// message on the events topic. A module description also renews the board table that later log
// events are looked up in.
void MqttBridge::Consume(const CheckedEvent& event) {
    const std::uint64_t kind = event.View.Kind;
    // After Stop has set Stopped, new events are discarded here, so the queue can run empty.
    if ((kind != KindDevice && kind != KindLog && kind != KindDescription) || !event.XmlParsed ||
        event.Text.empty() || Stopped.load(std::memory_order_relaxed)) {
        return;
    }
    const std::string& prefix = Settings.Prefix;
    std::vector<DeviceSignal> signals;
    if (kind == KindDevice) {
        signals = ReadDeviceSignals(event.Text);
        for (MqttMessage& m : MqttSignalMessages(prefix, signals)) {
            // A retained message is a state that Resend can bring back after a reconnect; the
            // others are single events.
            if (m.Retained) {
                Queue.State(m.Topic, std::move(m.Payload));
            } else {
                Queue.Put(std::move(m.Topic), std::move(m.Payload));
            }
        }
    } else if (kind == KindLog) {
        if (auto error = ReadMqttBoardError(event.Xml.LogLevel, event.Xml.LogText)) {
            // Device 0 stands for an error without a board or with one the last description did
            // not list. With BoardDevices {5, 8}, board 1 gives device 8 and board 2 gives 0.
            int device = 0;
            if (error->Board >= 0) {
                std::lock_guard lock(DevicesMutex);
                if (static_cast<std::size_t>(error->Board) < BoardDevices.size()) {
                    device = BoardDevices[static_cast<std::size_t>(error->Board)];
                }
            }
            Queue.Put(MqttErrorTopic(prefix, device), std::move(error->Text));
        }
    } else {
        // Present boards come first, in the order of their SDK index.
        std::vector<int> devices;
        for (const DeviceRow& row : ReadDeviceRows(std::string(event.Text))) {
            int number = 0;
            const char* end = row.Number.data() + row.Number.size();
            if (!row.Stored && std::from_chars(row.Number.data(), end, number).ptr == end) {
                devices.push_back(number);
            }
        }
        // The position in the list is the board index, so the list is replaced as a whole. It is
        // built before the lock is taken, which keeps the lock short.
        std::lock_guard lock(DevicesMutex);
        BoardDevices = std::move(devices);
    }
    Queue.Put(MqttEventsTopic(prefix), MqttEventJson(kind, event.Text, NowUnixMs(),
                                                     kind == KindDevice ? &signals : nullptr));
}

void MqttBridge::Online() { Queue.State(AvailableTopic, "online"); }

// The exchange leaves an empty list behind, so each command is handed out once and the lock is
// held just for the swap.
std::vector<MqttCommand> MqttBridge::TakeCommands() {
    std::lock_guard lock(CommandsMutex);
    return std::exchange(Commands, {});
}

// Must not be called on the bridge's own thread, which it joins. The first call does the work;
// later ones return at once, as does a call when no thread was started.
void MqttBridge::Stop(std::chrono::milliseconds flush) {
    if (Stopped.exchange(true)) {
        return;
    }
    if (!Thread.joinable()) {
        return;
    }
    Queue.State(AvailableTopic, "offline");
    // The deadline is stored before Stopping, because Run reads Stopping first and then the
    // deadline; the other way round it could still see 0 and end without flushing. "offline" is
    // queued earlier still, so that the flush includes it.
    FlushUntilNs.store(SteadyNs() + std::chrono::nanoseconds(flush).count());
    Stopping.store(true);
    Wake();
    Thread.join();
    const Counts c = Now();
    if (c.Waiting > 0) {
        Out.Line("mqtt: " + Plural(c.Waiting, "message", "messages") +
                 " not sent: the broker was not reachable at the end");
    }
}

// The values are read one after another, so while the bridge runs they need not belong to the same
// instant.
MqttBridge::Counts MqttBridge::Now() const {
    const MqttQueue::Counts q = Queue.Now();
    Counts c;
    c.Published = PublishedCount.load();
    c.Dropped = q.Dropped;
    c.Connections = ConnectionCount.load();
    c.Commands = CommandCount.load();
    c.Ignored = IgnoredCount.load();
    c.Connected = ConnectedNow.load();
    c.Waiting = q.Waiting;
    return c;
}

std::string MqttBridge::SummaryLine() const {
    const Counts c = Now();
    return "mqtt: " + Plural(c.Published, "message", "messages") + " published, " +
           std::to_string(c.Dropped) + " dropped, " +
           Plural(c.Connections, "connection", "connections") + ", " +
           Plural(c.Commands, "command", "commands") + ", " + std::to_string(c.Ignored) +
           " ignored";
}

// One turn checks for the end, starts or times out a connection, sends what waits, sleeps in poll,
// and then lets the library read, write and do its upkeep. The loop goes on without a connection
// too, so that it can retry and notice Stopping.
void MqttBridge::Run() {
    NextAttempt = Clock::now();
    while (true) {
        const auto now = Clock::now();
        if (Stopping.load()) {
            const bool late = SteadyNs() >= FlushUntilNs.load();
            // Nothing waiting in the queue or the library is not enough: the QoS 1 publishes,
            // "offline" among them, must also be acknowledged. Without a connection there is
            // nothing to flush, so the loop ends at once.
            const bool drained = State == Link::Connected && Queue.Now().Waiting == 0 &&
                                 !mosquitto_want_write(Client) && QosOneWaiting.empty();
            if (State != Link::Connected || late || drained) {
                break;
            }
        }
        if (State == Link::Idle && !Stopping.load() && !GiveUp && now >= NextAttempt) {
            Attempt();
        }
        if (State == Link::Connecting && now >= ConnectDeadline) {
            Lost("no answer from the broker within " + Seconds(ConnectTimeout));
        }
        if (State == Link::Connected) {
            // OnConnect sets NextStats to the current time, so the first document goes out right
            // after connecting. Queued before SendWaiting, it can leave in the same turn.
            if (Stats && Settings.StatsSeconds > 0 && !Stopping.load() && now >= NextStats) {
                Queue.Put(MqttStatsTopic(Settings.Prefix), Stats());
                NextStats = now + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(Settings.StatsSeconds));
            }
            SendWaiting();
        }

        // With TLS, data may already lie decrypted in the library where poll cannot see it, hence
        // the shorter sleep. ConnectDeadline does not shorten the sleep, so it may be noticed up
        // to a second late.
        auto wake = now + (Settings.Tls() ? 100ms : 1000ms);
        if (State == Link::Idle && !GiveUp) {
            wake = std::min(wake, NextAttempt);
        }
        if (State == Link::Connected && Stats && Settings.StatsSeconds > 0) {
            wake = std::min(wake, NextStats);
        }
        const int fd = mosquitto_socket(Client);
        pollfd fds[2] = {{WakeFd, POLLIN, 0}, {fd, 0, 0}};
        if (fd >= 0) {
            // POLLOUT is asked for only while output is pending; an idle socket is nearly always
            // writable and would end every poll at once.
            fds[1].events =
                static_cast<short>(POLLIN | (mosquitto_want_write(Client) ? POLLOUT : 0));
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now);
        // The cast cuts off fractions, so 1 ms is added to avoid waking just before the time:
        // 250.7 ms becomes 251. A time already past is clamped to 0, since poll takes a negative
        // timeout as waiting for ever.
        const int timeout = static_cast<int>(std::clamp<std::int64_t>(wait.count() + 1, 0, 1000));
        // No sleep while messages wait and the library can take more, as after a full batch. With
        // output pending, POLLOUT ends the sleep instead.
        poll(fds, fd >= 0 ? 2 : 1,
             State == Link::Connected && Queue.Now().Waiting > 0 && !mosquitto_want_write(Client)
                 ? 0
                 : timeout);
        // Reading resets the eventfd counter; left as it is, it would make every later poll return
        // at once.
        if ((fds[0].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = read(WakeFd, &count, sizeof count);
        }
        if (fd < 0 || mosquitto_socket(Client) < 0) {
            continue;
        }
        // Read even without a readable socket: a TLS layer may hold what it
        // already read. On a socket with nothing to read this returns at once.
        int rc = mosquitto_loop_read(Client, 1);
        if (rc != MOSQ_ERR_SUCCESS) {
            Lost(ErrorText(rc));
            continue;
        }
        // The socket is asked for again before each step, because the step before may have closed
        // it.
        if (mosquitto_socket(Client) >= 0 && mosquitto_want_write(Client)) {
            rc = mosquitto_loop_write(Client, 1);
            if (rc != MOSQ_ERR_SUCCESS) {
                Lost(ErrorText(rc));
                continue;
            }
        }
        if (mosquitto_socket(Client) >= 0) {
            // Sends the keep-alive pings and notices a broker that no longer answers them.
            rc = mosquitto_loop_misc(Client);
            if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN) {
                Lost(ErrorText(rc));
            }
        }
    }
    if (State == Link::Connected && (Queue.Now().Waiting > 0 || !QosOneWaiting.empty())) {
        // "offline" not confirmed in time: the connection ends without a
        // DISCONNECT, so that the broker publishes the last will instead.
        shutdown(mosquitto_socket(Client), SHUT_RDWR);
    } else if (State == Link::Connected) {
        // A proper DISCONNECT makes the broker discard the last will; "offline" has been
        // acknowledged by now. The loop below gives the packet up to 20 waits of 50 ms, about one
        // second, to leave.
        mosquitto_disconnect(Client);
        for (int i = 0; i < 20 && mosquitto_socket(Client) >= 0 && mosquitto_want_write(Client);
             ++i) {
            pollfd fd{mosquitto_socket(Client), POLLOUT, 0};
            poll(&fd, 1, 50);
            if (mosquitto_loop_write(Client, 1) != MOSQ_ERR_SUCCESS) {
                break;
            }
        }
    }
    State = Link::Idle;
    ConnectedNow.store(false);
}

void MqttBridge::Attempt() {
    const int rc =
        FirstAttempt ? mosquitto_connect_async(Client, Settings.Host.c_str(),
                                               Settings.PortOrDefault(), Settings.KeepAliveSeconds)
                     : mosquitto_reconnect_async(Client);
    // An address refused as invalid on the first try would fail each time, so no further attempt
    // is made. Other errors are retried, with mosquitto_reconnect_async reusing the stored
    // address.
    if (rc == MOSQ_ERR_INVAL && FirstAttempt) {
        GiveUp = true;
        Out.Error("mqtt: cannot use the broker address " + Where() + ": " + ErrorText(rc));
        return;
    }
    FirstAttempt = false;
    // Set before the result is looked at, because Lost does nothing while the link is Idle and
    // would then schedule no retry.
    State = Link::Connecting;
    ConnectDeadline = Clock::now() + ConnectTimeout;
    if (rc != MOSQ_ERR_SUCCESS) {
        Lost(ErrorText(rc));
    }
}

void MqttBridge::Lost(const std::string& reason) {
    // One failure can arrive twice, from OnDisconnect inside a library call and again from that
    // call's result. The second finds the link Idle, so it is reported once and the wait doubles
    // once.
    if (State == Link::Idle) {
        return;
    }
    const bool wasConnected = State == Link::Connected;
    State = Link::Idle;
    ConnectedNow.store(false);
    // Ids of the ended connection must not keep Run from seeing the queue as drained.
    QosOneWaiting.clear();
    const auto now = Clock::now();
    if (wasConnected) {
        LostAt = now;
        Backoff = MinBackoff;
    }
    NextAttempt = now + Backoff;
    if (!Stopping.load()) {
        Out.Error("mqtt: " +
                  std::string(wasConnected ? "connection to " + Where() + " lost"
                                           : "cannot connect to " + Where()) +
                  " (" + reason + "); trying again in " + Seconds(Backoff));
    }
    // Doubled after use, so the wait just scheduled is the one reported. After 16 s the next would
    // be 32 s and is cut to 30 s.
    Backoff = std::min<Clock::duration>(Backoff * 2, MaxBackoff);
}

void MqttBridge::OnConnect(int rc) {
    if (rc != 0) {
        // The library closes the connection after this.
        Lost(std::string("the broker refused the connection: ") + mosquitto_connack_string(rc));
        return;
    }
    const auto now = Clock::now();
    const std::uint64_t n = ++ConnectionCount;
    State = Link::Connected;
    ConnectedNow.store(true);
    Backoff = MinBackoff;
    // A failed subscription is reported but the connection stays, so events still go out.
    for (const std::string& topic : MqttSubscriptions(Settings.Prefix)) {
        const int s = mosquitto_subscribe(Client, nullptr, topic.c_str(), 1);
        if (s != MOSQ_ERR_SUCCESS) {
            Out.Error("mqtt: cannot subscribe to " + topic + ": " + ErrorText(s));
        }
    }
    Queue.Resend();
    NextStats = now;
    // LostAt is set when an established connection ends, so it has a meaning from the second
    // connection on.
    Out.Line("mqtt: connected to " + Where() +
             (n > 1 ? " again, " + Seconds(now - LostAt) + " after the connection was lost" : ""));
    if (Log != nullptr) {
        Log->Note("mqtt", "connected to " + Where());
    }
}

void MqttBridge::OnDisconnect(int rc) {
    if (State != Link::Idle) {
        Lost(rc == MOSQ_ERR_SUCCESS ? std::string("disconnected") : ErrorText(rc));
    }
}

// For QoS 1 this means the broker acknowledged the message. It is also called for QoS 0 messages,
// whose ids are not in the list, so nothing is erased.
void MqttBridge::OnPublish(int mid) { std::erase(QosOneWaiting, mid); }

void MqttBridge::Ignore(const std::string& topic, const std::string& payload,
                        const std::string& reason) {
    ++IgnoredCount;
    const std::string line =
        "ignored " + MqttLogSafe(topic) + " '" + MqttLogSafe(payload) + "': " + reason;
    Out.Error("mqtt: " + line);
    if (Log != nullptr) {
        Log->Note("mqtt", line);
    }
}

void MqttBridge::OnMessage(const mosquitto_message& message) {
    const std::string topic = message.topic != nullptr ? message.topic : "";
    // The payload is not zero-terminated, so its length comes from payloadlen; a missing payload
    // becomes an empty string.
    const std::string payload(static_cast<const char*>(message.payload),
                              message.payload != nullptr && message.payloadlen > 0
                                  ? static_cast<std::size_t>(message.payloadlen)
                                  : 0);
    // The broker delivers retained messages again on each new subscription, so obeying them would
    // repeat an old command at every reconnect.
    if (message.retain) {
        Ignore(topic, payload, "a retained message (a command counts only when it is sent)");
        return;
    }
    // The topic is read first because its target decides how the payload is parsed.
    const MqttParsedTopic parsed = ParseMqttSetTopic(Settings.Prefix, topic);
    if (!parsed.Target) {
        Ignore(topic, payload, parsed.Error);
        return;
    }
    const MqttSetTarget& target = *parsed.Target;
    const MqttParsedRequest read = ParseMqttSetPayload(target.What, payload);
    if (!read.Request) {
        Ignore(topic, payload, read.Error);
        return;
    }
    std::string refused;
    std::vector<MqttCommand> commands;
    // One request can give several command texts. None at all means it was refused, and refused
    // then holds the reason.
    for (std::string& text : Holds.Commands(target, *read.Request, NowUnixMs(), refused)) {
        commands.push_back({topic, MqttLogSafe(payload), std::move(text)});
    }
    if (commands.empty()) {
        Ignore(topic, payload, refused);
        return;
    }
    std::lock_guard lock(CommandsMutex);
    // The commands of one message are taken together or not at all: with 98 waiting, 2 more fit,
    // but 3 would make 101 and all three are refused.
    if (Commands.size() + commands.size() > MaxWaitingCommands) {
        ++IgnoredCount;
        Out.Error("mqtt: ignored " + MqttLogSafe(topic) + ": " +
                  std::to_string(MaxWaitingCommands) + " commands already wait to be sent");
        return;
    }
    // Counts the message once, however many command texts it gave.
    CommandCount += 1;
    for (MqttCommand& c : commands) {
        Commands.push_back(std::move(c));
    }
}

void MqttBridge::SendWaiting() {
    // Stops as soon as the library has output it could not write, so that a backlog stays in the
    // bounded Queue instead of growing inside the library.
    for (int sent = 0; sent < SendBatch && !mosquitto_want_write(Client); ++sent) {
        std::optional<MqttMessage> m = Queue.Next();
        if (!m) {
            return;
        }
        // Availability alone uses QoS 1, because Run needs the broker's acknowledgement of
        // "offline" to know that it arrived before disconnecting.
        const bool qosOne = m->Topic == AvailableTopic;
        int mid = 0;
        const int rc =
            mosquitto_publish(Client, &mid, m->Topic.c_str(), static_cast<int>(m->Payload.size()),
                              m->Payload.data(), qosOne ? 1 : 0, m->Retained);
        // The connection failed, not the message, so the message goes back to the queue for the
        // next connection. The reason is taken first, while errno still holds it.
        if (rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_ERRNO) {
            const std::string reason = ErrorText(rc);
            Queue.Requeue(std::move(*m));
            Lost(reason);
            return;
        }
        // Any other error concerns this message alone; it is reported and left out, and the rest
        // goes on.
        if (rc != MOSQ_ERR_SUCCESS) {
            Out.Error("mqtt: " + m->Topic + " not published: " + ErrorText(rc));
            continue;
        }
        ++PublishedCount;
        if (qosOne) {
            QosOneWaiting.push_back(mid);
        }
    }
}

}  // namespace corvane::host
