/*
 * Prints prefixed lines while keeping a live status row at the bottom of a terminal. Lines go
 * through PutAboveStatus, which clears the row, prints and redraws it under StatusMutex. Status
 * stores the text that this redraw uses, and EndStatus forgets it. StatusShown tells whether a row
 * is on the screen and needs erasing.
 */
#include "core/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace corvane::host {
namespace {

// Builds the whole line first so that one fputs carries it, and flushes so that it shows at once
// even when the output is a pipe or file.
void Put(std::FILE* out, std::string_view text) {
    std::string line(LinePrefix);
    line.append(text);
    line.push_back('\n');
    std::fputs(line.c_str(), out);
    std::fflush(out);
}

// Carriage return and erase to the end of the line.
constexpr const char* EraseLine = "\r\033[K";

}  // namespace

std::string Console::StatusRow(std::string_view text, int width) {
    std::string row(LinePrefix);
    row.append(text);
    // At width 80 the row keeps 79 characters: the 14 of the prefix and 65 of text. The width > 0
    // test also keeps width - 1 from wrapping when converted.
    if (width > 0 && row.size() > static_cast<std::size_t>(width - 1)) {
        row.resize(static_cast<std::size_t>(width - 1));
    }
    return row;
}

int Console::Width() const {
    winsize size{};
    // The ioctl fails when the output is not a terminal, and some terminals report 0 columns; both
    // fall back to 80.
    if (ioctl(fileno(Out.load()), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

void Console::ClearStatus() const {
    if (StatusShown) {
        std::fputs(EraseLine, Out.load());
        std::fflush(Out.load());
        StatusShown = false;
    }
}

// Writes no newline, so the cursor stays on the row and the '\r' of the next EraseLine returns to
// its start.
void Console::DrawStatus() const {
    if (Terminal && !StatusText.empty()) {
        // The width is asked each time: the terminal may have been resized.
        const std::string line = std::string(EraseLine) + StatusRow(StatusText, Width());
        std::fputs(line.c_str(), Out.load());
        std::fflush(Out.load());
        StatusShown = true;
    }
}

void Console::PutAboveStatus(std::FILE* out, std::string_view text) const {
    // One lock covers all three steps, so no other thread can draw the status between the erase
    // and the line. The erase is flushed first, which keeps the order right even when out is
    // stderr.
    std::lock_guard lock(StatusMutex);
    ClearStatus();
    Put(out, text);
    DrawStatus();
}

void Console::Line(std::string_view text) const {
    if (!Quiet) {
        PutAboveStatus(Out.load(), text);
    }
}

void Console::Detail(std::string_view text) const {
    if (Verbose && !Quiet) {
        PutAboveStatus(Out.load(), text);
    }
}

void Console::Status(std::string_view text) const {
    if (Quiet) {
        return;
    }
    if (!Terminal) {
        Put(Out.load(), text);
        return;
    }
    std::lock_guard lock(StatusMutex);
    StatusText = text;
    DrawStatus();
}

void Console::EndStatus() const {
    std::lock_guard lock(StatusMutex);
    ClearStatus();
    // Without this the next printed line would draw the old status again.
    StatusText.clear();
}

void Console::Summary(std::string_view text) const { PutAboveStatus(Out.load(), text); }

void Console::Error(std::string_view text) const { PutAboveStatus(stderr, text); }

void Console::CheckFailed(std::string_view what, std::string_view reason) {
    // The atomic increment gives each call its own number, so calls 1 to 20 print, exactly one
    // call sees 21 and prints the closing note, and later ones are silent. Quiet plays no part.
    const std::uint64_t n = ++CheckLines;
    if (n <= MaxCheckLines) {
        PutAboveStatus(stderr, "CHECK FAILED (" + std::string(what) + "): " + std::string(reason));
    } else if (n == MaxCheckLines + 1) {
        PutAboveStatus(stderr, "further check failures are counted in the summary only");
    }
}

}  // namespace corvane::host
