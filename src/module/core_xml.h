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

// Core text is parsed with the module's bounded document type, so a text
// nested deeper than the limit is rejected like any malformed text, and one
// with too many attributes on an element is rejected with a log line.
using CoreXmlDocument = XmlDocument;

// The largest core text (device commands, configuration delta) that is
// read: 4 MiB, some thirty times the module description of eight boards of
// sixteen cameras (134 kB), the largest document of the protocol. A longer
// text is refused unread, with a log line at level 75 that names its size
// and this bound; nothing of it is applied.
inline constexpr std::size_t MaxCoreTextSize = 4u * 1024 * 1024;

// Copies the length bytes at data (not NUL-terminated) into a text and
// parses it into doc with the default encoding. Returns the root element
// (any name), or null when the text has a parse error or no root element.
// A text above MaxCoreTextSize, or refused by one of the document's bounds
// other than the depth, is logged under what ("device commands", ...);
// other parse errors, the depth error included, are not. One copy of the
// text is held while it parses; the document's node bound
// (xml/xml_document.h) keeps the parse within a small multiple of the
// text's size.
TiXmlElement* ParseCoreXml(CoreXmlDocument& doc, const void* data, std::size_t length,
                           const char* what);

// When doc's last load or parse was refused for not being a regular file,
// for its size, for an element's attribute count or for its node count, logs at level 75
// "<what> not read: <the document's error text>" (what names the file or
// text) and returns true; otherwise logs nothing and returns false. A text
// nested too deeply, a missing file or a malformed text stay silent, as
// every other parse failure does.
bool LogXmlRefusal(const XmlDocument& doc, const char* what);

#endif  // CORVANE_MODULE_CORE_XML_H
