// The broker bridge's messages without a broker: topics and payloads of
// device events, the events' JSON, board errors, the set topics and their
// payloads (tables of good and malformed cases), the commands they become,
// and the --mqtt options.
#include "broker/mqtt_messages.h"
#include "app/host_options.h"
#include "broker/mqtt_settings.h"
#include "broker/mqtt_stats.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace corvane::host {
namespace {

using Type = DeviceSignal::Type;
using Target = MqttSetTarget::Type;

// Events as the module posts them (docs/module-interface.md).
constexpr const char* MotionOn =
    "<?xml ?><Qvor><Devices ID=\"2555904\"><Device Number=\"1\"><Video><Input Number=\"1\" "
    "Context=\"0\" Motion=\"1\" Time=\"1797969298\" Milliseconds=\"149\" "
    "/></Video></Device></Devices></Qvor>";
// Time is in Unix seconds with the milliseconds apart: 1797969305 and 919 become
// 2026-12-22T19:55:05.919Z in EventJsonPerKind.
constexpr const char* LossOn =
    "<?xml ?><Qvor><Devices ID=\"2555904\"><Device Number=\"2\"><Video><Input Number=\"3\" "
    "Loss=\"1\" Time=\"1797969305\" Milliseconds=\"919\" /></Video></Device></Devices></Qvor>";
// Two inputs in one event. They become two MQTT messages, one for each input, but a single JSON
// object with both under "inputs".
constexpr const char* Alarms =
    "<?xml ?><Qvor><Devices ID=\"2555904\"><Device Number=\"1\"><Trigger>"
    "<Input Number=\"0\" Alarm=\"1\" Time=\"1797969299\" Milliseconds=\"909\" />"
    "<Input Number=\"1\" Alarm=\"0\" Time=\"1797969299\" Milliseconds=\"909\" />"
    "</Trigger></Device></Devices></Qvor>";
// A relay has the same Alarm attribute as an alarm input; the element, Output instead of Input, is
// what tells them apart.
constexpr const char* RelayOn =
    "<?xml ?><Qvor><Devices ID=\"2555904\"><Device Number=\"1\"><Trigger><Output Number=\"0\" "
    "Alarm=\"1\" Time=\"1797970568\" Milliseconds=\"904\" /></Trigger></Device></Devices></Qvor>";
// Temperature and Fan sit on the Device element itself, with no Milliseconds, so the JSON time
// ends in .000. The event yields both a temperature and a fan message, while its JSON type is
// "fan".
constexpr const char* Fan =
    "<?xml ?><Qvor><Devices ID=\"2555904\"><Device Number=\"2\" Time=\"1797969306\" "
    "Temperature=\"72\" Fan=\"1\" /></Devices></Qvor>";
// The same event without Fan, which makes its JSON type "temperature".
constexpr const char* Temperature =
    "<?xml ?><Qvor><Devices ID=\"2555904\"><Device Number=\"2\" Time=\"1797969306\" "
    "Temperature=\"72\" /></Devices></Qvor>";
// An event that carries no signal: it produces no device topic but still has a JSON form, where
// Fail="0" reads as "failed":false.
constexpr const char* Startup =
    "<?xml ?><Qvor><Devices ID=\"2555904\"><Device Number=\"1\" Time=\"1797969294\" Fail=\"0\" "
    "/></Devices></Qvor>";

TEST(MqttMessages, SignalsBecomeTheirTopicsAndPayloads) {
    // The values are type, device, number and state. Temperature and fan belong to the device as a
    // whole, so their number is -1 and their topics have no level for it.
    const std::vector<DeviceSignal> signals = {
        {Type::Motion, 1, 1, 1},        {Type::VideoLoss, 2, 3, 0}, {Type::AlarmInput, 1, 0, 1},
        {Type::AlarmInput, 1, 7, 0},    {Type::Relay, 1, 2, 1},     {Type::Relay, 3, 0, 0},
        {Type::Temperature, 2, -1, 72}, {Type::Fan, 2, -1, 1},
    };
    // One message for each signal, in the same order. State 1 becomes ON and 0 becomes OFF, a
    // temperature is written as its number, and a fan state of 1 becomes FAULT. The last member is
    // true in all rows but the fan's.
    const std::vector<MqttMessage> expected = {
        {"site/a/1/1/motion", "ON", true},      {"site/a/2/3/video_loss", "OFF", true},
        {"site/a/1/alarm/0", "ON", true},       {"site/a/1/alarm/7", "OFF", true},
        {"site/a/1/relay/2/state", "ON", true}, {"site/a/3/relay/0/state", "OFF", true},
        {"site/a/2/temperature", "72", true},   {"site/a/2/fan", "FAULT", false},
    };
    EXPECT_EQ(MqttSignalMessages("site/a", signals), expected);
    EXPECT_EQ(MqttAvailableTopic("corvane"), "corvane/available");
    EXPECT_EQ(MqttEventsTopic("corvane"), "corvane/events");
    EXPECT_EQ(MqttStatsTopic("corvane"), "corvane/stats");
    EXPECT_EQ(MqttErrorTopic("corvane", 2), "corvane/2/error");
    // Number 0 leaves the device level out of the topic, for errors that belong to no single
    // device.
    EXPECT_EQ(MqttErrorTopic("corvane", 0), "corvane/error");
    // In an MQTT filter + matches exactly one level, so the two subscriptions cover every device
    // and every relay or display number under the prefix.
    EXPECT_EQ(MqttSubscriptions("x"),
              (std::vector<std::string>{"x/+/relay/+/set", "x/+/display/+/set"}));
}

TEST(MqttMessages, ModuleEventsReadEndToEnd) {
    // What the module posts, through the host's reading, to the messages.
    const std::vector<MqttMessage> alarms = MqttSignalMessages("c", ReadDeviceSignals(Alarms));
    EXPECT_EQ(alarms, (std::vector<MqttMessage>{{"c/1/alarm/0", "ON", true},
                                                {"c/1/alarm/1", "OFF", true}}));
    EXPECT_EQ(MqttSignalMessages("c", ReadDeviceSignals(Fan)),
              (std::vector<MqttMessage>{{"c/2/temperature", "72", true},
                                        {"c/2/fan", "FAULT", false}}));
    EXPECT_TRUE(MqttSignalMessages("c", ReadDeviceSignals(Startup)).empty());
}

TEST(MqttMessages, PrefixChecks) {
    // An empty result means the prefix is accepted. Slashes inside it, blanks and UTF-8 letters
    // are all allowed.
    for (const char* good : {"corvane", "site/a/corvane", "a b", "ü"}) {
        EXPECT_EQ(CheckMqttPrefix(good), "") << good;
    }
    // A leading, trailing or doubled slash would make an empty topic level, and + and # are
    // wildcards that may not occur in a topic one publishes to.
    for (const char* bad : {"", "/corvane", "corvane/", "a//b", "a/+/b", "a#", "a\nb"}) {
        EXPECT_NE(CheckMqttPrefix(bad), "") << bad;
    }
    // Every character is valid here, so the 201 characters are refused for their length alone.
    EXPECT_NE(CheckMqttPrefix(std::string(201, 'a')), "");
}

std::string Json(std::string_view text) {
    std::string out;
    AppendJsonString(out, text);
    return out;
}

TEST(MqttMessages, JsonStringsAreEscapedAndAlwaysValidUtf8) {
    struct Case {
        std::string In;
        std::string Out;
    };
    // JSON demands escapes only for the quote, the backslash and bytes below 0x20, so 0x7f passes
    // as it is. The bytes EF BF BD are U+FFFD, the replacement character, and one is written for
    // each byte that cannot be used: C0 AF gives two, ED A0 80 three, F4 90 80 80 four. The string
    // with a NUL needs its explicit length, or it would end after "a". The last text is split in
    // two because \xFC followed by "d" would be read as one longer hex escape.
    const std::vector<Case> cases = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"<?xml ?><Qvor Name=\"x\"/>", "\"<?xml ?><Qvor Name=\\\"x\\\"/>\""},
        {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
        {std::string("a\0b", 3), "\"a\\u0000b\""},
        {"\x01\x1f\x7f", "\"\\u0001\\u001f\x7f\""},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB7",
         "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB7\""},
        // Not UTF-8: a lone continuation byte, a cut sequence, an overlong
        // '/', a surrogate, above U+10FFFF, Latin-1.
        {"\x80", "\"\xEF\xBF\xBD\""},
        {"a\xC3", "\"a\xEF\xBF\xBD\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"Kamera S\xFC"
         "d",
         "\"Kamera S\xEF\xBF\xBD"
         "d\""},
    };
    for (const Case& c : cases) {
        // The input goes through MqttLogSafe so that control and broken bytes in a failing case
        // stay readable.
        EXPECT_EQ(Json(c.In), c.Out) << MqttLogSafe(c.In);
    }
}

