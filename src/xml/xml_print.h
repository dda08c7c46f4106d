// xml_print.h - the module's two print formats.
//
// Files get TinyXML's printer with its defaults: every node on a line of
// its own, four spaces of indent per level, "\n" after every line
// (an element that holds only one text stays on one line, "<a>text</a>").
// The core gets the stream form, as TinyXML's string output operator makes
// it: no indent and no line breaks, the whole document on one line.
//
// Both print any node: a document, or an element with what it holds.
// Thread-safe for distinct nodes; a node must not change while it prints.
#ifndef CORVANE_XML_XML_PRINT_H
#define CORVANE_XML_XML_PRINT_H

#include <string>

#include <tinyxml.h>

// Four-space indent, "\n" line breaks: the text that XmlFileStore::Save writes.
std::string PrintXmlForFile(const TiXmlNode& node);

// One line, no indent: the text of every XML event posted to the core.
std::string PrintXmlForCore(const TiXmlNode& node);

#endif  // CORVANE_XML_XML_PRINT_H
