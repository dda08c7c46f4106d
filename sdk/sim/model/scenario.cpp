/*
 * Turns scenario XML into a Scenario value, or into a single error text that gives the place of
 * the problem. ParseScenarioFile reads the bytes and hands them to ParseScenarioText, which checks
 * the root and then walks its children in document order, passing boards to ReadBoard and faults
 * to ReadFault. One Reader goes through the whole walk and keeps the error, while the functions
 * themselves return just true or false. The walk stops at the first failure, and the half-built
 * scenario is then dropped, so a caller gets a complete scenario or none.
 */
#include "model/scenario.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include <tinyxml.h>

#include "calls/call_table.h"
#include "calls/error_text.h"
#include "model/model_fields.h"

namespace sdvr_sim {
namespace {

// Also bounds the board index a <Fault> may name, 0 to 63. The error messages spell out 64 and 16
// as text, so they have to change along with these two constants.
constexpr std::size_t kMaxBoards = 64;
constexpr std::size_t kMaxSmoPorts = 16;

// Collects the first error with its place in the text.
class Reader {
public:
    explicit Reader(std::string source) : source_(std::move(source)) {}

    // The result is false in every case, so a caller can record the error and leave in one return
    // statement. A later call overwrites the earlier text; the first error survives because
    // callers stop once they see false. With a node the text reads like "a.xml:3:5: more than 64
    // boards"; with null the row and column are left out.
    bool Fail(const TiXmlNode* node, const std::string& what) {
        std::ostringstream text;
        text << source_;
        if (node != nullptr) text << ':' << node->Row() << ':' << node->Column();
        text << ": " << what;
        error_ = text.str();
        return false;
    }
    const std::string& error() const { return error_; }

    // Only elements and comments may stand inside an element.
    bool CheckChildren(const TiXmlElement& element, const std::set<std::string>& allowed) {
        // Looks at direct children and no deeper, so each nested element needs its own call. An
        // empty allowed set refuses every child element, which is how leaf elements such as <Smo>
        // and <Wire> are checked.
        for (const TiXmlNode* child = element.FirstChild(); child; child = child->NextSibling()) {
            if (child->Type() == TiXmlNode::TINYXML_COMMENT) continue;
            if (child->Type() != TiXmlNode::TINYXML_ELEMENT) {
                return Fail(child, "unexpected text inside <" + element.ValueStr() + ">");
            }
            if (!allowed.contains(child->ValueStr())) {
                return Fail(child, "unknown element <" + child->ValueStr() + "> inside <" +
                                       element.ValueStr() + ">");
            }
        }
        return true;
    }