TEST(MqttMessages, EventJsonPerKind) {
    // Milliseconds since the Unix epoch, 2026-12-22T19:55:00.500Z. It shows up as the time of the
    // log and description rows, whose texts carry none; device events keep the time they were
    // posted with.
    constexpr std::int64_t Arrival = 1797969300'500;
    struct Case {
        std::uint64_t Kind;
        std::string Text;
        std::string Head;  // the object up to "xml"
    };
    // In these rows kind 4 is a device event, 64 a log message and 256 a module description. Log
    // messages and descriptions belong to no device, so "device" is null there.
    const std::vector<Case> cases = {
        {4, MotionOn,
         R"({"type":"motion","device":1,"time":"2026-12-22T19:54:58.149Z","camera":1,"state":"ON",)"},
        {4, LossOn,
         R"({"type":"video_loss","device":2,"time":"2026-12-22T19:55:05.919Z","camera":3,"state":"ON",)"},
        {4, Alarms,
         R"({"type":"alarm","device":1,"time":"2026-12-22T19:54:59.909Z","inputs":{"0":"ON","1":"OFF"},)"},
        {4, RelayOn,
         R"({"type":"relay","device":1,"time":"2026-12-22T20:16:08.904Z","relays":{"0":"ON"},)"},
        {4, Fan,
         R"({"type":"fan","device":2,"time":"2026-12-22T19:55:06.000Z","fan":"FAULT","degrees":72,)"},
        {4, Temperature,
         R"({"type":"temperature","device":2,"time":"2026-12-22T19:55:06.000Z","degrees":72,)"},
        {4, Startup,
         R"({"type":"startup","device":1,"time":"2026-12-22T19:54:54.000Z","failed":false,)"},
        {64, "<?xml ?><log_msg level=\"50\">board 1 fan values 900 and 0</log_msg>",
         R"({"type":"log","device":null,"time":"2026-12-22T19:55:00.500Z","level":50,"text":"board 1 fan values 900 and 0",)"},
        {256,
         "<?xml ?><Qvor Delta=\"0\"><Devices ID=\"2555904\"><Device Number=\"1\"/><Device "
         "Number=\"2\"/></Devices></Qvor>",
         R"({"type":"description","device":null,"time":"2026-12-22T19:55:00.500Z","devices":2,)"},
    };
    for (const Case& c : cases) {
        const std::string json = MqttEventJson(c.Kind, c.Text, Arrival);
        // "xml" is the last member and holds the posted text unchanged apart from JSON escaping,
        // so the expected object can be put together from Head and the input.
        EXPECT_EQ(json, c.Head + "\"xml\":" + Json(c.Text) + "}") << c.Text;
    }
    // These two kinds with an empty text give an empty string and no JSON object.
    EXPECT_EQ(MqttEventJson(1, "", Arrival), "");
    EXPECT_EQ(MqttEventJson(32, "", Arrival), "");
    // A text with quotes and line breaks inside stays one valid string (the
    // parsed "text" has its white space condensed, as XML reads it; "xml"
    // is the text as posted).
    const std::string odd = "<?xml ?><log_msg level=\"75\">a \"b\"\nc\\d</log_msg>";
    EXPECT_EQ(
        MqttEventJson(64, odd, Arrival),
        R"({"type":"log","device":null,"time":"2026-12-22T19:55:00.500Z","level":75,"text":"a \"b\" c\\d","xml":"<?xml ?><log_msg level=\"75\">a \"b\"\nc\\d</log_msg>"})");
}

