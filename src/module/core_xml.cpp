/*
 * Turns bytes received from the core into a document held by the caller, and sorts the document's
 * refusal reasons into logged and silent ones.
 */
#include "module/core_xml.h"

#include "base/log_message.h"

TiXmlElement* ParseCoreXml(CoreXmlDocument& doc, const void* data, std::size_t length,
                           const char* what) {
    if (data == nullptr || length == 0) return nullptr;
    if (length > MaxCoreTextSize) {
        // Refused unread: neither copied nor parsed.
        LogMessage(LogError, "%s not read: %zu bytes, above the bound of %zu bytes", what, length,
                   MaxCoreTextSize);
        return nullptr;
    }
    // Null comes back whether or not the refusal was logged, so callers cannot tell the two apart.
    if (!doc.ParseText(static_cast<const char*>(data), length, TIXML_DEFAULT_ENCODING)) {
        (void)LogXmlRefusal(doc, what);
        return nullptr;
    }
    // The element belongs to doc, so doc must outlive its use.
    return doc.RootElement();
}

bool LogXmlRefusal(const XmlDocument& doc, const char* what) {
    switch (doc.Refusal()) {
    case XmlRefusal::NotRegularFile:
    case XmlRefusal::FileTooLarge:
    case XmlRefusal::TooManyAttributes:
    case XmlRefusal::TooManyNodes:
        LogMessage(LogError, "%s not read: %s", what, doc.ErrorDesc());
        return true;
    // Depth is handled like no refusal: false, no line.
    case XmlRefusal::None:
    case XmlRefusal::TooDeep:
        break;
    }
    return false;
}
