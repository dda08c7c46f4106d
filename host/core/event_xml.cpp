/*
 * Parses the XML text of an event with TinyXML, checks its structure and collects the facts that
 * the tally and the console lines use. CheckXmlDocument handles what the kinds share, the parse,
 * the root and the declaration, and then passes the root to the check for its kind. Failed checks
 * append a reason to the caller's list, and most do not stop the work, so one document can yield
 * several reasons along with the facts that could still be read.
 */
#include "core/event_xml.h"

#include "core/module_records.h"

#include <tinyxml.h>

#include <string>

namespace corvane::host {
namespace {

// An int, to match what QueryIntAttribute delivers. The failure texts below carry the number as a
// literal, so they do not follow a change of ModuleId.
constexpr int ModuleIdInt = static_cast<int>(ModuleId);

bool IsLogLevel(int level) { return level == 100 || level == 75 || level == 50 || level == 25; }

// The first child element `name` of parent whose ID reads as ModuleId.
const TiXmlElement* ModuleChild(const TiXmlElement& parent, const char* name) {
    for (const TiXmlElement* e = parent.FirstChildElement(name); e != nullptr;
         e = e->NextSiblingElement(name)) {
        int id = 0;
        // An element whose ID is missing, not an integer or a different number is passed over, and
        // the search goes on with its next sibling of the same name.
        if (e->QueryIntAttribute("ID", &id) == TIXML_SUCCESS && id == ModuleIdInt) {
            return e;
        }
    }
    return nullptr;
}

int CountChildren(const TiXmlElement* parent, const char* name) {
    int n = 0;
    // A missing parent counts as having no children, which lets CheckDescription count below a
    // container it did not find.
    if (parent == nullptr) {
        return 0;
    }
    for (const TiXmlElement* e = parent->FirstChildElement(name); e != nullptr;
         e = e->NextSiblingElement(name)) {
        ++n;
    }
    return n;
}

void CheckDeclaration(const TiXmlDocument& doc, std::vector<std::string>& failures) {
    const TiXmlNode* first = doc.FirstChild();
    // ToDeclaration gives null for other node types, so a comment or an element ahead of the
    // declaration fails as well.
    const TiXmlDeclaration* decl = first != nullptr ? first->ToDeclaration() : nullptr;
    if (decl == nullptr) {
        failures.emplace_back("XML document does not start with an XML declaration");
        return;
    }
    // The declaration has to be there but carry no values: <?xml ?> passes, while <?xml
    // version="1.0"?> fails. However many of the three are filled in, one reason is added.
    if (*decl->Version() != '\0' || *decl->Encoding() != '\0' || *decl->Standalone() != '\0') {
        failures.emplace_back("XML declaration is not empty (version, encoding, standalone)");
    }
}

void CheckLog(const TiXmlElement& root, std::vector<std::string>& failures, XmlFacts& facts) {
    if (facts.Root != "log_msg") {
        failures.push_back("log message root is <" + facts.Root + ">, expected <log_msg>");
        return;
    }
    int level = 0;
    if (root.QueryIntAttribute("level", &level) != TIXML_SUCCESS) {
        failures.emplace_back("log_msg has no integer level attribute");
    } else {
        // Stored before the range check, so a message with level 60 is reported as a failure and
        // still counted and filtered as level 60.
        facts.LogLevel = level;
        if (!IsLogLevel(level)) {
            failures.push_back("log_msg level " + std::to_string(level) +
                               " is not one of 100, 75, 50, 25");
        }
    }
    const char* text = root.GetText();
    // GetText returns null when the element is empty or does not begin with text, and a string
    // must not be assigned from a null pointer.
    facts.LogText = text != nullptr ? text : "";
}

void CheckDevice(const TiXmlElement& root, std::vector<std::string>& failures,
                 const XmlFacts& facts) {
    if (facts.Root != "Qvor") {
        failures.push_back("device event root is <" + facts.Root + ">, expected <Qvor>");
        return;
    }
    if (ModuleChild(root, "Devices") == nullptr) {
        failures.emplace_back("device event has no <Devices ID=\"2555904\">");
    }
}

void CheckDescription(const TiXmlElement& root, std::vector<std::string>& failures,
                      XmlFacts& facts) {
    if (facts.Root != "Qvor") {
        failures.push_back("module description root is <" + facts.Root + ">, expected <Qvor>");
        return;
    }
    int delta = -1;
    // A missing, unreadable or non-zero Delta ends in the same reason.
    if (root.QueryIntAttribute("Delta", &delta) != TIXML_SUCCESS || delta != 0) {
        failures.emplace_back("module description has no Delta=\"0\"");
    }
    const TiXmlElement* watchdogs = ModuleChild(root, "Watchdogs");
    const TiXmlElement* devices = ModuleChild(root, "Devices");
    if (watchdogs == nullptr) {
        failures.emplace_back("module description has no <Watchdogs ID=\"2555904\">");
    }
    if (devices == nullptr) {
        failures.emplace_back("module description has no <Devices ID=\"2555904\">");
    }
    // Reached even when a container is missing, so its count is then set to 0 next to the failure
    // already noted.
    facts.Watchdogs = CountChildren(watchdogs, "Watchdog");
    facts.Devices = CountChildren(devices, "Device");

    const TiXmlElement* modules = root.FirstChildElement("Modules");
    // Modules itself needs no ID; the ID is looked for on the Module elements inside it.
    const TiXmlElement* module = modules != nullptr ? ModuleChild(*modules, "Module") : nullptr;
    if (module == nullptr) {
        failures.emplace_back("module description has no <Modules><Module ID=\"2555904\">");
        return;
    }
    // Both versions are optional: a missing one adds no failure, and DescribeEvent prints "?" for
    // an empty one.
    if (const char* v = module->Attribute("Version")) {
        facts.ModuleVersion = v;
    }
    if (const TiXmlElement* lib = module->FirstChildElement("Library")) {
        if (const char* v = lib->Attribute("Version")) {
            facts.LibraryVersion = v;
        }
    }
}

}  // namespace

bool CheckXmlDocument(std::uint64_t kind, std::string_view text, std::vector<std::string>& failures,
                      XmlFacts& facts) {
    TiXmlDocument doc;
    // Parse wants a NUL-terminated text; the event's text may not outlive the
    // callback, so the copy is also what keeps this independent of it.
    const std::string copy(text);
    doc.Parse(copy.c_str());
    // Tested before the tree is used, because a failed parse can leave a partly built document.
    if (doc.Error()) {
        failures.push_back(std::string("XML does not parse: ") + doc.ErrorDesc());
        return false;
    }
    const TiXmlElement* root = doc.RootElement();
    if (root == nullptr) {
        failures.emplace_back("XML document has no root element");
        return false;
    }
    CheckDeclaration(doc, failures);
    // Has to be set before the switch, since the checks for each kind compare facts.Root with the
    // name they expect.
    facts.Root = root->ValueStr();
    switch (kind) {
    case KindLog:
        CheckLog(*root, failures, facts);
        break;
    case KindDevice:
        CheckDevice(*root, failures, facts);
        break;
    case KindDescription:
        CheckDescription(*root, failures, facts);
        break;
    default:
        break;
    }
    // True means that the document parsed and has a root, not that it passed: a wrong root name or
    // level shows only in failures.
    return true;
}

}  // namespace corvane::host