TEST(MqttMessages, BoardErrorsFromLogMessages) {
    // Board is -1 for an error that names no usable board. That covers a text without a board,
    // "board x" and the four-digit "board 1234", while "board 12" is read as 12.
    struct Case {
        int Level;
        const char* Text;
        int Board;  // -2: not an error
    };
    // The rows at level 75 and 100 are errors whatever they say. At level 50 the wording decides:
    // an expired watchdog or PCI congestion on a named board counts, fan values and temperatures
    // do not.
    const std::vector<Case> cases = {
        {100, "board 1 fatal error 5 data 0", 1},
        {75, "board 0 run time error 34 data 7", 0},
        {75, "board 12 set relay 2 error invalid handle", 12},
        {75, "sdk init error no board found", -1},
        {50, "board 0 watchdog expired", 0},
        {50, "board 3 watchdog expired on 12/22/26 at 19:54:58", 3},
        {50, "board 1 PCI congestion", 1},
        {50, "board 1 fan values 900 and 0", -2},
        {50, "board 1 temperature is 45.5 degrees C", -2},
        {25, "board 0 watch dog enabled", -2},
        {50, "PCI congestion somewhere", -2},
        {75, "board x run time error", -1},
        {75, "board 1234 run time error", -1},
    };
    for (const Case& c : cases) {
        const std::optional<MqttBoardError> e = ReadMqttBoardError(c.Level, c.Text);
        if (c.Board == -2) {
            // No value means the message is not a board error, so there is nothing more to compare
            // in this row.
            EXPECT_FALSE(e) << c.Text;
            continue;
        }
        // Asserted, because the lines below dereference the optional.
        ASSERT_TRUE(e) << c.Text;
        EXPECT_EQ(e->Board, c.Board) << c.Text;
        EXPECT_EQ(e->Text, c.Text);
    }
}

