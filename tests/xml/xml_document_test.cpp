// Tests of XmlDocument: every way of making one carries the depth limit, and
// its error state reports the depth error.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nested_text.h"
#include "xml/xml_document.h"
#include "xml/xml_print.h"

namespace {

// A document that went through each way of making one must hold the limit
// and enforce it on its next parse.
TEST(XmlDocumentLimit, EveryWayOfMakingOneCarriesTheLimit) {
    // The copy, assignment and clone entries below capture this document by reference, so it must
    // stay alive until the loop has run them.
    XmlDocument parsed;
    parsed.Parse("<r><c/></r>");
    ASSERT_FALSE(parsed.Error()) << parsed.ErrorDesc();

    struct Way {
        const char* Name;
        std::function<std::unique_ptr<XmlDocument>()> Make;
    };
    const std::vector<Way> ways = {
        {"empty", [] { return std::make_unique<XmlDocument>(); }},
        {"char name", [] { return std::make_unique<XmlDocument>("name.xml"); }},
        {"string name", [] { return std::make_unique<XmlDocument>(std::string("name.xml")); }},
        {"copy", [&] { return std::make_unique<XmlDocument>(parsed); }},
        {"assignment",
         [&] {
             auto d = std::make_unique<XmlDocument>();
             *d = parsed;
             return d;
         }},
        {"clone",
         [&] {
             TiXmlNode* clone = parsed.Clone();
             // Clone returns a base node pointer. If the clone is not an XmlDocument the cast
             // gives null, so the node is deleted here and the null result fails the check in the
             // loop.
             auto* d = dynamic_cast<XmlDocument*>(clone);
             if (d == nullptr) delete clone;
             return std::unique_ptr<XmlDocument>(d);
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.Name);
        std::unique_ptr<XmlDocument> document = way.Make();
        ASSERT_NE(document, nullptr) << "not an XmlDocument";
        EXPECT_EQ(document->MaxParseDepth(), 100);
        // The two parses stand on either side of the limit: 101 is refused and 100 is accepted.
        // Using one document for both also shows that the earlier depth error does not stick.
        document->Parse(Nest(101).c_str());
        EXPECT_EQ(document->ErrorId(), ParseDepthErrorId);
        document->Parse(Nest(100).c_str());
        EXPECT_FALSE(document->Error()) << document->ErrorDesc();
    }
}

TEST(XmlDocumentCopy, CopiesCarryNodesAndErrorState) {
    XmlDocument source("source.xml");
    source.Parse("<r a='1'><c>t</c></r>");
    ASSERT_FALSE(source.Error()) << source.ErrorDesc();
    XmlDocument copy(source);
    // Comparing the core prints compares the whole node trees as text, attributes included.
    EXPECT_EQ(PrintXmlForCore(copy), PrintXmlForCore(source));
    EXPECT_STREQ(copy.Value(), "source.xml");

    XmlDocument failed;
    failed.Parse(Nest(101).c_str());
    // The source is in its error state here, so the copy has to take over the code and the text
    // along with any nodes.
    XmlDocument failedCopy(failed);
    EXPECT_EQ(failedCopy.ErrorId(), ParseDepthErrorId);
    EXPECT_STREQ(failedCopy.ErrorDesc(), ParseDepthErrorText);
    XmlDocument assigned;
    assigned = failed;
    EXPECT_EQ(assigned.ErrorId(), ParseDepthErrorId);
}

TEST(XmlDocumentCopy, SelfAssignmentKeepsTheNodes) {
    XmlDocument document;
    document.Parse("<r><c/></r>");
    ASSERT_FALSE(document.Error()) << document.ErrorDesc();
    const std::string before = PrintXmlForCore(document);
    XmlDocument& alias = document;
    // Both sides are the same object. An assignment that cleared its target before copying would
    // lose the nodes, and the print would no longer match the one taken before.
    document = alias;
    EXPECT_EQ(PrintXmlForCore(document), before);
}

TEST(XmlDocumentError, DepthErrorLeavesNodesAndIsClearedByTheNextParse) {
    XmlDocument document;
    document.Parse("<r/>");
    ASSERT_FALSE(document.Error()) << document.ErrorDesc();
    document.Parse(Nest(101).c_str());
    EXPECT_TRUE(document.Error());
    EXPECT_EQ(document.ErrorId(), ParseDepthErrorId);
    // The element from the first parse is still there, and nothing of the text that was too deep
    // has been added.
    EXPECT_EQ(PrintXmlForCore(document), "<r />");

    document.Clear();
    document.Parse("<r><x>");  // TinyXML's own error replaces the depth error
    EXPECT_TRUE(document.Error());
    EXPECT_NE(document.ErrorId(), ParseDepthErrorId);
    EXPECT_STRNE(document.ErrorDesc(), ParseDepthErrorText);

    // The depth error is raised again so that ClearError has a flag, a code and a text to reset.
    document.Parse(Nest(101).c_str());
    document.ClearError();
    EXPECT_FALSE(document.Error());
    EXPECT_EQ(document.ErrorId(), 0);
    EXPECT_STREQ(document.ErrorDesc(), "");
}

}  // namespace
