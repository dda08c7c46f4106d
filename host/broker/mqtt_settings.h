// mqtt_settings.h - MqttSettings, how the broker bridge reaches its broker.
//
// How the broker bridge reaches its broker: the address, the prefix of its
// topics, the login, TLS, the stats period and the size of its queue, as the
// command line gives them (--mqtt HOST:PORT and the --mqtt-... options).
#ifndef CORVANE_HOST_BROKER_MQTT_SETTINGS_H
#define CORVANE_HOST_BROKER_MQTT_SETTINGS_H

#include "broker/mqtt_messages.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::host {

inline constexpr int MqttDefaultPort = 1883;
inline constexpr int MqttDefaultTlsPort = 8883;

struct MqttSettings {
    std::string Host;  // empty: no bridge
    int Port = 0;      // 0: MqttDefaultPort, or MqttDefaultTlsPort with TLS
    std::string Prefix = MqttDefaultPrefix;
    std::string User;          // empty: no login
    std::string PasswordFile;  // the password is its first line
    std::string Password;      // read from PasswordFile by ReadMqttPassword; never printed
    // TLS, on when CaFile or CaPath is set: the broker's certificate is
    // checked against them, and its name against Host.
    std::string CaFile;
    std::string CaPath;
    std::string CertFile;  // a client certificate, with KeyFile (not encrypted)
    std::string KeyFile;
    double StatsSeconds = 10;  // 0: no stats
    std::size_t QueueMessages = 1000;
    std::size_t QueueBytes = 8u << 20;
    int KeepAliveSeconds = 30;

    bool Enabled() const { return !Host.empty(); }
    bool Tls() const { return !CaFile.empty() || !CaPath.empty(); }
    int PortOrDefault() const {
        return Port != 0 ? Port : (Tls() ? MqttDefaultTlsPort : MqttDefaultPort);
    }
};

// "HOST:PORT", "HOST" (the default port), "[::1]:PORT" into settings. On
// failure returns the reason.
std::optional<std::string> ParseMqttAddress(std::string_view text, MqttSettings& settings);

// The checks across the options (a password file without a user, a client
// certificate without its key or without TLS, the prefix). On failure
// returns the reason.
std::optional<std::string> CheckMqttSettings(const MqttSettings& settings);

// Reads the password: the first line of PasswordFile, without its line
// break. On failure returns the reason (naming the file, never its text).
std::optional<std::string> ReadMqttPassword(MqttSettings& settings);

}  // namespace corvane::host

#endif  // CORVANE_HOST_BROKER_MQTT_SETTINGS_H