    // Applies every attribute through the setter; unknown names are errors.
    template <class Setter>
    bool ApplyAttributes(const TiXmlElement& element, Setter set) {
        // Attributes take effect one by one in document order, so those before a bad one have
        // already changed the target. Callers therefore throw the target away when this returns
        // false. The reported place is that of the element, not of the attribute.
        for (const TiXmlAttribute* a = element.FirstAttribute(); a; a = a->Next()) {
            std::string reason;
            switch (set(a->NameTStr(), a->ValueStr(), &reason)) {
            case FieldResult::kOk:
                break;
            case FieldResult::kUnknownField:
                return Fail(&element, "unknown attribute \"" + a->NameTStr() + "\" of <" +
                                          element.ValueStr() + ">");
            case FieldResult::kBadValue:
                return Fail(&element, "attribute " + a->NameTStr() + "=\"" + a->ValueStr() +
                                          "\" of <" + element.ValueStr() + ">: " + reason);
            }
        }
        return true;
    }

private:
    std::string source_;
    std::string error_;
};

// Fills *board in stages and leaves it partly filled on failure; the caller adds it to the model
// just on success. The index counts from 0 and serves the default serial alone.
bool ReadBoard(Reader& reader, const TiXmlElement& element, std::size_t index, BoardModel* board) {
    char serial[20];
    // Index 0 gives "CVS-0001". This comes before the attributes are applied, so that a serial set
    // by an attribute replaces the default.
    std::snprintf(serial, sizeof serial, "CVS-%04zu", index + 1);
    board->serial = serial;
    if (!reader.CheckChildren(element, {"Smo", "Alarm", "VideoLoss", "Motion", "Temperature",
                                        "BoardError", "WatchdogExpiry", "Anomaly", "Wire"})) {
        return false;
    }
    // The attributes must be in place before the children are read: num_smos decides the default
    // ports, and num_relays and num_sensors bound the wires further down.
    if (!reader.ApplyAttributes(element,
                                [&](const std::string& n, const std::string& v, std::string* r) {
                                    return SetBoardField(*board, n, v, r);
                                })) {
        return false;
    }
    std::vector<SmoPortModel> ports;
    for (const TiXmlElement* smo = element.FirstChildElement("Smo"); smo;
         smo = smo->NextSiblingElement("Smo")) {
        if (ports.size() == kMaxSmoPorts) return reader.Fail(smo, "more than 16 <Smo> ports");
        if (!reader.CheckChildren(*smo, {})) return false;
        SmoPortModel port;
        if (!reader.ApplyAttributes(*smo,
                                    [&](const std::string& n, const std::string& v,
                                        std::string* r) { return SetSmoField(port, n, v, r); })) {
            return false;
        }
        ports.push_back(port);
    }
    // Without <Smo> elements every configured port exists with default
    // attributes; with them, exactly the listed ports exist.
    if (element.FirstChildElement("Smo") == nullptr) {
        // The limit on num_smos applies just where the ports are made from it. With num_smos at 20
        // and two <Smo> elements the board gets two ports and passes; with no <Smo> elements the
        // same value is refused before the resize.
        if (board->num_smos > kMaxSmoPorts) {
            return reader.Fail(&element, "num_smos above 16 needs explicit <Smo> elements");
        }
        ports.resize(board->num_smos);
    }
    board->smo_ports = ports;
    // One pass over all the children, instead of one per element name, keeps live events of
    // different kinds in document order.
    for (const TiXmlElement* child = element.FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        // Skipping is enough here, because CheckChildren has already refused names that no pass
        // below or above handles.
        if (!IsLiveEventElement(child->ValueStr())) continue;
        if (!reader.CheckChildren(*child, {})) return false;
        std::string error;
        auto event = ReadLiveEvent(*child, &error);
        if (!event) return reader.Fail(child, error);
        board->live_events.push_back(*event);
    }
    for (const TiXmlElement* child = element.FirstChildElement("Anomaly"); child;
         child = child->NextSiblingElement("Anomaly")) {
        if (!reader.CheckChildren(*child, {})) return false;
        std::string error;
        auto anomaly = ReadAnomaly(*child, &error);
        if (!anomaly) return reader.Fail(child, error);
        board->anomalies.push_back(*anomaly);
    }
    for (const TiXmlElement* child = element.FirstChildElement("Wire"); child;
         child = child->NextSiblingElement("Wire")) {
        if (!reader.CheckChildren(*child, {})) return false;
        std::string error;
        auto wire = ReadWire(*child, &error);
        if (!wire) return reader.Fail(child, error);
        // Both numbers count from 0: a board with 4 relays accepts relay 0 to 3.
        if (wire->relay >= board->num_relays || wire->input >= board->num_sensors) {
            return reader.Fail(child, "<Wire> names a relay or an alarm input the board lacks");
        }
        board->wires.push_back(*wire);
    }
    // Runs last, when the attributes and the final port list are both known. Its reasons carry no
    // position, so the place of the <Board> element is added here.
    if (auto reason = CheckBoard(*board)) return reader.Fail(&element, *reason);
    return true;
}

// Each attribute writes its own field, so their order does not matter, and a field whose attribute
// is absent keeps the default of FaultRule.
bool ReadFault(Reader& reader, const TiXmlElement& element, FaultRule* rule) {
    if (!reader.CheckChildren(element, {})) return false;
    bool have_call = false;
    bool have_code = false;
    for (const TiXmlAttribute* a = element.FirstAttribute(); a; a = a->Next()) {
        const std::string& name = a->NameTStr();
        const std::string& value = a->ValueStr();
        uint64_t number = 0;
        if (name == "call") {
            have_call = true;
            if (value == "*") {
                // The asterisk clears the field, yet have_call is already set. A rule without a
                // particular call thus has to be written out and cannot come from a forgotten
                // attribute.
                rule->call.reset();
            } else if (auto id = FindCall(value)) {
                rule->call = *id;
            } else {
                return reader.Fail(&element, "no SDK call named \"" + value + "\"");
            }
        } else if (name == "board") {
            if (value == "*" || value == "any") {
                rule->board.reset();
            } else if (ParseUnsigned(value, kMaxBoards - 1, &number)) {
                rule->board = static_cast<uint32_t>(number);
            } else {
                return reader.Fail(&element,
                                   "board=\"" + value + "\": expected a board index or \"*\"");
            }
        } else if (name == "code") {
            have_code = true;
            int64_t code = 0;
            // Names are tried first, then numbers. The signed range lets negative codes through.
            if (auto named = FindErrorCode(value)) {
                rule->code = *named;
            } else if (ParseSigned(value, INT32_MIN, INT32_MAX, &code)) {
                rule->code = static_cast<sdvr_err_t>(code);
            } else {
                return reader.Fail(&element, "code=\"" + value +
                                                 "\": expected a number or an SDVR_ERR_ name");
            }
            // Tested after both ways of reading, so the name of the success code and a plain 0 are
            // refused alike.
            if (rule->code == SDVR_ERR_NONE) {
                return reader.Fail(&element,
                                   "code=\"" + value + "\": a fault needs a non-zero code");
            }
        } else if (name == "from_call" || name == "times") {
            // The upper bound makes the narrowing cast below lossless. A count of 0 is accepted.
            if (!ParseUnsigned(value, UINT32_MAX, &number)) {
                return reader.Fail(&element, name + "=\"" + value + "\": expected a count");
            }
            (name == "times" ? rule->times : rule->from_call) = static_cast<uint32_t>(number);
        } else if (name == "rate") {
            char* end = nullptr;
            const double rate = std::strtod(value.c_str(), &end);
            // The end pointer catches trailing text such as "0.5x". Writing the test as !(rate >
            // 0) also refuses NaN, for which every comparison is false. So 0 is refused and 1 is
            // accepted.
            if (value.empty() || end == nullptr || *end != '\0' || !(rate > 0) || rate > 1) {
                return reader.Fail(&element, "rate=\"" + value +
                                                 "\": expected a probability above 0, at most 1");
            }
            rule->rate = rate;
        } else if (name == "seed") {
            if (!ParseUnsigned(value, UINT64_MAX, &number)) {
                return reader.Fail(&element, "seed=\"" + value + "\": expected a number");
            }
            rule->seed = number;
        } else {
            return reader.Fail(&element, "unknown attribute \"" + name + "\" of <Fault>");
        }
    }
    // Required attributes can be judged only after the loop, since they may come in any order.
    if (!have_call) return reader.Fail(&element, "<Fault> needs a call attribute");
    if (!have_code) return reader.Fail(&element, "<Fault> needs a code attribute");
    return true;
}

}  // namespace

// Reports the first limit that is exceeded, in the order below. A map of 32 bits covers inputs 0
// to 31, so 32 passes and 33 does not. The size of the port list is tested, not num_smos.
std::optional<std::string> CheckBoard(const BoardModel& board) {
    if (board.num_sensors > 32) return "num_sensors above 32 (the sensor map has 32 bits)";
    if (board.num_relays > 32) return "num_relays above 32 (the relay map has 32 bits)";
    if (board.num_cameras > 255) return "num_cameras above 255";
    if (board.num_microphones > 255) return "num_microphones above 255";
    if (board.smo_ports.size() > kMaxSmoPorts) return "more than 16 spot-monitor ports";
    return std::nullopt;
}

// *error is written on failure alone. XML syntax errors take their position from the document, and
// the later ones take it from the node given to the Reader.
std::optional<Scenario> ParseScenarioText(const std::string& text, const std::string& source,
                                          std::string* error) {
    Reader reader(source);
    TiXmlDocument document;
    document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (document.Error()) {
        std::ostringstream what;
        what << source << ':' << document.ErrorRow() << ':' << document.ErrorCol()
             << ": not well-formed XML: " << document.ErrorDesc();
        *error = what.str();
        return std::nullopt;
    }
    const TiXmlElement* root = document.RootElement();
    if (root == nullptr) {
        reader.Fail(nullptr, "no root element (expected <SdvrSimulator>)");
        *error = reader.error();
        return std::nullopt;
    }
    Scenario scenario;
    bool ok = true;
    if (root->ValueStr() != "SdvrSimulator") {
        ok = reader.Fail(root, "root element <" + root->ValueStr() + ">, expected <SdvrSimulator>");
    } else if (root->FirstAttribute() != nullptr) {
        ok = reader.Fail(root, "<SdvrSimulator> takes no attributes");
    } else {
        ok = reader.CheckChildren(*root, {"Sdk", "Board", "Fault"});
    }
    bool have_sdk = false;
    std::set<std::string> serials;
    // A failed root check starts the loop at null, and ok in the condition ends it after the first
    // bad element, so the recorded error is not overwritten.
    for (const TiXmlElement* e = ok ? root->FirstChildElement() : nullptr; ok && e;
         e = e->NextSiblingElement()) {
        if (e->ValueStr() == "Sdk") {
            if (have_sdk) {
                ok = reader.Fail(e, "more than one <Sdk> element");
            } else {
                have_sdk = true;
                ok = reader.CheckChildren(*e, {}) &&
                     reader.ApplyAttributes(*e, [&](const std::string& n, const std::string& v,
                                                    std::string* r) {
                         return SetSdkField(scenario.model, n, v, r);
                     });
            }
        } else if (e->ValueStr() == "Board") {
            if (scenario.model.boards.size() == kMaxBoards) {
                ok = reader.Fail(e, "more than 64 boards");
                // Leaving at once matters: ReadBoard would assign ok afresh and lose this refusal.
                break;
            }
            BoardModel board;
            ok = ReadBoard(reader, *e, scenario.model.boards.size(), &board);
            // The final serials are compared, defaults included. A first board set to "CVS-0002"
            // would clash with a second one that keeps its default.
            if (ok && !serials.insert(board.serial).second) {
                ok = reader.Fail(e, "serial \"" + board.serial + "\" given to two boards");
            }
            if (ok) scenario.model.boards.push_back(board);
        } else {
            // This branch can take the element for a <Fault> because the root check let just three
            // names through.
            FaultRule rule;
            ok = ReadFault(reader, *e, &rule);
            if (ok) scenario.faults.push_back(rule);
        }
    }
    if (!ok) {
        *error = reader.error();
        return std::nullopt;
    }
    return scenario;
}

std::optional<Scenario> ParseScenarioFile(const std::string& path, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = path + ": cannot open the scenario file: " + std::strerror(errno);
        return std::nullopt;
    }
    std::ostringstream text;
    // An empty file sets the fail bit of text, not the bad bit of file, so it goes on as empty
    // text and the parser refuses it.
    text << file.rdbuf();
    if (file.bad()) {
        *error = path + ": cannot read the scenario file";
        return std::nullopt;
    }
    return ParseScenarioText(text.str(), path, error);
}

}  // namespace sdvr_sim
