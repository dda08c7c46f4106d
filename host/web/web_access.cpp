/*
 * Turns outside text into checked values: a listening address, a token, a query value or the path
 * of a file under one folder. The functions share no state, so several threads may call them at
 * once. The public parsers return an empty optional instead of a partial result, and the two that
 * read settings also put a reason in error. QueryParameter passes its value through PercentDecode,
 * and ResolveStaticPath checks the text of a path before it asks the file system where that path
 * really leads.
 */
#include "web/web_access.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace corvane::host {
namespace {

constexpr std::size_t MaxTokenFile = 4096;

// Digits only, so "+80" and " 80" fail. The limit of five characters keeps value at 99999 or less,
// which an int holds, before the range test. port is written only on success.
bool ParsePort(std::string_view text, int& port) {
    if (text.empty() || text.size() > 5) {
        return false;
    }
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    if (value > 65535) {
        return false;
    }
    port = value;
    return true;
}

// Takes exactly four parts of one to three digits. A leading zero as in "010" is refused because
// some address parsers read it as octal 8. "1.2.3." fails on its empty last part and "1.2.3.4.5"
// on the count. first is set before the later parts are checked, so it means something only when
// the result is true.
bool ParseIpv4(std::string_view text, int& first) {
    int parts = 0;
    std::size_t i = 0;
    while (i <= text.size()) {
        std::size_t j = text.find('.', i);
        if (j == std::string_view::npos) {
            j = text.size();
        }
        const std::string_view part = text.substr(i, j - i);
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) {
            return false;
        }
        int value = 0;
        for (const char c : part) {
            if (c < '0' || c > '9') {
                return false;
            }
            value = value * 10 + (c - '0');
        }
        if (value > 255) {
            return false;
        }
        if (parts == 0) {
            first = value;
        }
        ++parts;
        i = j + 1;
        if (j == text.size()) {
            break;
        }
    }
    return parts == 4;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<ListenAddress> ParseListenAddress(std::string_view text, std::string& error) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        error = "expected ADDR:PORT (for example 127.0.0.1:8090), not '" + std::string(text) + "'";
        return std::nullopt;
    }
    ListenAddress address;
    const std::string_view host = text.substr(0, colon);
    if (!ParsePort(text.substr(colon + 1), address.Port)) {
        error = "the port of '" + std::string(text) + "' is not a number from 0 to 65535";
        return std::nullopt;
    }
    int first = 0;
    if (host == "localhost") {
        address.Host = "127.0.0.1";
        first = 127;
    } else if (ParseIpv4(host, first)) {
        address.Host = host;
    } else {
        error = "the address of '" + std::string(text) +
                "' is not a numeric IPv4 address (A.B.C.D) or localhost";
        return std::nullopt;
    }
    address.Loopback = first == 127;
    return address;
}

std::optional<std::string> ReadTokenFile(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the token file '" + path + "'";
        return std::nullopt;
    }
    // One byte more than the limit is asked for, so a file of 4097 bytes or more shows up as size
    // 4097, and one of exactly 4096 still passes.
    std::vector<char> bytes(MaxTokenFile + 1);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const auto size = static_cast<std::size_t>(in.gcount());
    if (size > MaxTokenFile) {
        error = "the token file '" + path + "' is larger than 4 KiB";
        return std::nullopt;
    }
    std::string_view text(bytes.data(), size);
    // Without a line end, find gives npos and substr keeps the whole text. The view points into
    // bytes, which is why the result is copied into a string on return.
    text = text.substr(0, text.find('\n'));
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    // The length is measured after trimming, so blanks around a short token do not help it reach
    // the minimum.
    if (text.size() < MinTokenLength) {
        error = "the token in '" + path + "' is shorter than " + std::to_string(MinTokenLength) +
                " characters";
        return std::nullopt;
    }
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E) {
            error = "the token in '" + path +
                    "' holds a blank or a character that is not printable ASCII";
            return std::nullopt;
        }
    }
    return std::string(text);
}

