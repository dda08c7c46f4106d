// parse_depth.cpp - the iterative nesting walk that mirrors TinyXML's parser.
//
// TinyXML parses a document in three nested loops: the document's loop over
// its top-level nodes (TiXmlDocument::Parse), an element's start tag with
// its attributes (TiXmlElement::Parse), and an element's content
// (TiXmlElement::ReadValue), which recurses into child elements. The walk
// below runs those loops with an explicit stack of open element names in
// place of the recursion. It classifies each "<" the way TiXmlNode::Identify
// does and hands every leaf to the parser's own leaf parser, which returns
// where the leaf ends; so the walk and the parser never disagree on what is
// markup. The parser's helpers (SkipWhiteSpace, StringEqual, ReadName,
// IsAlpha) are protected members of TiXmlBase, hence the private base below.
#include "xml/parse_depth.h"

#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {

enum class MarkupKind { Declaration, Comment, CData, Unknown, Element };

class DepthWalk : private TiXmlBase {
public:
    static ParseBound Check(const char* p, TiXmlEncoding encoding, int maxDepth,
                            std::size_t maxAttributes, std::size_t maxNodes);

private:
    static MarkupKind Identify(const char* p, TiXmlEncoding encoding);
    static const char* SkipLeaf(MarkupKind kind, const char* p, TiXmlEncoding encoding,
                                std::string* declaredEncoding);
    static const char* SkipStartTag(const char* p, TiXmlEncoding encoding, std::string* name,
                                    bool* hasContent, std::set<std::string>* attributeNames,
                                    std::size_t maxAttributes, bool* tooMany);
    static const char* SkipEndTag(const char* p, const std::string& name, TiXmlEncoding encoding);
    static TiXmlEncoding EncodingOfDeclaration(const std::string& declared);
};

// REQUIRES: *p == '<'. The order of the tests is the parser's: "<?xml" in
// any case is a declaration, "<!--" a comment, "<![CDATA[" a CDATA section,
// any other "<!" (DOCTYPE and the like) an unknown node, "<" followed by a
// letter (any byte from 127 up counts as one) or "_" an element, and
// everything else ("<?pi", "< a", a stray "</") an unknown node.
MarkupKind DepthWalk::Identify(const char* p, TiXmlEncoding encoding) {
    if (StringEqual(p, "<?xml", true, encoding)) return MarkupKind::Declaration;
    if (StringEqual(p, "<!--", false, encoding)) return MarkupKind::Comment;
    if (StringEqual(p, "<![CDATA[", false, encoding)) return MarkupKind::CData;
    if (StringEqual(p, "<!", false, encoding)) return MarkupKind::Unknown;
    const auto next = static_cast<unsigned char>(p[1]);
    if (IsAlpha(next, encoding) || next == '_') return MarkupKind::Element;
    return MarkupKind::Unknown;
}

// Returns where the parser's own parser for this kind of leaf stops: past
// the leaf, at the end of the text, or null where it fails. Parsing a node
// that belongs to no document records no error anywhere.
const char* DepthWalk::SkipLeaf(MarkupKind kind, const char* p, TiXmlEncoding encoding,
                                std::string* declaredEncoding) {
    switch (kind) {
    case MarkupKind::Declaration: {
        TiXmlDeclaration declaration;
        p = declaration.Parse(p, nullptr, encoding);
        *declaredEncoding = declaration.Encoding();
        return p;
    }
    case MarkupKind::Comment: {
        TiXmlComment comment;
        return comment.Parse(p, nullptr, encoding);
    }
    case MarkupKind::CData: {
        TiXmlText text("");
        text.SetCDATA(true);
        return text.Parse(p, nullptr, encoding);
    }
    case MarkupKind::Unknown:
    case MarkupKind::Element:
        break;
    }
    TiXmlUnknown unknown;
    return unknown.Parse(p, nullptr, encoding);
}

