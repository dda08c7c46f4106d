/*
 * Takes the broker options from text to checked settings. ParseMqttAddress fills in host and port,
 * CheckMqttSettings then judges the options against each other, and ReadMqttPassword replaces a
 * file name by the login secret. They share one MqttSettings and one convention: an empty optional
 * means success, a string is the reason to show the user.
 */
#include "broker/mqtt_settings.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

namespace corvane::host {

// Both fields are written at the very end, so a refused address leaves settings as they were.
std::optional<std::string> ParseMqttAddress(std::string_view text, MqttSettings& settings) {
    std::string_view host = text;
    std::string_view port;
    if (!text.empty() && text[0] == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) {
            return "'" + std::string(text) + "' has no ']' after the IPv6 address";
        }
        host = text.substr(1, close - 1);
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') {
                return "'" + std::string(text) + "' is not [ADDRESS]:PORT";
            }
            port = rest.substr(1);
            if (port.empty()) {
                return "'" + std::string(text) + "' has no port after ':'";
            }
        }
    } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        // More than one colon without brackets is ambiguous: "::1:1883" could be an address alone
        // or an address and a port.
        if (text.find(':') != colon) {
            return "'" + std::string(text) + "': write an IPv6 address as [ADDRESS]:PORT";
        }
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (port.empty()) {
            return "'" + std::string(text) + "' has no port after ':'";
        }
    }
    if (host.empty()) {
        return "'" + std::string(text) + "' has no host";
    }
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and be
    // refused as control characters.
    for (const char c : host) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '/') {
            return "'" + std::string(text) + "' is not a host name or address";
        }
    }
    // Stays 0 when no port was given, which lets PortOrDefault choose later, once TLS is known.
    // For the same reason an explicit port 0 is refused below.
    int value = 0;
    if (!port.empty()) {
        const char* end = port.data() + port.size();
        auto [p, ec] = std::from_chars(port.data(), end, value);
        if (ec != std::errc() || p != end || value < 1 || value > 65535) {
            return "'" + std::string(port) + "' is not a port from 1 to 65535";
        }
    }
    settings.Host = std::string(host);
    settings.Port = value;
    return std::nullopt;
}

std::optional<std::string> CheckMqttSettings(const MqttSettings& s) {
    const bool any = s.Prefix != MqttDefaultPrefix || !s.PasswordFile.empty() || !s.User.empty() ||
                     !s.CaFile.empty() || !s.CaPath.empty() || !s.CertFile.empty() ||
                     !s.KeyFile.empty();
    if (!s.Enabled()) {
        if (any) {
            return "the --mqtt-... options need --mqtt HOST:PORT";
        }
        return std::nullopt;
    }
    // CheckMqttPrefix reports success as an empty string, not as an empty optional.
    if (std::string reason = CheckMqttPrefix(s.Prefix); !reason.empty()) {
        return "--mqtt-prefix '" + MqttLogSafe(s.Prefix) + "': " + reason;
    }
    if (!s.PasswordFile.empty() && s.User.empty()) {
        return "--mqtt-password-file needs --mqtt-user";
    }
    if (s.CertFile.empty() != s.KeyFile.empty()) {
        return "--mqtt-certfile and --mqtt-keyfile go together";
    }
    if (!s.CertFile.empty() && !s.Tls()) {
        return "a client certificate needs TLS: give --mqtt-cafile or --mqtt-capath";
    }
    return std::nullopt;
}

std::optional<std::string> ReadMqttPassword(MqttSettings& settings) {
    if (settings.PasswordFile.empty()) {
        return std::nullopt;
    }
    // Binary mode keeps a '\r' on every platform, so a file ending its line in CRLF is handled by
    // the one test below.
    std::ifstream in(settings.PasswordFile, std::ios::binary);
    if (!in) {
        return "cannot read --mqtt-password-file '" + settings.PasswordFile +
               "': " + std::strerror(errno);
    }
    std::string line;
    std::getline(in, line);
    // Only bad() counts as a read error: an empty file merely sets eofbit and failbit and gets the
    // clearer message further down.
    if (in.bad()) {
        return "error reading --mqtt-password-file '" + settings.PasswordFile + "'";
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    if (line.empty()) {
        return "--mqtt-password-file '" + settings.PasswordFile + "' holds no password";
    }
    settings.Password = std::move(line);
    return std::nullopt;
}

}  // namespace corvane::host
