// parse_depth.h - the nesting check that every module document makes before
// TinyXML parses a text.
//
// TinyXML's parser recurses once per level of element nesting and has no
// limit of its own, so a deep enough text from the core or from a file would
// overflow the stack. ExceedsParseDepth walks the text iteratively, the way
// TiXmlDocument::Parse will, and tells whether the parser would meet markup
// nested deeper than the limit. The walk takes the same path through the
// text as the parser: it classifies markup with the parser's own rules and
// measures every leaf (comment, CDATA section, declaration, processing
// instruction, DOCTYPE and other "<!" markup, text, attribute) with the
// parser's own leaf parsers, so quoted attribute values, comments and CDATA
// sections that hold "<" or ">" are seen exactly as the parser sees them,
// and so is the document's encoding (a UTF-8 lead byte swallows the bytes
// after it, a legacy encoding does not).
//
// The rule: an element on level k (the root element being level 1) that
// meets a child beginning with "<" other than an end tag counts k + 1 nodes
// from itself to the top (itself, its ancestor elements, the document); when
// that count exceeds the limit the text is too deep. So with a limit of 100,
// elements nest at most 100 deep, and an element on level 100 may hold text
// but no markup.
//
// Where the parser would stop with an error of its own before reaching
// anything too deep, the walk stops there too and reports "not too deep":
// the parser then fails with its own error, without recursing further.
//
// Thread-safe: keeps no state between calls.
#ifndef CORVANE_XML_PARSE_DEPTH_H
#define CORVANE_XML_PARSE_DEPTH_H

#include <cstddef>
#include <string>

#include <tinyxml.h>

// TinyXML's UTF-8 reader steps over a whole multi-byte sequence from its
// lead byte, up to three bytes further, without looking for the end of the
// text: a text that ends inside such a sequence makes it read past its
// terminating NUL. Every text handed to TinyXML's parser is therefore a copy
// followed by this many NUL bytes more, on which its reads stop.
inline constexpr std::size_t TinyXmlReadSlack = 4;

// A copy of text (up to its NUL) whose c_str() is followed by
// TinyXmlReadSlack more NUL bytes. A null text gives an empty copy.
std::string CopyWithReadSlack(const char* text);

// True when TiXmlDocument::Parse(text, 0, encoding) would meet markup nested
// deeper than maxDepth. A null or empty text is never too deep. The walk
// itself needs memory in proportion to maxDepth, never to the text's depth;
// it works on a CopyWithReadSlack of the text.
// REQUIRES: maxDepth >= 1.
bool ExceedsParseDepth(const char* text, TiXmlEncoding encoding, int maxDepth);

#endif  // CORVANE_XML_PARSE_DEPTH_H