TEST(MqttMessages, SetTopics) {
    // Target is empty for a topic that must be ignored.
    struct Case {
        const char* Topic;
        std::optional<MqttSetTarget> Target;
    };
    const std::vector<Case> cases = {
        {"corvane/1/relay/0/set", MqttSetTarget{Target::Relay, 1, 0}},
        {"corvane/255/relay/255/set", MqttSetTarget{Target::Relay, 255, 255}},
        {"corvane/2/display/1/set", MqttSetTarget{Target::Display, 2, 1}},
        // Malformed: each is ignored.
        {"corvane/0/relay/0/set", std::nullopt},    // device 0
        {"corvane/256/relay/0/set", std::nullopt},  // device above 255
        {"corvane/01/relay/0/set", std::nullopt},   // leading zero
        {"corvane/-1/relay/0/set", std::nullopt},   // sign
        {"corvane/+1/relay/0/set", std::nullopt},   // sign
        {"corvane/1/relay/256/set", std::nullopt},  // relay above 255
        {"corvane/1/relay/x/set", std::nullopt},    // not a number
        {"corvane/1/relay/ 0/set", std::nullopt},   // blank
        {"corvane/1/relay//set", std::nullopt},     // empty level
        {"corvane/1/relay/0/state", std::nullopt},  // not set
        {"corvane/1/relay/0/set/x", std::nullopt},  // one level too many
        {"corvane/1/relay/set", std::nullopt},      // one level short
        {"corvane/1/alarm/0/set", std::nullopt},    // alarm inputs take no command
        {"corvane/1/Relay/0/set", std::nullopt},    // case
        {"corvanex/1/relay/0/set", std::nullopt},   // another prefix
        {"other/1/relay/0/set", std::nullopt},      // another prefix
        {"corvane", std::nullopt},                  // the prefix alone
        {"corvane/", std::nullopt},
        {"corvane/99999999999/relay/0/set", std::nullopt},  // overflow
    };
    for (const Case& c : cases) {
        const MqttParsedTopic p = ParseMqttSetTopic("corvane", c.Topic);
        EXPECT_EQ(p.Target, c.Target) << c.Topic;
        // A parse gives either a target or an error text, never both and never neither, so a
        // message that is ignored has a reason to log.
        EXPECT_EQ(p.Error.empty(), c.Target.has_value()) << c.Topic << ": " << p.Error;
    }
    // The prefix may contain slashes itself, so the device is the first level after the whole
    // prefix and not the second level of the topic.
    const MqttParsedTopic nested = ParseMqttSetTopic("site/a", "site/a/3/display/0/set");
    EXPECT_EQ(nested.Target, (MqttSetTarget{Target::Display, 3, 0}));
}

