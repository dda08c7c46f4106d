// xml_parse_fuzzer.cpp - libFuzzer target for parsing with the depth rule.
//
// Input: one selector byte (its value modulo 3 picks the encoding handed to
// the parser: unknown, UTF-8, legacy), then the text. Checks, besides the
// sanitizers' own:
//   - an XmlDocument never holds markup deeper than its limit, and a depth
//     failure leaves it empty;
//   - the depth walk agrees with TinyXML's unlimited parser, at several
//     limits: too deep exactly when the parser reaches markup below the
//     limit (TinyXML links every node it starts into the tree, so the
//     deepest node of its tree, complete or partial, is how deep it went);
//   - the attribute count of the same walk agrees with TinyXML's tree, at
//     several small limits: a tree element with more attributes than the
//     limit means the walk refuses the text, and a refusal means the parser
//     met a start tag with at least the limit's attributes;
//   - within the limits, an XmlDocument parses exactly as TinyXML does;
//   - both print formats run on whatever was parsed;
//   - no read goes past the input (the walk is instrumented; TinyXML's
//     reads stay inside the read slack that XmlDocument adds).
// Inputs are short (a few kilobytes), so the unlimited parser's recursion
// stays well inside the stack.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "markup_level.h"
#include "xml/parse_depth.h"
#include "xml/xml_document.h"
#include "xml/xml_print.h"

namespace {

void Require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "xml_parse_fuzzer: %s\n", what);
    std::abort();
}

// The most attributes any element of the tree holds (TinyXML keeps every
// attribute it read, also of an element whose parse then failed).
std::size_t MostAttributes(const TiXmlNode& node) {
    std::size_t most = 0;
    if (const TiXmlElement* element = node.ToElement()) {
        for (const TiXmlAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next())
            ++most;
    }
    for (const TiXmlNode* child = node.FirstChild(); child != nullptr; child = child->NextSibling())
        most = std::max(most, MostAttributes(*child));
    return most;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto encoding = static_cast<TiXmlEncoding>(data[0] % 3);
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    XmlDocument document;
    document.Parse(text.c_str(), nullptr, encoding);
    const int held = DeepestMarkupLevel(document);
    Require(held <= document.MaxParseDepth(), "document holds markup deeper than its limit");
    if (document.ErrorId() == ParseDepthErrorId) {
        Require(document.Error(), "depth error without the error flag");
        Require(document.FirstChild() == nullptr, "depth error left nodes");
    }

    // TinyXML is handed a copy with read slack, as XmlDocument does: its
    // UTF-8 reader may step past the end of a text cut inside a sequence.
    const std::string padded = CopyWithReadSlack(text.c_str());
    TiXmlDocument unlimited;
    unlimited.Parse(padded.c_str(), nullptr, encoding);
    const int reached = DeepestMarkupLevel(unlimited);
    for (int limit : {1, 2, 3, 5, 8}) {
        Require(ExceedsParseDepthForTest(text.c_str(), encoding, limit) == (reached > limit),
                "depth walk disagrees with the parser");
    }
    Require((document.ErrorId() == ParseDepthErrorId) == (reached > document.MaxParseDepth()),
            "depth error disagrees with the parser");
    const std::size_t most = MostAttributes(unlimited);
    for (std::size_t limit : {0, 1, 2, 4}) {
        const bool refused =
            CheckParseBounds(text.c_str(), encoding, std::numeric_limits<int>::max(), limit) ==
            ParseBound::TooManyAttributes;
        if (most > limit) Require(refused, "walk missed a start tag with too many attributes");
        if (refused) Require(most >= limit, "walk refused attributes the parser never met");
    }
    if (document.ErrorId() == AttributeCountErrorId) {
        Require(most >= MaxAttributesPerElement, "attribute refusal without a crowded element");
        Require(document.FirstChild() == nullptr, "attribute refusal left nodes");
    }
    if (document.ErrorId() != ParseDepthErrorId && document.ErrorId() != AttributeCountErrorId) {
        Require(document.ErrorId() == unlimited.ErrorId(), "parse error differs from TinyXML's");
        Require(PrintXmlForCore(document) == PrintXmlForCore(unlimited),
                "parsed tree differs from TinyXML's");
    }
    (void)PrintXmlForFile(document);
    return 0;
}
