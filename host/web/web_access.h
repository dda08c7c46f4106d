// web_access.h - Listening address, token, static-file and query rules of the live view.
//
// Who may reach the live view and what it serves from disk:
//
// - the listening address, "ADDR:PORT" with a numeric IPv4 address or
//   "localhost" (port 0 picks a free one); a loopback address (127.0.0.0/8)
//   serves anyone on this machine, any other address serves only requests
//   that carry the token;
// - the token, read from a file (its first line, surrounding blanks left
//   out; at least 16 characters), carried as "Authorization: Bearer TOKEN"
//   or, where a browser cannot set a header (a WebSocket, an image), as the
//   query parameter "token"; every POST needs it, on any address;
// - static files, from one folder only: a request path maps to a file under
//   it or to nothing (no "..", no hidden names, no back-slashes, no control
//   characters, and no symbolic link out of the folder).
#ifndef CORVANE_HOST_WEB_WEB_ACCESS_H
#define CORVANE_HOST_WEB_WEB_ACCESS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::host {

struct ListenAddress {
    std::string Host;  // numeric IPv4
    int Port = 0;
    bool Loopback = false;
    // "127.0.0.1:8090", the form the HTTP library takes.
    std::string Text() const { return Host + ":" + std::to_string(Port); }
};

// None with a reason in error for anything but "A.B.C.D:PORT" or
// "localhost:PORT" with PORT 0 to 65535.
std::optional<ListenAddress> ParseListenAddress(std::string_view text, std::string& error);

inline constexpr std::size_t MinTokenLength = 16;

// The token of a token file; none with a reason when the file is missing,
// unreadable, larger than 4 KiB or its token is shorter than MinTokenLength.
std::optional<std::string> ReadTokenFile(const std::string& path, std::string& error);

// Compares in time that does not depend on where the two differ.
bool TokenMatches(std::string_view given, std::string_view token);

// The file a request path names under root (an existing folder), or none.
// path is the URL's path, already percent-decoded (once: the HTTP library
// does it); "/" is "index.html".
std::optional<std::string> ResolveStaticPath(const std::string& root, std::string_view path);

// The content type by the file's extension; "application/octet-stream"
// for one not known.
const char* ContentTypeOf(std::string_view path);

// The value of a query parameter, percent-decoded; none when absent.
std::optional<std::string> QueryParameter(std::string_view query, std::string_view name);

// Percent-decoding; none for a malformed escape or an encoded NUL.
std::optional<std::string> PercentDecode(std::string_view text);

}  // namespace corvane::host

#endif  // CORVANE_HOST_WEB_WEB_ACCESS_H