TEST(MqttMessages, SetPayloads) {
    // A request holds the on or off state, the video input to show (-1 when there is none) and the
    // hold time in seconds (0 when none was given).
    struct Case {
        Target What;
        std::string Payload;
        std::optional<MqttSetRequest> Request;
    };
    // The words are read without regard to case, and white space around them is dropped. The
    // longest hold accepted is 604800 seconds, seven days; one second more is refused. A hold must
    // be a plain positive decimal, so a sign, an exponent, "nan" and a unit all fail. The 65
    // blanks before "ON" are refused although trimming would leave a good word, which shows that
    // the length of the whole payload counts. A display needs both input and seconds, except for
    // "off".
    const std::vector<Case> cases = {
        {Target::Relay, "ON", MqttSetRequest{true, -1, 0}},
        {Target::Relay, "on", MqttSetRequest{true, -1, 0}},
        {Target::Relay, " ON \n", MqttSetRequest{true, -1, 0}},
        {Target::Relay, "OFF", MqttSetRequest{false, -1, 0}},
        {Target::Relay, "ON 5", MqttSetRequest{true, -1, 5}},
        {Target::Relay, "ON\t2.5", MqttSetRequest{true, -1, 2.5}},
        {Target::Relay, "ON 604800", MqttSetRequest{true, -1, 604800}},
        {Target::Display, "2 6", MqttSetRequest{true, 2, 6}},
        {Target::Display, "0 0.5", MqttSetRequest{true, 0, 0.5}},
        {Target::Display, "off", MqttSetRequest{false, -1, 0}},
        // Malformed: each is ignored.
        {Target::Relay, "", std::nullopt},
        {Target::Relay, "TOGGLE", std::nullopt},
        {Target::Relay, "ONN", std::nullopt},
        {Target::Relay, "1", std::nullopt},
        {Target::Relay, "ON 0", std::nullopt},
        {Target::Relay, "ON -5", std::nullopt},
        {Target::Relay, "ON +5", std::nullopt},
        {Target::Relay, "ON 1e3", std::nullopt},
        {Target::Relay, "ON nan", std::nullopt},
        {Target::Relay, "ON inf", std::nullopt},
        {Target::Relay, "ON 604801", std::nullopt},
        {Target::Relay, "ON 5s", std::nullopt},
        {Target::Relay, "ON 5 6", std::nullopt},
        {Target::Relay, "OFF 5", std::nullopt},
        {Target::Relay, "{\"state\":\"ON\"}", std::nullopt},
        {Target::Relay, std::string(65, ' ') + "ON", std::nullopt},
        {Target::Display, "ON", std::nullopt},
        {Target::Display, "2", std::nullopt},
        {Target::Display, "2 0", std::nullopt},
        {Target::Display, "-1 5", std::nullopt},
        {Target::Display, "256 5", std::nullopt},
        {Target::Display, "x 5", std::nullopt},
        {Target::Display, "2 5 1", std::nullopt},
    };
    for (const Case& c : cases) {
        const MqttParsedRequest p = ParseMqttSetPayload(c.What, c.Payload);
        EXPECT_EQ(p.Request, c.Request) << "'" << c.Payload << "'";
        // As with topics, exactly one of request and error is set.
        EXPECT_EQ(p.Error.empty(), c.Request.has_value()) << "'" << c.Payload << "': " << p.Error;
    }
}

