/*
 * Serves the live view over HTTP and WebSocket with CivetWeb, whose threads call the small On
 * functions with the Impl as their data. Plain requests go through Handle, which settles method
 * and access before it picks an answer; POST has a stricter check of its own in ServePost. A
 * WebSocket goes through Connect, Ready and Closed, and from Ready to Closed a separate thread
 * sends it what the hub queues. Another thread samples the history about once a second. Shutdown
 * must end the sampler, then the hub's clients, then the library.
 */
#include "web/web_server.h"

#include "core/command_script.h"
#include "core/metrics_text.h"
#include "core/stats_json.h"
#include "core/stats_snapshot.h"

#include <civetweb.h>
#include <tinyxml.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace corvane::host {
namespace {

using Clock = std::chrono::steady_clock;

// How long a POST waits for the session to send its message.
constexpr auto SendWait = std::chrono::milliseconds(3000);
// A monitor's picture is drawn again at most this often.
constexpr auto MonitorRefresh = std::chrono::milliseconds(900);
// The charts' history: one sample a second for five minutes.
constexpr std::size_t HistorySamples = 300;

// Wall-clock time, for the time placeholders of a POST. Intervals in this code use Clock instead,
// which does not jump when the system time is set.
std::int64_t UnixMsNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Sends a complete response. CivetWeb wants this order: start, then the headers, then send, then
// the body. The length -1 tells it that a header's value ends in NUL, so type must be a
// NUL-terminated string.
void Reply(mg_connection* conn, int status, const char* type, std::string_view body,
           bool page = false) {
    mg_response_header_start(conn, status);
    mg_response_header_add(conn, "Content-Type", type, -1);
    mg_response_header_add(conn, "Content-Length", std::to_string(body.size()).c_str(), -1);
    mg_response_header_add(conn, "Cache-Control", "no-store", -1);
    mg_response_header_add(conn, "X-Content-Type-Options", "nosniff", -1);
    // With this policy the browser takes scripts and styles only from files of this server. Inline
    // script or style added to an HTML page will not work, and no other page can show this one in
    // a frame.
    if (page) {
        mg_response_header_add(conn, "Content-Security-Policy",
                               "default-src 'self'; img-src 'self' blob: data:; "
                               "media-src 'self' blob:; connect-src 'self'; "
                               "style-src 'self'; frame-ancestors 'none'",
                               -1);
    }
    mg_response_header_send(conn);
    // A HEAD request gets the same headers as GET, including the length the body would have, but
    // no body.
    const bool head = std::strcmp(mg_get_request_info(conn)->request_method, "HEAD") == 0;
    if (!head && !body.empty()) {
        mg_write(conn, body.data(), body.size());
    }
}

void ReplyJson(mg_connection* conn, int status, std::string_view body) {
    Reply(conn, status, "application/json", body);
}

void ReplyError(mg_connection* conn, int status, std::string_view message) {
    ReplyJson(conn, status, "{\"error\":" + JsonString(message) + "}");
}

// Addresses go out as text because a browser keeps JSON numbers as doubles, which lose digits
// above 2^53. The longest result is 2 + 16 characters and the NUL, 19 in all, so 24 is enough.
std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// One point of the charts: frame rates by channel address and temperatures by board device number.
struct Sample {
    double Uptime = 0;
    std::vector<std::pair<std::uint64_t, double>> Fps;
    std::vector<std::pair<int, int>> Temperature;
};

}  // namespace

struct WebServer::Impl {
    WebConfig Config;
    WebSources Sources;
    mg_context* Context = nullptr;
    int BoundPort = 0;

    // Guards History and Stopping. HistoryStop waits on it too.
    std::mutex HistoryMutex;
    std::condition_variable HistoryStop;
    bool Stopping = false;
    std::deque<Sample> History;
    std::thread Sampler;

    // Guards Pictures, and is held while a picture is drawn.
    std::mutex MonitorMutex;
    struct Picture {
        Clock::time_point Drawn;
        std::vector<std::uint8_t> Png;
    };
    std::map<std::pair<unsigned, unsigned>, Picture> Pictures;

