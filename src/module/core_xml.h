// core_xml.h - parsing of the XML text the core sends (device commands
// through Write, configuration deltas through IOCTL).
//
// The one place where core text becomes a document: the document type and
// the parse call stand here only.
#ifndef CORVANE_MODULE_CORE_XML_H
#define CORVANE_MODULE_CORE_XML_H

#include <tinyxml.h>

#include <cstddef>

#include "xml/xml_document.h"

// Core text is parsed with the module's depth-limited document type, so a
// text nested deeper than the limit is rejected like any malformed text.
using CoreXmlDocument = XmlDocument;

// Copies the length bytes at data (not NUL-terminated) into a text and
// parses it into doc with the default encoding. Returns the root element
// (any name), or null when the text has a parse error or no root element.
TiXmlElement* ParseCoreXml(CoreXmlDocument& doc, const void* data, std::size_t length);

#endif  // CORVANE_MODULE_CORE_XML_H
