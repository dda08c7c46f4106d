// mqtt_messages.h - the broker bridge's topics, payloads and set-topic reading.
//
// The broker bridge's messages, without a connection: the topics it
// publishes under its prefix and their payloads, the JSON form of a module
// event, the board errors read from log messages, and the reading of the
// "set" topics it subscribes to, turned into the module's device commands.
//
//   <prefix>/available                        online / offline (retained)
//   <prefix>/<device>/<camera>/motion         ON / OFF (retained)
//   <prefix>/<device>/<camera>/video_loss     ON / OFF (retained)
//   <prefix>/<device>/alarm/<input>           ON / OFF (retained)
//   <prefix>/<device>/relay/<n>/state         ON / OFF (retained)
//   <prefix>/<device>/temperature             degrees (retained)
//   <prefix>/<device>/fan                     FAULT
//   <prefix>/<device>/error, <prefix>/error   the text of a board's error
//   <prefix>/events                           one JSON object per event
//   <prefix>/stats                            the stats document
//
//   <prefix>/<device>/relay/<n>/set           ON, ON <seconds>, OFF
//   <prefix>/<device>/display/<port>/set      <input> <seconds>, OFF
//
// Devices are the module's device numbers (1-255); cameras, alarm inputs,
// relays and spot-monitor ports are the 0-based Numbers of the module's
// events and commands.
#ifndef CORVANE_HOST_BROKER_MQTT_MESSAGES_H
#define CORVANE_HOST_BROKER_MQTT_MESSAGES_H

#include "core/device_signals.h"
#include "core/json_text.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::host {

inline constexpr const char* MqttDefaultPrefix = "corvane";

// The Action of every hold the bridge sets: a key of its own, so that an
// OFF from the broker ends the bridge's hold and leaves the core's others.
inline constexpr int MqttHoldAction = 900;

// The longest hold a set topic may ask for, in seconds (a week).
inline constexpr double MqttMaxHoldSeconds = 7.0 * 24 * 3600;

// Empty when prefix can stand before the topics; otherwise why not (empty,
// a wildcard, a leading or trailing '/', an empty level, a control
// character, longer than 200 bytes).
std::string CheckMqttPrefix(std::string_view prefix);

struct MqttMessage {
    std::string Topic;
    std::string Payload;
    bool Retained = false;
    bool operator==(const MqttMessage&) const = default;
};

std::string MqttAvailableTopic(std::string_view prefix);
std::string MqttEventsTopic(std::string_view prefix);
std::string MqttStatsTopic(std::string_view prefix);
// <prefix>/<device>/error, or <prefix>/error for device 0 (an error of the
// module or of a board no device is known for).
std::string MqttErrorTopic(std::string_view prefix, int device);

// The state messages of a device event's signals, in their order: motion,
// video loss, alarm inputs, relays and temperature retained; a fan fault
// ("FAULT") not.
std::vector<MqttMessage> MqttSignalMessages(std::string_view prefix,
                                            const std::vector<DeviceSignal>& signals);

// The JSON object published on <prefix>/events for an XML event of the
// given HostEvent kind (4 device event, 64 log message, 256 module
// description), one line:
//
//   {"type":"motion","device":1,"time":"2026-12-22T19:54:58.149Z",
//    "camera":1,"state":"ON","xml":"<?xml ?><Qvor>..."}
//
// "type" is one of motion, video_loss, alarm, relay, temperature, fan,
// startup, device (a device event of another content), log, description;
// "device" is the device number, null for log messages and descriptions;
// "time" is the event's own Time and Milliseconds, or arrivalUnixMs when it
// carries none. Empty for other kinds.
// signals, when given, are ReadDeviceSignals(text) already read (one parse
// less on the callback's thread).
std::string MqttEventJson(std::uint64_t kind, std::string_view text, std::int64_t arrivalUnixMs,
                          const std::vector<DeviceSignal>* signals = nullptr);

// A board's error, read from a log message: its SDK board index and text.
// Log messages of level 75 and above that name a board ("board 1 run time
// error ...", "board 0 set relay 2 error ..."), and the board watchdog's
// expiry and PCI congestion (level 50).
struct MqttBoardError {
    int Board = -1;  // -1: the message names no board (a module error)
    std::string Text;
};
std::optional<MqttBoardError> ReadMqttBoardError(int level, std::string_view text);

// The two subscriptions: <prefix>/+/relay/+/set and <prefix>/+/display/+/set.
std::vector<std::string> MqttSubscriptions(std::string_view prefix);

struct MqttSetTarget {
    enum class Type { Relay, Display };
    Type What = Type::Relay;
    int Device = 0;  // 1-255
    int Number = 0;  // relay or spot-monitor port, 0-255
    bool operator==(const MqttSetTarget&) const = default;
};

// A set topic's target, or the reason it is not one. Numbers are decimal
// digits only (no sign, no blank, no leading zero).
struct MqttParsedTopic {
    std::optional<MqttSetTarget> Target;
    std::string Error;
};
MqttParsedTopic ParseMqttSetTopic(std::string_view prefix, std::string_view topic);

// A set topic's payload: relays "ON" (held until OFF), "ON <seconds>",
// "OFF"; spot monitors "<input> <seconds>" (the input shown for that long)
// and "OFF" (the bridge's last hold on the port ended). Words in any case,
// separated by blanks; seconds a decimal number above 0 and at most
// MqttMaxHoldSeconds.
struct MqttSetRequest {
    bool On = true;
    int Input = -1;      // display: the input to show (0-255)
    double Seconds = 0;  // 0 with On: held until OFF (relays only)
    bool operator==(const MqttSetRequest&) const = default;
};
struct MqttParsedRequest {
    std::optional<MqttSetRequest> Request;
    std::string Error;
};
MqttParsedRequest ParseMqttSetPayload(MqttSetTarget::Type what, std::string_view payload);

// The device command (Write, kind 4, XML) for a request, with the hold's end
// time counted from nowUnixMs:
//
//   <Qvor><Devices ID="2555904"><Device Number="1"><Trigger><Output Number="0"
//       Time="..." Milliseconds="..." Action="900" Alarm="1"/></Trigger>...
//
// A relay ON without seconds is held (Alarm="1"); ON with seconds ends then;
// OFF ends now (the relay drops at the next watchdog kick). A display hold
// shows Input on the port; OFF ends the hold of Input now.
std::string MqttDeviceCommand(const MqttSetTarget& target, const MqttSetRequest& request,
                              std::int64_t nowUnixMs);

// The commands of a set request, with what the bridge remembers of its own
// display holds (one input per spot monitor): a relay request is one
// command; a display request first ends the bridge's earlier hold on another
// input of the same port (the monitor shows the lowest input held, not the
// newest); a display OFF ends the last hold the bridge set on the port, and
// is refused (error set, no command) when there is none. Not thread-safe:
// the bridge's thread only.
class MqttHolds {
public:
    std::vector<std::string> Commands(const MqttSetTarget& target, const MqttSetRequest& request,
                                      std::int64_t nowUnixMs, std::string& error);

private:
    std::map<std::pair<int, int>, int> ShownInputs;  // (device, port) -> input
};

// text made safe for one line of a log: control characters and bytes above
// 0x7E written as \xNN, cut after max bytes with "..." (what arrives from
// the broker is anyone's text).
std::string MqttLogSafe(std::string_view text, std::size_t max = 120);

}  // namespace corvane::host

#endif  // CORVANE_HOST_BROKER_MQTT_MESSAGES_H
