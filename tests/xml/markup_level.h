// markup_level.h - how deep TinyXML's parser went, read off the tree it built.
//
// TinyXML links every node it starts to parse into the tree, also when that
// node's parse then fails, so the deepest node of the tree (complete or
// partial) is the deepest level the parser reached. Plain text does not
// count: the depth rule is about markup (elements, comments, CDATA
// sections, declarations, unknown nodes). The document's children are on
// level 1. Iterative, for trees of any depth.
#ifndef CORVANE_TESTS_XML_MARKUP_LEVEL_H
#define CORVANE_TESTS_XML_MARKUP_LEVEL_H

#include <utility>
#include <vector>

#include <tinyxml.h>

inline bool IsMarkupNode(const TiXmlNode& node) {
    const TiXmlText* text = node.ToText();
    return text == nullptr || text->CDATA();
}

inline int DeepestMarkupLevel(const TiXmlNode& top) {
    int deepest = 0;
    std::vector<std::pair<const TiXmlNode*, int>> pending;
    for (const TiXmlNode* child = top.FirstChild(); child; child = child->NextSibling())
        pending.emplace_back(child, 1);
    while (!pending.empty()) {
        const auto [node, level] = pending.back();
        pending.pop_back();
        if (IsMarkupNode(*node) && level > deepest) deepest = level;
        for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling())
            pending.emplace_back(child, level + 1);
    }
    return deepest;
}

#endif  // CORVANE_TESTS_XML_MARKUP_LEVEL_H
