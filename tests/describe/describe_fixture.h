// describe_fixture.h - simulated boards to describe, and small readers of
// the elements the description builds.
#ifndef CORVANE_TESTS_DESCRIBE_DESCRIBE_FIXTURE_H
#define CORVANE_TESTS_DESCRIBE_DESCRIBE_FIXTURE_H

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>
#include <vector>

#include "sim_board_fixture.h"

namespace corvane_test {

// The child elements of element, all or those named name, in order.
inline std::vector<const TiXmlElement*> Children(const TiXmlElement& element,
                                                 const char* name = nullptr) {
    std::vector<const TiXmlElement*> found;
    for (const TiXmlElement* c = element.FirstChildElement(); c != nullptr;
         c = c->NextSiblingElement())
        if (name == nullptr || c->ValueStr() == name) found.push_back(c);
    return found;
}

inline std::vector<std::string> ChildNames(const TiXmlElement& element) {
    std::vector<std::string> names;
    for (const TiXmlElement* c : Children(element)) names.push_back(c->ValueStr());
    return names;
}

// The attribute names in document order.
inline std::vector<std::string> AttributeNames(const TiXmlElement& element) {
    std::vector<std::string> names;
    for (const TiXmlAttribute* a = element.FirstAttribute(); a != nullptr; a = a->Next())
        names.push_back(a->NameTStr());
    return names;
}

// The attribute's text, or "<none>".
inline std::string Attr(const TiXmlElement& element, const char* name) {
    const char* value = element.Attribute(name);
    return value != nullptr ? value : "<none>";
}

inline const TiXmlElement& Child(const TiXmlElement& element, const char* name, size_t nth = 0) {
    const auto found = Children(element, name);
    if (nth >= found.size()) {
        ADD_FAILURE() << "no " << name << " #" << nth << " under " << element.ValueStr();
        static const TiXmlElement empty("missing");
        return empty;
    }
    return *found[nth];
}

class DescribeTest : public SimBoardTest {
protected:
    // One board at index 0 from the attributes of its <Board> element.
    CCorvaneBoard& OneBoard(const std::string& attributes, const BoardOptions& options = {}) {
        Start("<Board " + attributes + "/>");
        return Make(0, options);
    }

    static EncoderParams Params(const CCorvaneInput& input) {
        EncoderParams p{};
        EXPECT_EQ(sdvr_get_video_encoder_channel_params(input.ChannelHandle, 0, &p), SDVR_ERR_NONE);
        return p;
    }
    static void SetParams(const CCorvaneInput& input, const EncoderParams& p) {
        ASSERT_EQ(sdvr_set_video_encoder_channel_params(input.ChannelHandle, 0, &p), SDVR_ERR_NONE);
    }
};

}  // namespace corvane_test

#endif  // CORVANE_TESTS_DESCRIBE_DESCRIBE_FIXTURE_H
