#include "core/xml_check.h"

#include <tinyxml.h>

namespace corvane::host {
namespace {

// Line and column (from 1) of the end of text.
XmlProblem AtEnd(std::string_view text, std::string what) {
    XmlProblem problem;
    problem.Line = 1;
    problem.Column = 1;
    for (char c : text) {
        if (c == '\n') {
            ++problem.Line;
            problem.Column = 1;
        } else {
            ++problem.Column;
        }
    }
    problem.What = std::move(what);
    return problem;
}

}  // namespace

std::optional<XmlProblem> CheckWellFormed(std::string_view text) {
    const std::string copy(text);  // the parser wants a NUL-terminated text
    TiXmlDocument document;
    document.Parse(copy.c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
    if (document.Error()) {
        // The parser knows no position when the text ended in the middle of
        // an element: the problem is then at the end.
        if (document.ErrorId() == TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY) {
            return XmlProblem{1, 1, document.ErrorDesc()};
        }
        if (document.ErrorRow() <= 0) {
            return AtEnd(text, std::string(document.ErrorDesc()) + " (the text ends too soon)");
        }
        return XmlProblem{document.ErrorRow(), document.ErrorCol(), document.ErrorDesc()};
    }
    int roots = 0;
    for (const TiXmlNode* node = document.FirstChild(); node != nullptr;
         node = node->NextSibling()) {
        if (node->ToElement() != nullptr) {
            if (++roots == 2) {
                return XmlProblem{node->Row(), node->Column(),
                                  "a second root element <" + std::string(node->Value()) + ">"};
            }
        } else if (node->ToText() != nullptr || node->ToUnknown() != nullptr) {
            return XmlProblem{node->Row(), node->Column(), "text outside the root element"};
        }
    }
    if (roots == 0) {
        return AtEnd(text, "no root element");
    }
    return std::nullopt;
}

std::string DescribeProblem(const XmlProblem& problem) {
    return std::to_string(problem.Line) + ":" + std::to_string(problem.Column) + ": " +
           problem.What;
}

}  // namespace corvane::host
