// nested_text.h - texts of nested markup for the depth and size tests.
#ifndef CORVANE_TESTS_XML_NESTED_TEXT_H
#define CORVANE_TESTS_XML_NESTED_TEXT_H

#include <cstddef>
#include <string>

// piece written times times in a row.
inline std::string Repeat(const std::string& piece, int times) {
    std::string text;
    text.reserve(piece.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// depth elements "a", each inside the one before, the innermost holding inner.
inline std::string Nest(int depth, const std::string& inner = "", const std::string& open = "<a>",
                        const std::string& close = "</a>") {
    return Repeat(open, depth) + inner + Repeat(close, depth);
}

#endif  // CORVANE_TESTS_XML_NESTED_TEXT_H
