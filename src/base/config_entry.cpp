#include "base/config_entry.h"

#include <tinyxml.h>

#include <string>

std::optional<std::uint32_t> ReadConfigUnsigned(const TiXmlElement* entry, const char* name) {
    if (entry == nullptr || name == nullptr) return std::nullopt;
    // Stream extraction, as TinyXML's QueryValueAttribute does it: leading
    // white space skipped, digits taken up to the first other character.
    unsigned value = 0;
    if (entry->QueryValueAttribute(std::string(name), &value) != TIXML_SUCCESS) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}