TEST(MqttMessages, DeviceCommands) {
    // Milliseconds since the Unix epoch: the commands split it into Time 1797969300 and
    // Milliseconds 250.
    constexpr std::int64_t Now = 1797969300'250;
    struct Case {
        MqttSetTarget Target;
        MqttSetRequest Request;
        std::string Inner;
    };
    // A request without a hold carries the current time and the wanted state. One with a hold
    // carries the moment the hold ends and the state 0: 5.5 seconds after 1797969300.250 is Time
    // 1797969305 with Milliseconds 750. Displays work the same way, with the input to show nested
    // in the output it is shown on.
    const std::vector<Case> cases = {
        {{Target::Relay, 1, 0},
         {true, -1, 0},
         R"(<Trigger><Output Number="0" Time="1797969300" Milliseconds="250" Action="900" Alarm="1"/></Trigger>)"},
        {{Target::Relay, 2, 3},
         {true, -1, 5.5},
         R"(<Trigger><Output Number="3" Time="1797969305" Milliseconds="750" Action="900" Alarm="0"/></Trigger>)"},
        {{Target::Relay, 1, 0},
         {false, -1, 0},
         R"(<Trigger><Output Number="0" Time="1797969300" Milliseconds="250" Action="900" Alarm="0"/></Trigger>)"},
        {{Target::Display, 1, 0},
         {true, 2, 6},
         R"(<Video><Output Number="0"><Input Number="2" Time="1797969306" Milliseconds="250" Action="900" Display="0"/></Output></Video>)"},
        {{Target::Display, 1, 1},
         {false, 4, 0},
         R"(<Video><Output Number="1"><Input Number="4" Time="1797969300" Milliseconds="250" Action="900" Display="0"/></Output></Video>)"},
    };
    for (const Case& c : cases) {
        // The device number is filled in from the target, so Inner lists only the part that
        // differs between relays and displays.
        EXPECT_EQ(MqttDeviceCommand(c.Target, c.Request, Now),
                  "<Qvor><Devices ID=\"2555904\"><Device Number=\"" +
                      std::to_string(c.Target.Device) + "\">" + c.Inner +
                      "</Device></Devices></Qvor>");
    }
}

TEST(MqttMessages, HoldsEndTheBridgesEarlierDisplayHoldAndOffEndsTheLast) {
    constexpr std::int64_t Now = 1797969300'000;
    const MqttSetTarget port0{Target::Display, 1, 0};
    const MqttSetTarget port1{Target::Display, 1, 1};
    // Expected texts are built with MqttDeviceCommand, whose format DeviceCommands checks; this
    // test is about which commands are sent and in what order.
    const auto show = [&](const MqttSetTarget& t, int input, double seconds) {
        return MqttDeviceCommand(t, {true, input, seconds}, Now);
    };
    // Ending a hold has to name the input being shown. An OFF payload does not carry it (-1), so
    // MqttHolds must remember it for each display port.
    const auto end = [&](const MqttSetTarget& t, int input) {
        return MqttDeviceCommand(t, {false, input, 0}, Now);
    };
    struct Step {
        MqttSetTarget Target;
        MqttSetRequest Request;
        // The order counts: when the input changes, the command that ends the old one must come
        // before the one that shows the new.
        std::vector<std::string> Commands;  // empty: refused
    };
    // The relay step at the end passes straight through as one command, with nothing to end first.
    const std::vector<Step> steps = {
        {port0, {false, -1, 0}, {}},                                // nothing to end yet
        {port0, {true, 5, 6}, {show(port0, 5, 6)}},                 // shown
        {port0, {true, 5, 3}, {show(port0, 5, 3)}},                 // same input: only again
        {port0, {true, 2, 6}, {end(port0, 5), show(port0, 2, 6)}},  // 5 ends first
        {port1, {true, 7, 1}, {show(port1, 7, 1)}},                 // another port: its own
        {port0, {false, -1, 0}, {end(port0, 2)}},                   // ends the last on port 0
        {port0, {false, -1, 0}, {}},                                // and nothing is left
        {port1, {false, -1, 0}, {end(port1, 7)}},
        {{Target::Relay, 1, 0},
         {true, -1, 0},
         {MqttDeviceCommand({Target::Relay, 1, 0}, {true, -1, 0}, Now)}},
    };
    // One object serves all steps, so each result depends on the steps before it: the OFF after
    // inputs 5 and 2 on port 0 ends 2, since 5 was ended already. Steps cannot be reordered
    // without new expectations.
    MqttHolds holds;
    int n = 0;
    for (const Step& step : steps) {
        std::string error;
        EXPECT_EQ(holds.Commands(step.Target, step.Request, Now, error), step.Commands)
            << "step " << n;
        // An error text is given exactly when no command comes out, so a refused OFF can be
        // explained to the user.
        EXPECT_EQ(error.empty(), !step.Commands.empty()) << "step " << n << ": " << error;
        ++n;
    }
}

