// parse_depth.h - the bounds check that every module document makes before
// TinyXML parses a text: nesting depth and attributes per element.
//
// TinyXML's parser recurses once per level of element nesting and has no
// limit of its own, so a deep enough text from the core or from a file would
// overflow the stack. CheckParseBounds walks the text iteratively, the way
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
// The same walk counts the attributes of every start tag. TinyXML looks up
// each new attribute in a list of those already read (and asserts on the
// lookup once more when it adds it), so one element with n attributes costs
// it n * n string comparisons: 50,000 attributes, under 1 MB of text, take
// seconds, 200,000 take minutes. A start tag with more attributes than the
// limit is refused before the parser sees it.
//
// A third bound, on the nodes of a whole text, keeps the parser's memory in
// proportion to the text: TinyXML spends about 200 bytes on an element and
// 100 on an attribute, so a text packed with "<a/>" would take some fifty
// times its size.
//
// Where the parser would stop with an error of its own before reaching
// anything out of bounds, the walk stops there too and reports "within
// bounds": the parser then fails with its own error, without recursing
// further.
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
// The same of the length bytes at data (up to the first NUL among them).
std::string CopyWithReadSlack(const char* data, std::size_t length);

// What the walk met first, in the parser's order through the text.
enum class ParseBound {
    Within,             // nothing beyond either bound
    TooDeep,            // markup nested deeper than maxDepth
    TooManyAttributes,  // a start tag with more than maxAttributes attributes
    TooManyNodes,       // more than maxNodes elements, attributes, texts and leaves
};

struct ParseLimits {
    int maxDepth;               // >= 1
    std::size_t maxAttributes;  // per start tag
    std::size_t maxNodes;       // in the whole text
};

// Where TiXmlDocument::Parse(text, 0, encoding) would first meet markup
// nested deeper than maxDepth or a start tag with more than maxAttributes
// attributes; Within when it meets neither. A null or empty text is always
// within. The walk needs memory in proportion to maxDepth and to
// maxAttributes, never to the text's depth or attribute count; it works on a
// CopyWithReadSlack of the text.
// REQUIRES: maxDepth >= 1, maxAttributes >= 0.
ParseBound CheckParseBounds(const char* text, TiXmlEncoding encoding, int maxDepth,
                            std::size_t maxAttributes);

// CheckParseBounds with a bound on the nodes of the whole text besides, on
// a text that already is a CopyWithReadSlack (no copy is made). The nodes
// counted are those the parser would make: every element, attribute, text
// and other leaf, up to where the parser would stop.
ParseBound CheckPaddedParseBounds(const char* paddedText, TiXmlEncoding encoding,
                                  const ParseLimits& limits);

// For tests and fuzz targets only: true when TiXmlDocument::Parse(text, 0,
// encoding) would meet markup nested deeper than maxDepth (attributes
// unbounded). A null or empty text is never
// too deep. REQUIRES: maxDepth >= 1.
bool ExceedsParseDepthForTest(const char* text, TiXmlEncoding encoding, int maxDepth);

#endif  // CORVANE_XML_PARSE_DEPTH_H