// Mirrors TiXmlElement::Parse up to the end of the start tag. Returns the
// position after "/>" (hasContent false) or after ">" (hasContent true, the
// content follows), or null where the parser fails: no name, a bad
// attribute, a duplicate attribute name, "/" not followed by ">", or the end
// of the text. Stops with tooMany set (and null) at the first attribute
// beyond maxAttributes, before any more of the tag is read.
const char* DepthWalk::SkipStartTag(const char* p, TiXmlEncoding encoding, std::string* name,
                                    bool* hasContent, std::set<std::string>* attributeNames,
                                    std::size_t maxAttributes, bool* tooMany) {
    p = SkipWhiteSpace(p, encoding);
    if (p == nullptr || *p != '<') return nullptr;
    p = SkipWhiteSpace(p + 1, encoding);
    if (p == nullptr) return nullptr;
    p = ReadName(p, name, encoding);
    if (p == nullptr || *p == '\0') return nullptr;

    attributeNames->clear();
    while (p != nullptr && *p != '\0') {
        p = SkipWhiteSpace(p, encoding);
        if (p == nullptr || *p == '\0') return nullptr;
        if (*p == '/') {
            ++p;
            if (*p != '>') return nullptr;
            *hasContent = false;
            return p + 1;
        }
        if (*p == '>') {
            *hasContent = true;
            return p + 1;
        }
        // One more attribute follows: the parser would read it.
        if (attributeNames->size() >= maxAttributes) {
            *tooMany = true;
            return nullptr;
        }
        TiXmlAttribute attribute;
        p = attribute.Parse(p, nullptr, encoding);
        if (p == nullptr || *p == '\0') return nullptr;
        if (!attributeNames->insert(attribute.NameTStr()).second) return nullptr;
    }
    return nullptr;
}

// Mirrors the end-tag check of TiXmlElement::Parse: "</" and the name, any
// white space, ">". Returns the position after ">" or null.
const char* DepthWalk::SkipEndTag(const char* p, const std::string& name, TiXmlEncoding encoding) {
    const std::string endTag = "</" + name;
    if (!StringEqual(p, endTag.c_str(), false, encoding)) return nullptr;
    p = SkipWhiteSpace(p + endTag.size(), encoding);
    if (p == nullptr || *p != '>') return nullptr;
    return p + 1;
}

// The encoding that a top-level declaration gives a document whose
// encoding was not known yet: UTF-8 when the declaration names none or a
// name beginning with "UTF-8" or "UTF8" in any case, else legacy.
TiXmlEncoding DepthWalk::EncodingOfDeclaration(const std::string& declared) {
    const char* name = declared.c_str();
    if (*name == '\0') return TIXML_ENCODING_UTF8;
    if (StringEqual(name, "UTF-8", true, TIXML_ENCODING_UNKNOWN)) return TIXML_ENCODING_UTF8;
    if (StringEqual(name, "UTF8", true, TIXML_ENCODING_UNKNOWN)) return TIXML_ENCODING_UTF8;
    return TIXML_ENCODING_LEGACY;
}

