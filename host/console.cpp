/*
 * Writes the core's prefixed lines and keeps a redrawable status line from mixing with them.
 * Status on a terminal leaves its text without a line end and sets StatusShown; the other printing
 * methods go through ClearStatus first, so their text starts on an empty line.
 */
#include "console.h"

#include <cstdio>
#include <string>

namespace corvane::host {
namespace {

void Put(std::FILE* out, std::string_view text) {
    std::string line = "host: ";
    line.append(text);
    line.push_back('\n');
    std::fputs(line.c_str(), out);
    std::fflush(out);
}

}  // namespace

// Carriage return and erase to the end of the line.
constexpr const char* EraseLine = "\r\033[K";

void Console::ClearStatus() const {
    // The exchange lets just one of several threads erase the line, and output without a status
    // line stays free of escape codes.
    if (StatusShown.exchange(false)) {
        std::fputs(EraseLine, stdout);
        std::fflush(stdout);
    }
}

void Console::Line(std::string_view text) const {
    if (!Quiet) {
        ClearStatus();
        Put(stdout, text);
    }
}

void Console::Status(std::string_view text) const {
    if (Quiet) {
        return;
    }
    // Off a terminal nothing can be redrawn, so each status becomes a line of its own.
    if (!Terminal) {
        Put(stdout, text);
        return;
    }
    std::string line = EraseLine;
    line += "host: ";
    line.append(text);
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
    StatusShown = true;
}

void Console::EndStatus() const { ClearStatus(); }

void Console::Summary(std::string_view text) const {
    ClearStatus();
    Put(stdout, text);
}

void Console::Error(std::string_view text) const {
    ClearStatus();
    Put(stderr, text);
}

void Console::CheckFailed(std::string_view what, std::string_view reason) {
    ClearStatus();
    // The atomic increment gives each caller its own number, even across threads: 1 to 20 are
    // printed, 21 prints the closing notice and later ones print nothing.
    const std::uint64_t n = ++CheckLines;
    if (n <= MaxCheckLines) {
        Put(stderr, "CHECK FAILED (" + std::string(what) + "): " + std::string(reason));
    } else if (n == MaxCheckLines + 1) {
        Put(stderr, "further check failures are counted in the summary only");
    }
}

}  // namespace corvane::host
