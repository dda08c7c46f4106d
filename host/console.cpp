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

void Console::Line(std::string_view text) const {
    if (!Quiet) {
        Put(stdout, text);
    }
}

void Console::Summary(std::string_view text) const { Put(stdout, text); }

void Console::Error(std::string_view text) const { Put(stderr, text); }

void Console::CheckFailed(std::string_view what, std::string_view reason) {
    const std::uint64_t n = ++CheckLines;
    if (n <= MaxCheckLines) {
        Put(stderr, "CHECK FAILED (" + std::string(what) + "): " + std::string(reason));
    } else if (n == MaxCheckLines + 1) {
        Put(stderr, "further check failures are counted in the summary only");
    }
}

}  // namespace corvane::host
