#include "module/core_xml.h"

#include <string>

TiXmlElement* ParseCoreXml(CoreXmlDocument& doc, const void* data, std::size_t length) {
    if (data == nullptr || length == 0) return nullptr;
    const std::string text(static_cast<const char*>(data), length);
    doc.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    if (doc.Error()) return nullptr;
    return doc.RootElement();
}
