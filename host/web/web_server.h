// web_server.h - WebServer, the live view's HTTP and WebSocket server (--http).
//
// The live view: corvane-host's HTTP and WebSocket server (--http).
//
//   GET  /                  the page and its files (from the static folder)
//   GET  /api/stats         the host's stats as JSON (stats_json.h)
//   GET  /metrics           the same for Prometheus (metrics_text.h)
//   GET  /api/events        the last feed entries, newest first
//   GET  /api/history       frame rate per channel and temperature per board,
//                           one sample a second for the last five minutes
//   GET  /api/monitors      the spot monitors; /api/monitor?board=B&port=P
//                           what one shows now, as PNG
//   GET  /ws                WebSocket: the live pictures and the feed (live_hub.h)
//   POST /api/command       a device command (XML body), sent as --command does
//   POST /api/delta         a configuration delta, sent as --delta does
//
// Access rules are in web_access.h. Bodies are limited to MaxBodyBytes, the
// connections to the library's worker threads, the WebSocket clients to
// the hub's limit; a slow browser never holds up the module (live_client.h).
#ifndef CORVANE_HOST_WEB_WEB_SERVER_H
#define CORVANE_HOST_WEB_WEB_SERVER_H

#include "core/command_inbox.h"
#include "core/device_signals.h"
#include "core/event_tally.h"
#include "web/live_hub.h"
#include "web/web_access.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvane::host {

// A spot monitor that can be drawn: SDK board index and port (from 1), with
// the board's serial number to find its device.
struct MonitorPort {
    unsigned Board = 0;
    unsigned Port = 0;
    std::string Serial;
};

struct WebConfig {
    ListenAddress Listen;
    std::string Token;       // empty: POSTs are refused
    std::string StaticRoot;  // the folder of the page's files
    std::size_t MaxBodyBytes = 64 * 1024;
    int Threads = 48;  // connections served at once
};

struct WebSources {
    EventTally& Tally;
    const DeviceState& State;
    LiveHub& Hub;
    CommandInbox& Inbox;
    std::string Version;
    std::chrono::steady_clock::time_point Started;
    // The spot monitors, and one's picture as PNG (false with a reason when
    // it cannot be drawn); either may be empty.
    std::function<std::vector<MonitorPort>()> Monitors;
    std::function<bool(const MonitorPort&, std::vector<std::uint8_t>&, std::string&)> MonitorPng;
};

class WebServer {
public:
    // Starts listening; none with a reason when the address cannot be bound.
    static std::unique_ptr<WebServer> Start(WebConfig config, WebSources sources,
                                            std::string& error);
    ~WebServer();  // stops: every connection is closed
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    int Port() const;
    // "http://127.0.0.1:8090/"
    std::string Url() const;
    // The folder the page's files come from.
    const std::string& StaticRoot() const;

    struct Impl;

private:
    explicit WebServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> Self;
};

// The folder of the page's files: the installed one beside the program
// (../share/corvane/www from its folder) or, in a build tree, the source
// tree's. Empty when neither exists.
std::string DefaultStaticRoot();

}  // namespace corvane::host

#endif  // CORVANE_HOST_WEB_WEB_SERVER_H