// Gathers the differences of the whole token instead of stopping at the first. An empty token
// matches nothing.
bool TokenMatches(std::string_view given, std::string_view token) {
    if (token.empty()) {
        return false;
    }
    // The length has to count by itself: without this bit, a longer text that begins with the
    // token would match, as the loop looks only at the token's own length. Bits are only ever
    // added, so later equal characters cannot clear it.
    unsigned difference = given.size() == token.size() ? 0u : 1u;
    for (std::size_t i = 0; i < token.size(); ++i) {
        const char g = i < given.size() ? given[i] : '\0';
        difference |= static_cast<unsigned>(static_cast<unsigned char>(g) ^
                                            static_cast<unsigned char>(token[i]));
    }
    return difference == 0;
}

// Decodes in one pass: "%41" gives 4 * 16 + 1 = 65, the letter A. What an escape yields is not
// decoded again, so "%2541" becomes "%41". A plus sign stays a plus sign.
std::optional<std::string> PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must exist: in "%4" the size is 2 and i + 2 is 2, so the escape is cut
        // short.
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const int hi = HexValue(text[i + 1]);
        const int lo = HexValue(text[i + 2]);
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

// The first parameter with the name decides, even if its value is malformed and gives none. Names
// are compared as they stand, without decoding.
std::optional<std::string> QueryParameter(std::string_view query, std::string_view name) {
    std::size_t i = 0;
    while (i <= query.size()) {
        std::size_t end = query.find('&', i);
        if (end == std::string_view::npos) {
            end = query.size();
        }
        const std::string_view pair = query.substr(i, end - i);
        const std::size_t eq = pair.find('=');
        if (pair.substr(0, eq) == name) {
            return PercentDecode(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
        }
        i = end + 1;
    }
    return std::nullopt;
}

std::optional<std::string> ResolveStaticPath(const std::string& root, std::string_view path) {
    if (path.empty() || path.front() != '/') {
        return std::nullopt;
    }
    // Only one slash is taken off. For "//etc/x" the rest is "/etc/x", whose empty first segment
    // is refused below; joined to base as an absolute path, it would replace base altogether.
    std::string relative(path.substr(1));
    if (relative.empty() || relative.back() == '/') {
        relative += "index.html";
    }
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos) {
            end = relative.size();
        }
        const std::string_view segment(relative.data() + start, end - start);
        // Empty segments ("a//b"), hidden names and "..", back-slashes and
        // control characters are refused outright.
        if (segment.empty() || segment.front() == '.' ||
            segment.find('\0') != std::string_view::npos) {
            return std::nullopt;
        }
        for (const char c : segment) {
            if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == ':') {
                return std::nullopt;
            }
        }
        start = end + 1;
        if (end == relative.size()) {
            break;
        }
    }
    namespace fs = std::filesystem;
    std::error_code error;
    // The root is resolved too, so that both paths are in the same form for the prefix comparison
    // even when the root is itself a symbolic link.
    const fs::path base = fs::canonical(root, error);
    if (error) {
        return std::nullopt;
    }
    const fs::path file = fs::canonical(base / relative, error);
    if (error || !fs::is_regular_file(file, error)) {
        return std::nullopt;
    }
    // A symbolic link inside the folder must not lead out of it.
    const std::string b = base.string() + "/";
    const std::string f = file.string();
    // The slash at the end of b matters: with the base "/srv/www", the file "/srv/www2/x" would
    // otherwise pass as being inside.
    if (f.compare(0, b.size(), b) != 0) {
        return std::nullopt;
    }
    return f;
}

// Compares the end of the path with case, so "A.HTML" gets the default type. The results are
// string literals and need no freeing.
const char* ContentTypeOf(std::string_view path) {
    struct Type {
        std::string_view Extension;
        const char* Content;
    };
    static constexpr Type types[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".ico", "image/x-icon"},
        {".txt", "text/plain; charset=utf-8"},
    };
    for (const Type& t : types) {
        if (path.size() >= t.Extension.size() &&
            path.substr(path.size() - t.Extension.size()) == t.Extension) {
            return t.Content;
        }
    }
    return "application/octet-stream";
}

}  // namespace corvane::host
