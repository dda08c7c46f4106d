#include "core/console.h"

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
    if (StatusShown) {
        std::fputs(EraseLine, stdout);
        std::fflush(stdout);
        StatusShown = false;
    }
}

void Console::DrawStatus() const {
    if (Terminal && !StatusText.empty()) {
        const std::string line = std::string(EraseLine) + "host: " + StatusText;
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
        StatusShown = true;
    }
}

void Console::PutAboveStatus(std::FILE* out, std::string_view text) const {
    std::lock_guard lock(StatusMutex);
    ClearStatus();
    Put(out, text);
    DrawStatus();
}

void Console::Line(std::string_view text) const {
    if (!Quiet) {
        PutAboveStatus(stdout, text);
    }
}

void Console::Status(std::string_view text) const {
    if (Quiet) {
        return;
    }
    if (!Terminal) {
        Put(stdout, text);
        return;
    }
    std::lock_guard lock(StatusMutex);
    StatusText = text;
    DrawStatus();
}

void Console::EndStatus() const {
    std::lock_guard lock(StatusMutex);
    ClearStatus();
    StatusText.clear();
}

void Console::Summary(std::string_view text) const { PutAboveStatus(stdout, text); }

void Console::Error(std::string_view text) const { PutAboveStatus(stderr, text); }

void Console::CheckFailed(std::string_view what, std::string_view reason) {
    const std::uint64_t n = ++CheckLines;
    if (n <= MaxCheckLines) {
        PutAboveStatus(stderr, "CHECK FAILED (" + std::string(what) + "): " + std::string(reason));
    } else if (n == MaxCheckLines + 1) {
        PutAboveStatus(stderr, "further check failures are counted in the summary only");
    }
}

}  // namespace corvane::host