TEST(MqttMessages, LogSafeText) {
    EXPECT_EQ(MqttLogSafe("ON"), "ON");
    // The backslash is escaped as well, so a literal "\x0a" in the input cannot be confused with
    // an escaped line break. The ESC byte is turned into text and can no longer steer a terminal.
    EXPECT_EQ(MqttLogSafe("a\nb\x1b[2J\\"), "a\\x0ab\\x1b[2J\\x5c");
    // Bytes outside ASCII are escaped one by one, even when together they form valid UTF-8.
    EXPECT_EQ(MqttLogSafe("\xC3\xA9"), "\\xc3\\xa9");
    // The second argument limits how much of the text is kept; the dots that mark the cut come on
    // top of it.
    EXPECT_EQ(MqttLogSafe(std::string(10, 'x'), 4), "xxxx...");
}

TEST(MqttMessages, StatsDocumentGetsTheBridgesCounts) {
    // Ignored is left unset here and is expected as 0, so a new count starts at zero and is
    // written even then.
    MqttBridge::Counts c;
    c.Published = 120;
    c.Dropped = 3;
    c.Connections = 2;
    c.Commands = 1;
    const std::string counts =
        R"("mqtt":{"published":120,"dropped":3,"connections":2,"commands":1,"ignored":0})";
    // The counts go in front of the closing brace of the host's document. A comma is needed only
    // when the object already has members, which is why "{}" gets none.
    EXPECT_EQ(MqttStatsJson(R"({"heartbeats":9,"boards":[{"device":1}]})", c),
              R"({"heartbeats":9,"boards":[{"device":1}],)" + counts + "}");
    EXPECT_EQ(MqttStatsJson("{}", c), "{" + counts + "}");
    // Blanks before the closing brace do not count as a member, and the line break after it is
    // dropped.
    EXPECT_EQ(MqttStatsJson(" { }\n", c), " { " + counts + "}");
    EXPECT_EQ(MqttStatsJson("", c), "{" + counts + "}");
    // A text that is not an object is replaced by one holding just the counts, so subscribers
    // receive valid JSON in any case.
    EXPECT_EQ(MqttStatsJson("not json", c), "{" + counts + "}");
}

ParsedOptions Parse(std::vector<std::string_view> args) { return ParseOptions(args); }

TEST(MqttOptions, OffByDefaultAndEachOptionTaken) {
    const ParsedOptions none = Parse({});
    // Asserted, since the next line dereferences Options, which is empty when parsing fails.
    ASSERT_TRUE(none.Options);
    EXPECT_FALSE(none.Options->Mqtt.Enabled());

    // The prefix is given as "--name=value" and the others as two arguments, so both forms are
    // covered.
    const ParsedOptions p =
        Parse({"--mqtt", "broker.local:1884", "--mqtt-prefix=site/a", "--mqtt-user", "cam",
               "--mqtt-password-file", "pw", "--mqtt-cafile", "ca.pem", "--mqtt-certfile", "c.pem",
               "--mqtt-keyfile", "k.pem", "--mqtt-stats-seconds", "2.5", "--mqtt-queue", "50"});
    ASSERT_TRUE(p.Options) << p.Error;
    const MqttSettings& m = p.Options->Mqtt;
    EXPECT_EQ(m.Host, "broker.local");
    EXPECT_EQ(m.PortOrDefault(), 1884);
    EXPECT_EQ(m.Prefix, "site/a");
    EXPECT_EQ(m.User, "cam");
    EXPECT_EQ(m.PasswordFile, "pw");
    // No option switches TLS on by name here; giving a CA file is enough.
    EXPECT_TRUE(m.Tls());
    EXPECT_EQ(m.CertFile, "c.pem");
    EXPECT_EQ(m.KeyFile, "k.pem");
    EXPECT_DOUBLE_EQ(m.StatsSeconds, 2.5);
    EXPECT_EQ(m.QueueMessages, 50u);

    struct Address {
        const char* Text;
        const char* Host;
        int Port;
    };
    // Brackets keep the colons of an IPv6 address apart from the one before the port, and they are
    // not part of Host. Without a port and without TLS the result is 1883, and 65535 is the
    // highest port taken.
    for (const Address& a :
         {Address{"127.0.0.1", "127.0.0.1", 1883}, Address{"[::1]:1999", "::1", 1999},
          Address{"[::1]", "::1", 1883}, Address{"h:65535", "h", 65535}}) {
        const ParsedOptions o = Parse({"--mqtt", a.Text});
        ASSERT_TRUE(o.Options) << a.Text << ": " << o.Error;
        EXPECT_EQ(o.Options->Mqtt.Host, a.Host);
        EXPECT_EQ(o.Options->Mqtt.PortOrDefault(), a.Port);
    }
    // A CA folder also turns TLS on, which moves the default port from 1883 to 8883.
    const ParsedOptions tls = Parse({"--mqtt", "h", "--mqtt-capath", "/etc/ssl/certs"});
    ASSERT_TRUE(tls.Options);
    EXPECT_EQ(tls.Options->Mqtt.PortOrDefault(), 8883);
}

