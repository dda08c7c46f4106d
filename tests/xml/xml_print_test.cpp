// Tests of the two print formats, byte for byte.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "xml/xml_document.h"
#include "xml/xml_print.h"

namespace {

// One row of the print table: Build fills an empty document, and the two strings are the exact
// output expected from each printer.
struct PrintCase {
    const char* Name;
    std::function<void(XmlDocument&)> Build;
    std::string ForFile;
    std::string ForCore;
};

// GoogleTest finds this overload by argument type and shows the case name in its messages instead
// of the raw bytes of the struct.
void PrintTo(const PrintCase& c, std::ostream* out) { *out << c.Name; }

void RootWithOneChild(XmlDocument& d) {
    // LinkEndChild takes ownership of the node passed to it, so nothing built here is deleted by
    // hand.
    d.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    auto* root = new TiXmlElement("Qvor");
    root->LinkEndChild(new TiXmlElement("Child"));
    d.LinkEndChild(root);
}

void EmptyDeclarationAndAttributes(XmlDocument& d) {
    // Empty version, encoding and standalone values are left out of the print, which leaves only
    // "<?xml ?>".
    d.LinkEndChild(new TiXmlDeclaration("", "", ""));
    auto* root = new TiXmlElement("Qvor");
    root->SetAttribute("Delta", 0);
    auto* devices = new TiXmlElement("Devices");
    devices->SetAttribute("ID", 2555904);
    auto* device = new TiXmlElement("Device");
    device->SetAttribute("Number", 1);
    // Values are set unescaped and the printers escape them, so A&B comes out as A&amp;B.
    device->SetAttribute("Serial", "A&B");
    devices->LinkEndChild(device);
    root->LinkEndChild(devices);
    auto* name = new TiXmlElement("Name");
    // An element whose only child is text stays on one line in the file form, while child elements
    // each get their own line, indented four spaces per level.
    name->LinkEndChild(new TiXmlText("cam <1>"));
    root->LinkEndChild(name);
    d.LinkEndChild(root);
}

const std::vector<PrintCase> PrintCases = {
    {"RootWithOneChild", RootWithOneChild,
     "<?xml version=\"1.0\" ?>\n"
     "<Qvor>\n"
     "    <Child />\n"
     "</Qvor>\n",
     "<?xml version=\"1.0\" ?><Qvor><Child /></Qvor>"},
    {"EmptyDeclarationNestingAndText", EmptyDeclarationAndAttributes,
     "<?xml ?>\n"
     "<Qvor Delta=\"0\">\n"
     "    <Devices ID=\"2555904\">\n"
     "        <Device Number=\"1\" Serial=\"A&amp;B\" />\n"
     "    </Devices>\n"
     "    <Name>cam &lt;1&gt;</Name>\n"
     "</Qvor>\n",
     "<?xml ?><Qvor Delta=\"0\"><Devices ID=\"2555904\"><Device Number=\"1\" "
     "Serial=\"A&amp;B\" /></Devices><Name>cam &lt;1&gt;</Name></Qvor>"},
    {"EmptyDocument", [](XmlDocument&) {}, "", ""},
};

class PrintFormats : public testing::TestWithParam<PrintCase> {};

TEST_P(PrintFormats, FileAndCoreFormsAreExact) {
    XmlDocument document;
    GetParam().Build(document);
    EXPECT_EQ(PrintXmlForFile(document), GetParam().ForFile);
    EXPECT_EQ(PrintXmlForCore(document), GetParam().ForCore);

    // The core form is what TinyXML's string output operator makes.
    std::string streamed;
    streamed << document;
    EXPECT_EQ(PrintXmlForCore(document), streamed);
}

// The case names become part of the test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PrintFormats, testing::ValuesIn(PrintCases),
                         [](const auto& param) { return std::string(param.param.Name); });

// An element prints with what it holds, at indent level 0.
TEST(PrintFormats, ElementPrintsOnItsOwn) {
    // No document is involved: the element lives on the stack and owns its heap-allocated child.
    // The file form still ends with a newline, and the core form has none.
    TiXmlElement device("Device");
    device.SetAttribute("Number", 2);
    device.LinkEndChild(new TiXmlElement("Input"));
    EXPECT_EQ(PrintXmlForFile(device), "<Device Number=\"2\">\n    <Input />\n</Device>\n");
    EXPECT_EQ(PrintXmlForCore(device), "<Device Number=\"2\"><Input /></Device>");
}

}  // namespace
