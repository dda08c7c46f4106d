// Tests of the parse-depth rule: XmlDocument parses of text and files, and
// the walk's agreement with TinyXML's parser on what is markup.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "markup_level.h"
#include "nested_text.h"
#include "scratch_dir.h"
#include "xml/parse_depth.h"
#include "xml/xml_document.h"

namespace {

// The deepest level the unlimited parser reaches on text.
int UnlimitedParseLevel(const std::string& text, TiXmlEncoding encoding) {
    TiXmlDocument raw;
    raw.Parse(text.c_str(), nullptr, encoding);
    return DeepestMarkupLevel(raw);
}

struct DepthCase {
    const char* Name;
    std::string Text;
    int ExpectedErrorId;  // 0: parses
    TiXmlEncoding Encoding = TIXML_DEFAULT_ENCODING;
};

void PrintTo(const DepthCase& c, std::ostream* out) { *out << c.Name; }

const std::string Utf8Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
const std::string LatinDeclaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";

const std::vector<DepthCase> DepthCases = {
    // The limit itself.
    {"Nested100Parse", Nest(100), 0},
    {"Nested101Fail", Nest(101), ParseDepthErrorId},
    {"Nested100WithText", Nest(100, "text &amp; more"), 0},
    {"Nested100WithComment", Nest(100, "<!-- c -->"), ParseDepthErrorId},
    {"Nested100WithCData", Nest(100, "<![CDATA[x]]>"), ParseDepthErrorId},
    {"Nested100WithEmptyElement", Nest(100, "<b/>"), ParseDepthErrorId},
    {"Nested100WithProcessingInstruction", Nest(100, "<?pi x?>"), ParseDepthErrorId},
    {"Nested100WithDoctypeLike", Nest(100, "<!X y>"), ParseDepthErrorId},
    {"Nested100WithDeclaration", Nest(100, "<?xml version='1.0'?>"), ParseDepthErrorId},
    {"Nested100WithUnterminatedComment", Repeat("<a>", 100) + "<!-- never closed",
     ParseDepthErrorId},
    {"Nested99WithEmptyElement", Nest(99, "<b/>"), 0},
    {"SiblingsDoNotAddUp", "<r>" + Nest(60) + Nest(60) + "</r>", 0},
    {"WhiteSpaceInTags100", Nest(100, "", "<a >", "</a\n>"), 0},
    {"WhiteSpaceInTags101", Nest(101, "", "<a >", "</a\n>"), ParseDepthErrorId},
    {"BomThenNested101", "\xEF\xBB\xBF" + Nest(101), ParseDepthErrorId},
    {"TopLevelMarkupThenNested101", "<?pi x?><!-- c -->" + Nest(101), ParseDepthErrorId},

    // Text that looks like markup but is not.
    {"QuotedAttributesHoldingTags100", Nest(100, "", "<a v=\"<a>\" w='>/><a>'>"), 0},
    {"QuotedAttributesHoldingTags101", Nest(101, "", "<a v=\"<a>\" w='>/><a>'>"),
     ParseDepthErrorId},
    {"CommentHoldingTags", Nest(99, "<!--" + Repeat("<a>", 200) + "-->"), 0},
    {"CDataHoldingTags", Nest(99, "<![CDATA[" + Repeat("<a>", 200) + "]]>"), 0},
    {"UnquotedAttributes", Nest(100, "", "<a v=x w=y>"), 0},
    // A character reference reaches to the next ";", over what lies between.
    {"CharacterReferenceSpanningTags", Nest(100, "&#x<b>x41;"), 0},
    // A UTF-8 lead byte takes the two bytes after it along, "<" included;
    // in a legacy encoding "<b>" is an element.
    {"Utf8LeadByteSwallowsTag", Utf8Declaration + Nest(100, "\xE3<b>"), 0},
    {"LegacyEncodingSeesTag", LatinDeclaration + Nest(100, "\xE3<b>"), ParseDepthErrorId},
    {"Utf8ForcedByCaller", Nest(100, "\xE3<b>"), 0, TIXML_ENCODING_UTF8},
    {"LegacyForcedByCaller", Nest(100, "\xE3<b>"), ParseDepthErrorId, TIXML_ENCODING_LEGACY},

    // Where the parser stops on an error of its own first, its error stands.
    {"MismatchedEndTagBeforeDeepPart", "<r><a></b>" + Nest(200) + "</r>",
     TiXmlBase::TIXML_ERROR_READING_END_TAG},
    {"DuplicateAttributeBeforeDeepPart", "<r x='1' x='2'>" + Nest(200) + "</r>",
     TiXmlBase::TIXML_ERROR_PARSING_ELEMENT},
    // A DOCTYPE's internal subset ends TinyXML's unknown node at its first
    // ">"; the rest ("]>") ends the document before the deep root.
    {"DoctypeSubsetEndsDocument", "<!DOCTYPE a [<!ELEMENT a ANY>]>" + Nest(101), 0},
};

class DepthRule : public testing::TestWithParam<DepthCase> {};

TEST_P(DepthRule, ParseGivesExpectedResultAndAgreesWithParser) {
    const DepthCase& c = GetParam();
    XmlDocument document;
    const char* end = document.Parse(c.Text.c_str(), nullptr, c.Encoding);

    EXPECT_EQ(document.ErrorId(), c.ExpectedErrorId) << document.ErrorDesc();
    EXPECT_EQ(document.Error(), c.ExpectedErrorId != 0);

    // The rule is the parser's own view: too deep exactly when the
    // unlimited parser reaches markup below level 100.
    const int reached = UnlimitedParseLevel(c.Text, c.Encoding);
    EXPECT_EQ(document.ErrorId() == ParseDepthErrorId, reached > DefaultMaxParseDepth)
        << "unlimited parser reached level " << reached;

    if (c.ExpectedErrorId == ParseDepthErrorId) {
        EXPECT_EQ(end, nullptr);
        EXPECT_STREQ(document.ErrorDesc(),
                     "Elements nested too deeply (exceeds the configured maximum parse depth).");
        EXPECT_EQ(document.ErrorRow(), 0);
        EXPECT_EQ(document.ErrorCol(), 0);
        EXPECT_EQ(document.FirstChild(), nullptr);
    } else {
        EXPECT_LE(DeepestMarkupLevel(document), DefaultMaxParseDepth);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DepthRule, testing::ValuesIn(DepthCases),
                         [](const auto& param) { return std::string(param.param.Name); });

// Every limit, not only the module's: the walk says "too deep" exactly when
// the parser would go below the limit.
TEST(DepthWalk, AgreesWithParserAtEveryLimit) {
    const std::vector<std::string> texts = {
        "<r><a><b/></a><!-- c --><c>t<d><![CDATA[<x>]]></d></c></r>",
        "<?xml version='1.0'?><!DOCTYPE r><r a='<b>'><s><t/></s>text<?pi ?></r>",
        "<r><a></r>",
        "<r>" + Nest(5, "<!--x-->") + "</r>",
    };
    for (const std::string& text : texts) {
        const int reached = UnlimitedParseLevel(text, TIXML_ENCODING_UNKNOWN);
        for (int limit = 1; limit <= 8; ++limit) {
            EXPECT_EQ(ExceedsParseDepthForTest(text.c_str(), TIXML_ENCODING_UNKNOWN, limit),
                      reached > limit)
                << text << " at limit " << limit;
        }
    }
    EXPECT_FALSE(ExceedsParseDepthForTest(nullptr, TIXML_ENCODING_UNKNOWN, 1));
    EXPECT_FALSE(ExceedsParseDepthForTest("", TIXML_ENCODING_UNKNOWN, 1));
}

// A million levels are refused at level 101, without the recursion that
// would overflow the stack, whether the text is whole or cut off.
TEST(DepthRuleDeep, MillionLevelsRejectedWithoutStackOverflow) {
    const std::vector<std::string> texts = {Nest(1000000), Repeat("<a>", 1000000),
                                            Repeat("<a x='1'>", 1000000)};
    for (const std::string& text : texts) {
        XmlDocument document;
        EXPECT_EQ(document.Parse(text.c_str()), nullptr);
        EXPECT_EQ(document.ErrorId(), ParseDepthErrorId);
    }
}

// Markup hidden in a comment is not nesting: a long comment of start tags
// parses.
TEST(DepthRuleDeep, MillionTagsInsideCommentParse) {
    const std::string text = "<r><!--" + Repeat("<a>", 1000000) + "--></r>";
    XmlDocument document;
    document.Parse(text.c_str());
    EXPECT_FALSE(document.Error()) << document.ErrorDesc();
}

// A text that ends inside a UTF-8 sequence: TinyXML's reader steps over the
// whole sequence from its lead byte, over the text's terminating NUL. The
// buffers below go on after the NUL with what would complete the document,
// so a parse that reads past the end of its text would succeed.
TEST(DepthRuleBounds, ParseNeverReadsPastTheEndOfItsText) {
    struct BoundsCase {
        std::string Before;  // the text, ending in a lead byte
        std::string After;   // what follows its NUL in the buffer
    };
    const std::vector<BoundsCase> cases = {
        {"<r>\xE2",
         "\x82"
         "ab</r>"},
        {"<r>text \xF0", "\x9F\x98</r>"},
        {"<r a='\xE2", "\x82' />"},
        {Utf8Declaration + "<r><s b=\"\xC3", "\"/></r>"},
    };
    for (const BoundsCase& c : cases) {
        std::vector<char> buffer(c.Before.begin(), c.Before.end());
        buffer.push_back('\0');
        buffer.insert(buffer.end(), c.After.begin(), c.After.end());
        buffer.push_back('\0');
        XmlDocument document;
        document.Parse(buffer.data(), nullptr,
                       c.Before.rfind("<?xml", 0) == 0 ? TIXML_ENCODING_UNKNOWN
                                                       : TIXML_ENCODING_UTF8);
        EXPECT_TRUE(document.Error()) << "parsed past the end of " << c.Before;
        EXPECT_NE(document.ErrorId(), ParseDepthErrorId);
        EXPECT_FALSE(ExceedsParseDepthForTest(buffer.data(), TIXML_ENCODING_UTF8, 100));
    }
}

// Files go through the same check: TinyXML's LoadFile parses through the
// document's own Parse.
TEST(DepthRuleFiles, LoadFileEnforcesTheLimit) {
    const auto dir = MakeScratchDir();
    struct FileCase {
        std::string Text;
        int ExpectedErrorId;
    };
    const std::vector<FileCase> cases = {
        {Nest(100), 0},
        {Nest(101), ParseDepthErrorId},
        {Nest(1000000), ParseDepthErrorId},
        {Nest(100, "<!-- c -->"), ParseDepthErrorId},
    };
    for (const FileCase& c : cases) {
        WriteWholeFile(dir / "deep.xml", c.Text);
        XmlDocument document;
        EXPECT_EQ(document.LoadFile((dir / "deep.xml").string()), c.ExpectedErrorId == 0);
        EXPECT_EQ(document.ErrorId(), c.ExpectedErrorId);
    }
}

}  // namespace
