#include "base/log_message.h"

#include <tinyxml.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/host_records.h"
#include "base/posting.h"

namespace {
constexpr std::size_t kBufferSize = 512;
// vsnprintf writes at most kFormatLimit - 1 characters and a NUL.
constexpr std::size_t kFormatLimit = 510;
thread_local std::uint64_t ErrorsLogged = 0;
}  // namespace

std::uint64_t ErrorsLoggedOnThisThread() { return ErrorsLogged; }

void LogMessage(std::uint32_t level, const char* format, ...) {
    if (level >= LogError) ++ErrorsLogged;
    char message[kBufferSize];
    va_list args;
    va_start(args, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The format is the caller's; the attribute on the declaration has the
    // compiler check it at every call site.
    const int n = std::vsnprintf(message, kFormatLimit, format, args);
#pragma GCC diagnostic pop
    va_end(args);
    // On an encoding error (a wide text with no multibyte form) the buffer
    // holds whatever the formatter got to before it stopped, which is not
    // a message: send and print an empty one instead.
    if (n < 0) message[0] = '\0';
    message[kFormatLimit] = '\0';

    if (level != 0) {
        TiXmlDocument doc;
        doc.LinkEndChild(new TiXmlDeclaration("", "", ""));
        auto* element = new TiXmlElement("log_msg");
        element->SetAttribute("level", static_cast<int>(level));
        element->LinkEndChild(new TiXmlText(message));
        doc.LinkEndChild(element);
        PostXmlEvent(doc, KindLogMessage);
    }

    // At most 509 characters stand in the buffer, so the line break fits.
    std::strcat(message, "\n");
    std::puts(message);
}
