// store_test_docs.h - documents of chosen size for the file store tests.
#ifndef CORVANE_TESTS_XML_STORE_TEST_DOCS_H
#define CORVANE_TESTS_XML_STORE_TEST_DOCS_H

#include <string>
#include <vector>

#include "xml/xml_document.h"

// A module-description-like document: an empty declaration, root "Qvor"
// with Id, and children Device elements; its file print grows by about 60
// bytes per child.
inline XmlDocument MakeStoreDocument(int id, int children) {
    XmlDocument document;
    document.LinkEndChild(new TiXmlDeclaration("", "", ""));
    auto* root = new TiXmlElement("Qvor");
    root->SetAttribute("Id", id);
    root->SetAttribute("Children", children);
    for (int i = 0; i < children; ++i) {
        auto* device = new TiXmlElement("Device");
        device->SetAttribute("Number", i);
        device->SetAttribute("Serial", "SN-" + std::to_string(id) + "-" + std::to_string(i));
        root->LinkEndChild(device);
    }
    document.LinkEndChild(root);
    return document;
}

// The documents that the crash-safety test's saver process writes, round
// and round: from about a hundred bytes to about 180 kilobytes.
inline std::vector<XmlDocument> MakeCrashTestDocuments() {
    std::vector<XmlDocument> documents;
    int id = 0;
    for (int children : {1, 30, 300, 1000, 2000, 3000})
        documents.push_back(MakeStoreDocument(id++, children));
    return documents;
}

#endif  // CORVANE_TESTS_XML_STORE_TEST_DOCS_H
