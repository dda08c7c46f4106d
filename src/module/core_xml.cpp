#include "module/core_xml.h"

#include <string>

#include "base/log_message.h"

TiXmlElement* ParseCoreXml(CoreXmlDocument& doc, const void* data, std::size_t length,
                           const char* what) {
    if (data == nullptr || length == 0) return nullptr;
    const std::string text(static_cast<const char*>(data), length);
    doc.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    if (doc.Error()) {
        (void)LogXmlRefusal(doc, what);
        return nullptr;
    }
    return doc.RootElement();
}

bool LogXmlRefusal(const XmlDocument& doc, const char* what) {
    switch (doc.Refusal()) {
    case XmlRefusal::NotRegularFile:
    case XmlRefusal::FileTooLarge:
    case XmlRefusal::TooManyAttributes:
        LogMessage(LogError, "%s not read: %s", what, doc.ErrorDesc());
        return true;
    case XmlRefusal::None:
    case XmlRefusal::TooDeep:
        break;
    }
    return false;
}