TEST(MqttOptions, BadCombinationsAreRefused) {
    // "::1:1883" is refused because without brackets it is unclear where the address ends and the
    // port begins. The rows from --mqtt-prefix without --mqtt onward also cover options that need
    // another one: a password file needs a user, a certificate needs its key, and both need TLS to
    // be on.
    const std::vector<std::vector<std::string_view>> bad = {
        {"--mqtt", ""},
        {"--mqtt", ":1883"},
        {"--mqtt", "h:"},
        {"--mqtt", "h:0"},
        {"--mqtt", "h:65536"},
        {"--mqtt", "h:x"},
        {"--mqtt", "::1:1883"},
        {"--mqtt", "[::1"},
        {"--mqtt", "[::1]x"},
        {"--mqtt", "a b:1"},
        {"--mqtt-prefix", "x"},  // without --mqtt
        {"--mqtt", "h", "--mqtt-prefix", "a/#"},
        {"--mqtt", "h", "--mqtt-prefix", ""},
        {"--mqtt", "h", "--mqtt-password-file", "pw"},                       // no user
        {"--mqtt", "h", "--mqtt-certfile", "c.pem", "--mqtt-cafile", "ca"},  // no key
        {"--mqtt", "h", "--mqtt-certfile", "c", "--mqtt-keyfile", "k"},      // no TLS
        {"--mqtt", "h", "--mqtt-stats-seconds", "-1"},
        {"--mqtt", "h", "--mqtt-stats-seconds", "0.01"},
        {"--mqtt", "h", "--mqtt-queue", "0"},
        {"--mqtt", "h", "--mqtt-user", ""},
    };
    for (const auto& args : bad) {
        const ParsedOptions p = Parse(args);
        // Joins the arguments so that a failure message shows which row was accepted.
        std::string all;
        for (std::string_view a : args) {
            all += std::string(a) + " ";
        }
        // A refusal leaves Options empty and puts the reason in Error; both are checked, as a
        // caller needs the second to tell the user why.
        EXPECT_FALSE(p.Options) << all;
        EXPECT_FALSE(p.Error.empty()) << all;
    }
}

TEST(MqttOptions, PasswordReadFromItsFileAndNeverInTheError) {
    {
        // The inner block closes the stream, so the text is on disk before ReadMqttPassword opens
        // the file.
        std::ofstream f("mqtt-password");
        f << "s3cret-word\r\nsecond line\n";
    }
    MqttSettings s;
    s.Host = "h";
    s.User = "u";
    s.PasswordFile = "mqtt-password";
    // The function returns an error text, so an empty optional means success.
    EXPECT_FALSE(ReadMqttPassword(s));
    // Only the first line is taken, without its carriage return, so a file written with Windows
    // line ends works too.
    EXPECT_EQ(s.Password, "s3cret-word");

    {
        std::ofstream f("mqtt-password-empty");
        // The file exists and has a line, but the line is empty. That must be an error, or the
        // host would connect with an empty password.
        f << "\n";
    }
    s.PasswordFile = "mqtt-password-empty";
    const std::optional<std::string> empty = ReadMqttPassword(s);
    ASSERT_TRUE(empty);
    EXPECT_NE(empty->find("holds no password"), std::string::npos);

    s.PasswordFile = "no-such-file";
    const std::optional<std::string> missing = ReadMqttPassword(s);
    ASSERT_TRUE(missing);
    EXPECT_NE(missing->find("no-such-file"), std::string::npos);
    // The password read at the start of this test must not turn up in a later message, since
    // errors end up on the console and in logs.
    EXPECT_EQ(missing->find("s3cret"), std::string::npos);
}

}  // namespace
}  // namespace corvane::host
