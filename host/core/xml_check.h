// xml_check.h - CheckWellFormed, whether a message to send is well-formed XML.
//
// Whether a message the core is about to send (a configuration delta, a
// device command, a scenario file) is well-formed XML, and where the parser
// stopped when it is not.
#ifndef CORVANE_HOST_CORE_XML_CHECK_H
#define CORVANE_HOST_CORE_XML_CHECK_H

#include <optional>
#include <string>
#include <string_view>

namespace corvane::host {

struct XmlProblem {
    int Line = 0;      // from 1
    int Column = 0;    // from 1
    std::string What;  // the parser's words, e.g. "Error reading end tag."
};

// None when text is one well-formed document: exactly one root element,
// nothing but comments, declarations and white space around it. Otherwise
// the first problem, at the parser's position (the end of the text for a
// document cut short).
std::optional<XmlProblem> CheckWellFormed(std::string_view text);

// "LINE:COLUMN: WHAT", the form the host prints after a file name.
std::string DescribeProblem(const XmlProblem& problem);

}  // namespace corvane::host

#endif  // CORVANE_HOST_CORE_XML_CHECK_H