ParseBound DepthWalk::Check(const char* p, TiXmlEncoding encoding, int maxDepth,
                            std::size_t maxAttributes, std::size_t maxNodes) {
    if (p == nullptr || *p == '\0') return ParseBound::Within;

    // A UTF-8 byte order mark fixes the encoding; white space skipping in
    // UTF-8 then steps over the mark itself.
    if (encoding == TIXML_ENCODING_UNKNOWN) {
        const auto* u = reinterpret_cast<const unsigned char*>(p);
        if (u[0] == 0xEFU && u[1] == 0xBBU && u[2] == 0xBFU) encoding = TIXML_ENCODING_UTF8;
    }

    // open[i] is the name of the element on level i + 1 whose content is
    // being read; the document level is an empty stack.
    std::vector<std::string> open;
    std::set<std::string> attributeNames;
    std::string name;
    std::string declaredEncoding;
    const bool condensed = IsWhiteSpaceCondensed();
    const auto depthLimit = static_cast<std::size_t>(maxDepth);
    // Nodes the parser would make: elements, attributes, texts and leaves.
    std::size_t nodes = 0;

    p = SkipWhiteSpace(p, encoding);
    const char* pWithWhiteSpace = p;
    for (;;) {
        // p is at the next item of the current context: the document's
        // next top-level node, or the next piece of the innermost open
        // element's content. At the end of the text, the document simply
        // ends and an open element fails; neither can go deeper.
        if (p == nullptr || *p == '\0') return ParseBound::Within;

        if (open.empty()) {
            // Text at the top level ends the document's parse.
            if (*p != '<') return ParseBound::Within;
        } else if (*p != '<') {
            if (++nodes > maxNodes) return ParseBound::TooManyNodes;
            TiXmlText text("");
            p = text.Parse(condensed ? p : pWithWhiteSpace, nullptr, encoding);
            pWithWhiteSpace = p;
            p = SkipWhiteSpace(p, encoding);
            continue;
        } else if (StringEqual(p, "</", false, encoding)) {
            p = SkipEndTag(p, open.back(), encoding);
            if (p == nullptr) return ParseBound::Within;
            open.pop_back();
            pWithWhiteSpace = p;
            p = SkipWhiteSpace(p, encoding);
            continue;
        } else if (open.size() + 1 > depthLimit) {
            // Markup inside the element on level open.size(): the count
            // from that element to the top, document included.
            return ParseBound::TooDeep;
        }

        const MarkupKind kind = Identify(p, encoding);
        if (kind == MarkupKind::Element) {
            bool hasContent = false;
            bool tooMany = false;
            p = SkipStartTag(p, encoding, &name, &hasContent, &attributeNames, maxAttributes,
                             &tooMany);
            if (tooMany) return ParseBound::TooManyAttributes;
            if (p == nullptr) return ParseBound::Within;
            nodes += 1 + attributeNames.size();
            if (nodes > maxNodes) return ParseBound::TooManyNodes;
            if (hasContent) open.push_back(name);
        } else {
            if (++nodes > maxNodes) return ParseBound::TooManyNodes;
            declaredEncoding.clear();
            p = SkipLeaf(kind, p, encoding, &declaredEncoding);
            if (open.empty() && kind == MarkupKind::Declaration &&
                encoding == TIXML_ENCODING_UNKNOWN) {
                encoding = EncodingOfDeclaration(declaredEncoding);
            }
        }
        pWithWhiteSpace = p;
        p = SkipWhiteSpace(p, encoding);
    }
}

}  // namespace

std::string CopyWithReadSlack(const char* text) {
    std::string copy;
    if (text != nullptr) {
        const std::size_t length = std::strlen(text);
        copy.reserve(length + TinyXmlReadSlack);
        copy.assign(text, length);
    }
    copy.append(TinyXmlReadSlack, '\0');
    return copy;
}

ParseBound CheckParseBounds(const char* text, TiXmlEncoding encoding, int maxDepth,
                            std::size_t maxAttributes) {
    if (text == nullptr) return ParseBound::Within;
    const std::string copy = CopyWithReadSlack(text);
    return DepthWalk::Check(copy.c_str(), encoding, maxDepth, maxAttributes,
                            std::numeric_limits<std::size_t>::max());
}

ParseBound CheckPaddedParseBounds(const char* paddedText, TiXmlEncoding encoding,
                                  const ParseLimits& limits) {
    if (paddedText == nullptr) return ParseBound::Within;
    return DepthWalk::Check(paddedText, encoding, limits.maxDepth, limits.maxAttributes,
                            limits.maxNodes);
}

std::string CopyWithReadSlack(const char* data, std::size_t length) {
    std::string copy;
    if (data != nullptr) {
        // The text ends at its first NUL, as a C string would.
        const void* nul = std::memchr(data, '\0', length);
        if (nul != nullptr) length = static_cast<std::size_t>(static_cast<const char*>(nul) - data);
        copy.reserve(length + TinyXmlReadSlack);
        copy.assign(data, length);
    }
    copy.append(TinyXmlReadSlack, '\0');
    return copy;
}

bool ExceedsParseDepthForTest(const char* text, TiXmlEncoding encoding, int maxDepth) {
    return CheckParseBounds(text, encoding, maxDepth, std::numeric_limits<std::size_t>::max()) ==
           ParseBound::TooDeep;
}