    // What one open WebSocket owns. Ready creates it and hands it to the connection as a raw
    // pointer; Closed joins the thread and deletes it.
    struct Socket {
        std::shared_ptr<LiveClient> Client;
        std::thread Sender;
    };

    Impl(WebConfig config, WebSources sources)
        : Config(std::move(config)), Sources(std::move(sources)) {}

    double Uptime() const {
        return std::chrono::duration<double>(Clock::now() - Sources.Started).count();
    }

    StatsSnapshot Snapshot() const {
        return TakeStatsSnapshot(Sources.Tally, Sources.State, Sources.Version, Uptime(),
                                 SteadyMillis());
    }

    // Tries the header first, then the query. A wrong header is not final: the query parameter may
    // still carry the right token. With no token configured nobody is authorised.
    bool Authorized(mg_connection* conn) const {
        if (Config.Token.empty()) {
            return false;
        }
        if (const char* header = mg_get_header(conn, "Authorization")) {
            constexpr std::string_view bearer = "Bearer ";
            const std::string_view value(header);
            // The prefix test must come first: it proves that value has at least seven characters,
            // and substr would throw if its start lay beyond the end.
            if (value.substr(0, bearer.size()) == bearer &&
                TokenMatches(value.substr(bearer.size()), Config.Token)) {
                return true;
            }
        }
        const char* query = mg_get_request_info(conn)->query_string;
        if (query != nullptr) {
            if (const std::optional<std::string> token = QueryParameter(query, "token")) {
                return TokenMatches(*token, Config.Token);
            }
        }
        return false;
    }

    // Reading is open on loopback; anywhere else it needs the token.
    bool MayRead(mg_connection* conn) const { return Config.Listen.Loopback || Authorized(conn); }

    // Adds one point to the history. Audio channels and boards without a temperature are left out,
    // so a sample may lack a key that its neighbours have.
    void Sample1() {
        const StatsSnapshot s = Snapshot();
        Sample sample;
        sample.Uptime = s.UptimeSeconds;
        for (const ChannelStats& c : s.Channels) {
            if (!c.Audio) {
                sample.Fps.emplace_back(c.Address, c.Fps);
            }
        }
        for (const BoardStats& b : s.Boards) {
            if (b.Temperature) {
                sample.Temperature.emplace_back(b.Board.Device, *b.Temperature);
            }
        }
        // Locked only now, so that taking the snapshot does not hold up a request for the history.
        // The loop then keeps the newest 300 samples, about five minutes.
        std::lock_guard lock(HistoryMutex);
        History.push_back(std::move(sample));
        while (History.size() > HistorySamples) {
            History.pop_front();
        }
    }

    void RunSampler() {
        std::unique_lock lock(HistoryMutex);
        while (!HistoryStop.wait_for(lock, std::chrono::seconds(1), [this] { return Stopping; })) {
            // Sample1 takes the same mutex, which is not recursive, so holding it here would
            // deadlock. If Stopping is set meanwhile, the next wait_for sees it before it sleeps.
            lock.unlock();
            Sample1();
            lock.lock();
        }
    }

    // Writes the samples oldest first, for example
    // {"t":12.0,"fps":{"0x10":25.00},"temperature":{"1":54}}. Samples are slightly more than a
    // second apart, since the work comes on top of the wait, so t gives the real position in time.
    std::string HistoryJson() {
        std::lock_guard lock(HistoryMutex);
        std::string out = "{\"interval_seconds\":1,\"samples\":[";
        bool first = true;
        for (const Sample& s : History) {
            char t[32];
            std::snprintf(t, sizeof t, "%.1f", s.Uptime);
            out += std::string(first ? "" : ",") + "{\"t\":" + t + ",\"fps\":{";
            first = false;
            for (std::size_t i = 0; i < s.Fps.size(); ++i) {
                char v[32];
                std::snprintf(v, sizeof v, "%.2f", s.Fps[i].second);
                out += (i > 0 ? "," : "") + JsonString(Hex(s.Fps[i].first)) + ":" + v;
            }
            out += "},\"temperature\":{";
            for (std::size_t i = 0; i < s.Temperature.size(); ++i) {
                out += (i > 0 ? "," : "") + JsonString(std::to_string(s.Temperature[i].first)) +
                       ":" + std::to_string(s.Temperature[i].second);
            }
            out += "}}";
        }
        return out + "]}";
    }

