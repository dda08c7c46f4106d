// strict_xml.h - a second, independent XML parser (libxml2's xmllint) over
// the texts the module sends, so that well-formedness does not rest on
// TinyXML alone.
//
// The module's documents begin with the empty declaration "<?xml ?>" that
// the core's protocol prescribes; a strict XML 1.0 parser rejects a
// declaration without a version, so the declaration is checked here byte
// for byte and the rest of the text goes to the strict parser.
#ifndef CORVANE_TESTS_DESCRIBE_STRICT_XML_H
#define CORVANE_TESTS_DESCRIBE_STRICT_XML_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace corvane_test {

inline constexpr const char* EmptyDeclaration = "<?xml ?>";

// Empty when xmllint finds body well-formed; else what it said (or why it
// could not run).
inline std::string XmllintErrors(const std::string& body) {
    char path[] = "/tmp/corvane-strict-xml-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return "cannot make a temporary file";
    {
        std::ofstream out(path, std::ios::binary);
        out << body;
    }
    close(fd);
    const std::string command = std::string("xmllint --noout '") + path + "' 2>&1";
    std::string output;
    int status = -1;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 512> chunk{};
        size_t n = 0;
        while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
            output.append(chunk.data(), n);
        status = pclose(pipe);
    }
    std::remove(path);
    if (status == 0) return "";
    return output.empty() ? "xmllint did not run (status " + std::to_string(status) + ")" : output;
}

// A gtest assertion: text is the empty declaration followed by a
// well-formed document.
inline ::testing::AssertionResult IsStrictXml(const std::string& text) {
    const std::string declaration = EmptyDeclaration;
    if (text.compare(0, declaration.size(), declaration) != 0)
        return ::testing::AssertionFailure()
               << "does not start with " << declaration << ": " << text.substr(0, 40);
    const std::string errors = XmllintErrors(text.substr(declaration.size()));
    if (!errors.empty()) return ::testing::AssertionFailure() << errors;
    return ::testing::AssertionSuccess();
}

}  // namespace corvane_test

#endif  // CORVANE_TESTS_DESCRIBE_STRICT_XML_H