    std::vector<MonitorPort> Monitors() const {
        return Sources.Monitors ? Sources.Monitors() : std::vector<MonitorPort>{};
    }

    // Joins two sources by serial number: the monitors' own list, and the boards of the last
    // description, which supply the device number. Stored boards are passed over, and a monitor
    // with no match gets "device":null.
    std::string MonitorsJson() const {
        const DescriptionFacts facts = ReadDescriptionFacts(Sources.Tally.LastDescription());
        std::string out = "[";
        bool first = true;
        for (const MonitorPort& m : Monitors()) {
            int device = 0;
            for (const DescribedBoard& b : facts.Boards) {
                if (!b.Stored && b.Serial == m.Serial) {
                    device = b.Device;
                }
            }
            out += std::string(first ? "" : ",") + "{\"board\":" + std::to_string(m.Board) +
                   ",\"port\":" + std::to_string(m.Port) + ",\"serial\":" + JsonString(m.Serial) +
                   ",\"device\":" + (device > 0 ? std::to_string(device) : "null") + "}";
            first = false;
        }
        return out + "]";
    }

    // Answers one monitor's picture as PNG, drawn afresh or taken from Pictures. A monitor that is
    // not in the current list is a 404, so only listed ones get an entry in the map.
    void ServeMonitor(mg_connection* conn, const char* query) {
        const std::optional<std::string> board =
            QueryParameter(query != nullptr ? query : "", "board");
        const std::optional<std::string> port =
            QueryParameter(query != nullptr ? query : "", "port");
        std::optional<MonitorPort> found;
        for (const MonitorPort& m : Monitors()) {
            // Compared as text, so nothing has to be parsed: board=1 finds board 1, while board=01
            // or a missing parameter finds none.
            if (board && port && *board == std::to_string(m.Board) &&
                *port == std::to_string(m.Port)) {
                found = m;
            }
        }
        if (!found || !Sources.MonitorPng) {
            ReplyError(conn, 404, "no such spot monitor");
            return;
        }
        std::vector<std::uint8_t> png;
        {
            std::lock_guard lock(MonitorMutex);
            Picture& picture = Pictures[{found->Board, found->Port}];
            // For a picture drawn at 0 ms, a request at 500 ms gets the kept copy and one at 900
            // ms draws again. Requests that come during the drawing wait for the mutex and then
            // find the new picture, so many viewers cost one drawing.
            if (picture.Png.empty() || Clock::now() - picture.Drawn >= MonitorRefresh) {
                std::string error;
                std::vector<std::uint8_t> drawn;
                // A failure leaves the entry as it was, with its old time, so the next request
                // after it tries to draw again.
                if (!Sources.MonitorPng(*found, drawn, error)) {
                    ReplyError(conn, 503, error);
                    return;
                }
                picture.Png = std::move(drawn);
                picture.Drawn = Clock::now();
            }
            // Copied under the lock, because another request may replace picture.Png as soon as
            // the lock is released, while this one is still sending.
            png = picture.Png;
        }
        Reply(conn, 200, "image/png",
              std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
    }

    // Reads a request body of at most MaxBodyBytes; none (answered) when it
    // is larger or the connection fails.
    std::optional<std::string> ReadBody(mg_connection* conn) {
        // CivetWeb gives -1 when the request states no length. That passes this test, so the loop
        // below has to count for itself.
        const long long length = mg_get_request_info(conn)->content_length;
        if (length > static_cast<long long>(Config.MaxBodyBytes)) {
            ReplyError(conn, 413,
                       "the body is larger than " + std::to_string(Config.MaxBodyBytes) + " bytes");
            return std::nullopt;
        }
        std::string body;
        char buffer[8192];
        for (;;) {
            const int n = mg_read(conn, buffer, sizeof buffer);
            if (n < 0) {
                ReplyError(conn, 400, "the body could not be read");
                return std::nullopt;
            }
            if (n == 0) {
                break;
            }
            body.append(buffer, static_cast<std::size_t>(n));
            // Tested after each piece, so body exceeds the limit by at most one buffer, 8192
            // bytes, before the request is refused.
            if (body.size() > Config.MaxBodyBytes) {
                ReplyError(conn, 413,
                           "the body is larger than " + std::to_string(Config.MaxBodyBytes) +
                               " bytes");
                return std::nullopt;
            }
        }
        return body;
    }

    // Checks from the cheapest to the dearest: token, size, placeholders, XML, and only then the
    // inbox. The token is needed on loopback as well, unlike for reading.
    void ServePost(mg_connection* conn, CommandInbox::Type what) {
        if (Config.Token.empty()) {
            ReplyError(conn, 403, "sending needs a token: start the host with --http-token-file");
            return;
        }
        if (!Authorized(conn)) {
            // Written out here because Reply has no way to add the WWW-Authenticate header that
            // goes with a 401.
            mg_response_header_start(conn, 401);
            mg_response_header_add(conn, "WWW-Authenticate", "Bearer", -1);
            mg_response_header_add(conn, "Content-Type", "application/json", -1);
            const std::string body = "{\"error\":\"a valid token is needed\"}";
            mg_response_header_add(conn, "Content-Length", std::to_string(body.size()).c_str(), -1);
            mg_response_header_send(conn);
            mg_write(conn, body.data(), body.size());
            return;
        }
        const std::optional<std::string> body = ReadBody(conn);
        if (!body) {
            return;
        }
        // Only the outcome counts here. body is const, so Submit receives the text with its
        // placeholders still in it, and the "bytes" of the answer are those of the received text.
        if (!ExpandTimes(*body, UnixMsNow())) {
            ReplyError(conn, 400, "a time placeholder is malformed (use {time+S} and {ms+S})");
            return;
        }
        TiXmlDocument doc;
        doc.Parse(body->c_str());
        const TiXmlElement* root = doc.RootElement();
        // The null test comes before ValueStr because a document without any element has no root.
        if (doc.Error() || root == nullptr || root->ValueStr() != "Qvor") {
            ReplyError(conn, 400, "the body is not an XML document with the root Qvor");
            return;
        }
        std::string error;
        const std::string origin = std::string("web ") + mg_get_request_info(conn)->remote_addr;
        // Holds this library thread until the inbox answers. A false result is reported as 503
        // with the inbox's reason.
        if (!Sources.Inbox.Submit(what, *body, origin, SendWait, error)) {
            ReplyError(conn, 503, error);
            return;
        }
        ReplyJson(conn, 200, "{\"sent\":true,\"bytes\":" + std::to_string(body->size()) + "}");
    }

    void ServeStatic(mg_connection* conn, const char* path) {
        const std::optional<std::string> file =
            ResolveStaticPath(Config.StaticRoot, path != nullptr ? path : "");
        if (!file) {
            ReplyError(conn, 404, "not found");
            return;
        }
        // The file is read whole so that its size is known for Content-Length. A file that cannot
        // be opened leaves the stream failed but not at its end, which gives the 500 below.
        std::ifstream in(*file, std::ios::binary);
        const std::string body((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            ReplyError(conn, 500, "cannot read the file");
            return;
        }
        const char* type = ContentTypeOf(*file);
        // Only the first nine characters are compared, as the type goes on with "; charset=utf-8".
        // HTML alone gets the page policy.
        Reply(conn, 200, type, body, std::strncmp(type, "text/html", 9) == 0);
    }

    // Returns 1 on each path, which tells CivetWeb that the request is answered; after 0 the
    // library would go on to handle it itself.
    int Handle(mg_connection* conn) {
        const mg_request_info* info = mg_get_request_info(conn);
        const std::string_view method = info->request_method;
        // Either pointer may be null. The path is then empty, matches no name below, and a GET
        // ends as a 404 in ServeStatic.
        const char* raw = info->local_uri_raw != nullptr ? info->local_uri_raw : info->local_uri;
        const std::string_view path = raw != nullptr ? raw : "";
        if (method == "POST") {
            if (path == "/api/command") {
                ServePost(conn, CommandInbox::Type::Command);
            } else if (path == "/api/delta") {
                ServePost(conn, CommandInbox::Type::Delta);
            } else {
                ReplyError(conn, 404, "not found");
            }
            return 1;
        }
        if (method != "GET" && method != "HEAD") {
            ReplyError(conn, 405, "method not allowed");
            return 1;
        }
        // Comes before all the GET and HEAD answers, so off loopback the static files need the
        // token as well.
        if (!MayRead(conn)) {
            ReplyError(conn, 401, "a valid token is needed");
            return 1;
        }
        if (path == "/api/stats") {
            ReplyJson(conn, 200, StatsJson(Snapshot()));
        } else if (path == "/metrics") {
            std::string text = MetricsText(Snapshot());
            // The number of browsers comes from the hub, not the snapshot, so it is appended here.
            // Each line must end in a line feed, the last one too, as the metrics text format
            // requires.
            text +=
                "# HELP corvane_web_clients Browsers watching the live view.\n"
                "# TYPE corvane_web_clients gauge\n"
                "corvane_web_clients " +
                std::to_string(Sources.Hub.Clients()) + "\n";
            Reply(conn, 200, MetricsContentType, text);
        } else if (path == "/api/events") {
            ReplyJson(conn, 200, Sources.Hub.RecentEventsJson());
        } else if (path == "/api/history") {
            ReplyJson(conn, 200, HistoryJson());
        } else if (path == "/api/monitors") {
            ReplyJson(conn, 200, MonitorsJson());
        } else if (path == "/api/monitor") {
            ServeMonitor(conn, info->query_string);
        } else if (path.substr(0, 5) == "/api/") {
            // Keeps unknown names under /api/ away from the static files. The names above match
            // exactly, so "/api/stats/" ends here too.
            ReplyError(conn, 404, "not found");
        } else {
            ServeStatic(conn, raw);
        }
        return 1;
    }

    // WebSocket.
    int Connect(const mg_connection* conn) {
        auto* c = const_cast<mg_connection*>(conn);
        // A result other than 0 makes CivetWeb refuse the WebSocket, so Ready does not run for it.
        // The access rule is the one for reading.
        if (!MayRead(c)) {
            return 1;
        }
        return 0;
    }

    // Runs once the handshake is done. It must return for CivetWeb to go on reading from the
    // connection, so the sending is left to a thread.
    void Ready(mg_connection* conn) {
        std::shared_ptr<LiveClient> client = Sources.Hub.AddClient();
        if (!client) {
            // The first two bytes are the code in network order: 0x03F5 is 3 * 256 + 245 = 1013.
            // No Socket is made, so Closed finds a null pointer and has nothing to undo.
            static const char reason[] = "\x03\xF5too many viewers";  // close code 1013
            mg_websocket_write(conn, MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE, reason,
                               sizeof reason - 1);
            return;
        }
        auto* socket = new Socket{client, {}};
        mg_set_user_connection_data(conn, socket);
        LiveHub& hub = Sources.Hub;
        // client is captured by value, so the thread holds its own share of it. hub is a reference
        // and conn a plain pointer: both must outlast the thread, which is why Closed joins it
        // before it returns.
        socket->Sender = std::thread([conn, client, &hub] {
            LiveMessagePtr message;
            while (client->Next(message)) {
                const int opcode =
                    message->Text ? MG_WEBSOCKET_OPCODE_TEXT : MG_WEBSOCKET_OPCODE_BINARY;
                const int rc =
                    mg_websocket_write(conn, opcode,
                                       reinterpret_cast<const char*>(message->Bytes.data()),
                                       message->Bytes.size());
                if (rc <= 0) {
                    break;  // the browser went away: nothing more is queued for it
                }
            }
            // Closed calls this again for the same client, so RemoveClient has to accept one that
            // is already gone.
            hub.RemoveClient(client);
        });
    }

    void Closed(const mg_connection* conn) {
        auto* socket = static_cast<Socket*>(mg_get_user_connection_data(conn));
        if (socket == nullptr) {
            return;
        }
        // Must come before the join: the sender leaves its loop only when Next returns false or a
        // write fails, and an idle one would otherwise be waited for without end.
        Sources.Hub.RemoveClient(socket->Client);
        if (socket->Sender.joinable()) {
            socket->Sender.join();
        }
        delete socket;
    }
};

namespace {

int OnRequest(mg_connection* conn, void* data) {
    return static_cast<WebServer::Impl*>(data)->Handle(conn);
}

int OnWsConnect(const mg_connection* conn, void* data) {
    return static_cast<WebServer::Impl*>(data)->Connect(conn);
}

void OnWsReady(mg_connection* conn, void* data) {
    static_cast<WebServer::Impl*>(data)->Ready(conn);
}

// The low four bits hold the frame's kind and the top bit marks its last piece: 0x88 & 0x0F is 8,
// a close, and returns 0 to end the connection, while 0x81, a text, returns 1 and is ignored.
int OnWsData(mg_connection*, int opcode, char*, size_t, void*) {
    // The page sends nothing; a close ends the connection.
    return (opcode & 0x0F) == MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE ? 0 : 1;
}

void OnWsClose(const mg_connection* conn, void* data) {
    static_cast<WebServer::Impl*>(data)->Closed(conn);
}

int OnLog(const mg_connection*, const char*) {
    return 1;  // the library's own messages are not printed
}

}  // namespace

WebServer::WebServer(std::unique_ptr<Impl> impl) : Self(std::move(impl)) {}

// Gives a running server, or null with the reason in error. The sampler starts last, because an
// Impl destroyed on a failure path with a running thread would terminate the program.
std::unique_ptr<WebServer> WebServer::Start(WebConfig config, WebSources sources,
                                            std::string& error) {
    if (!config.Listen.Loopback && config.Token.empty()) {
        error = "listening on " + config.Listen.Host +
                ", an address other than loopback, needs --http-token-file";
        return nullptr;
    }
    if (config.StaticRoot.empty() || !std::filesystem::is_directory(config.StaticRoot)) {
        error = "the live view's files are not found (looked for '" + config.StaticRoot + "')";
        return nullptr;
    }
    // The flag is static, so the library is initialised once in the process however many servers
    // are started.
    static std::once_flag initialised;
    std::call_once(initialised, [] { mg_init_library(0); });

    auto impl = std::make_unique<Impl>(std::move(config), std::move(sources));
    // Read from impl because config has been moved from. These strings must live until mg_start2
    // returns, as options holds only pointers into them.
    const std::string ports = impl->Config.Listen.Text();
    const std::string threads = std::to_string(impl->Config.Threads);
    const std::string maxRequest = "16384";
    // Names and values alternate, and the null pointer at the end marks where the list stops.
    const char* options[] = {
        "listening_ports",
        ports.c_str(),
        "num_threads",
        threads.c_str(),
        "request_timeout_ms",
        "10000",
        "keep_alive_timeout_ms",
        "5000",
        "enable_keep_alive",
        "yes",
        "websocket_timeout_ms",
        "3600000",
        "max_request_size",
        maxRequest.c_str(),
        // Frames go out as they come: small writes are not held back to be
        // joined with later ones.
        "tcp_nodelay",
        "1",
        nullptr,
    };
    mg_callbacks callbacks{};
    callbacks.log_message = &OnLog;
    mg_init_data init{};
    init.callbacks = &callbacks;
    init.user_data = impl.get();
    init.configuration_options = options;
    char message[256] = {};
    mg_error_data failure{};
    failure.text = message;
    failure.text_buffer_size = sizeof message;
    impl->Context = mg_start2(&init, &failure);
    if (impl->Context == nullptr) {
        error =
            "cannot listen on " + ports + (message[0] != '\0' ? ": " + std::string(message) : "");
        return nullptr;
    }
    // Asks for the port really in use, which matters when the configured one is 0 and the system
    // picked a free one.
    mg_server_port bound[2]{};
    if (mg_get_server_ports(impl->Context, 2, bound) >= 1) {
        impl->BoundPort = bound[0].port;
    }
    // "/" takes in the paths below it, so Handle does its own routing. In "/ws$" the dollar sign
    // ends the match, so "/ws/x" is not a WebSocket address.
    mg_set_request_handler(impl->Context, "/", &OnRequest, impl.get());
    mg_set_websocket_handler(impl->Context, "/ws$", &OnWsConnect, &OnWsReady, &OnWsData, &OnWsClose,
                             impl.get());
    impl->Sampler = std::thread([p = impl.get()] { p->RunSampler(); });
    return std::unique_ptr<WebServer>(new WebServer(std::move(impl)));
}

WebServer::~WebServer() {
    {
        // Set under the mutex, or the change could fall between the sampler's test and its sleep;
        // the notification would then be lost and the stop would take up to a second longer.
        std::lock_guard lock(Self->HistoryMutex);
        Self->Stopping = true;
    }
    Self->HistoryStop.notify_all();
    if (Self->Sampler.joinable()) {
        Self->Sampler.join();
    }
    // Closing the clients first lets every sender thread leave at once.
    Self->Sources.Hub.Stop();
    // Waits for the library's threads to end, so no handler can still use the Impl when Self is
    // destroyed after this body.
    mg_stop(Self->Context);
}

int WebServer::Port() const { return Self->BoundPort; }

// Uses the bound port, not the configured one, so the address works for port 0 too. For
// "localhost" it shows 127.0.0.1.
std::string WebServer::Url() const {
    return "http://" + Self->Config.Listen.Host + ":" + std::to_string(Self->BoundPort) + "/";
}

const std::string& WebServer::StaticRoot() const { return Self->Config.StaticRoot; }

std::string DefaultStaticRoot() {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        const fs::path installed = exe.parent_path().parent_path() / "share" / "corvane" / "www";
        // Looks for index.html, not just the folder, so an empty or unrelated folder of that name
        // is passed over.
        if (fs::is_regular_file(installed / "index.html", error)) {
            return installed.string();
        }
    }
#ifdef CORVANE_WEB_SOURCE_ROOT
    if (fs::is_regular_file(fs::path(CORVANE_WEB_SOURCE_ROOT) / "index.html", error)) {
        return CORVANE_WEB_SOURCE_ROOT;
    }
#endif
    return "";
}

}  // namespace corvane::host

// CivetWeb (1.15) writes each response's Date header from gmtime, on
// whichever worker thread sends it, and gmtime fills one buffer for the
// whole process: two responses sent at once could each read the other's
// time half written (ThreadSanitizer reports the race, and stops the host
// under it). The program's own gmtime takes the place of the C library's
// for every library the process loads (the dynamic linker looks in the
// program first, and the link exports it because CivetWeb refers to it);
// it returns a buffer of the calling thread's own, as POSIX allows.
extern "C" struct tm* gmtime(const time_t* seconds) noexcept {
    // One buffer for each thread: a result stays valid until the same thread calls gmtime again.
    // When the year does not fit, gmtime_r returns null, and so does this.
    thread_local struct tm utc;
    return gmtime_r(seconds, &utc);
}
