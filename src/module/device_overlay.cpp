#include "module/device_overlay.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

std::size_t AttributeCount(const TiXmlElement& element) {
    std::size_t n = 0;
    for (const TiXmlAttribute* a = element.FirstAttribute(); a != nullptr; a = a->Next()) ++n;
    return n;
}

std::size_t ChildElementCount(const TiXmlElement& element) {
    std::size_t n = 0;
    for (const TiXmlElement* e = element.FirstChildElement(); e != nullptr;
         e = e->NextSiblingElement())
        ++n;
    return n;
}

const std::string* NumberOf(const TiXmlElement& element) {
    return element.Attribute(std::string("Number"));
}

bool HoldsElements(const TiXmlElement& element) { return element.FirstChildElement() != nullptr; }

// The child of parent that matches child: same name and, for an item, the
// same Number; otherwise the nth child of that name without a Number.
TiXmlElement* FindMatch(TiXmlElement& parent, const TiXmlElement& child, int nth) {
    const std::string* number = NumberOf(child);
    int seen = 0;
    for (TiXmlElement* candidate = parent.FirstChildElement(child.ValueStr()); candidate != nullptr;
         candidate = candidate->NextSiblingElement(child.ValueStr())) {
        const std::string* candidateNumber = NumberOf(*candidate);
        if (number != nullptr) {
            if (candidateNumber != nullptr && *candidateNumber == *number) return candidate;
        } else if (candidateNumber == nullptr && seen++ == nth) {
            return candidate;
        }
    }
    return nullptr;
}

// A copy of child after parent's last child of the same name, or at the end.
void AddAfterNamesakes(TiXmlElement& parent, const TiXmlElement& child) {
    TiXmlElement* last = nullptr;
    for (TiXmlElement* e = parent.FirstChildElement(child.ValueStr()); e != nullptr;
         e = e->NextSiblingElement(child.ValueStr()))
        last = e;
    if (last != nullptr)
        parent.InsertAfterChild(last, child);
    else
        parent.InsertEndChild(child);
}

// The attributes of upper on lower: all of them (Override) or those lower
// lacks (FillMissing); the Device element's own Number is never taken.
// When lower has every attribute upper has, values are set in place;
// otherwise lower's attributes are put in upper's order, upper's first.
void OverlayAttributes(TiXmlElement& lower, const TiXmlElement& upper, OverlayMode mode,
                       bool isDevice) {
    const auto taken = [&](const TiXmlAttribute& a) {
        if (isDevice && a.NameTStr() == "Number") return false;
        return mode == OverlayMode::Override || lower.Attribute(a.NameTStr()) == nullptr;
    };
    bool lowerHasAll = true;
    for (const TiXmlAttribute* a = upper.FirstAttribute(); a != nullptr && lowerHasAll;
         a = a->Next())
        lowerHasAll = lower.Attribute(a->NameTStr()) != nullptr;
    if (lowerHasAll) {
        if (mode == OverlayMode::FillMissing) return;
        for (const TiXmlAttribute* a = upper.FirstAttribute(); a != nullptr; a = a->Next())
            if (taken(*a)) lower.SetAttribute(a->NameTStr(), a->ValueStr());
        return;
    }
    // New names only while the element stays within MaxOverlayAttributes:
    // what a stream of deltas adds accumulates on the element held for the
    // run, and TinyXML's lookups cost the square of an element's count.
    std::size_t room = MaxOverlayAttributes - std::min(MaxOverlayAttributes, AttributeCount(lower));
    std::vector<std::pair<std::string, std::string>> ordered;
    for (const TiXmlAttribute* a = upper.FirstAttribute(); a != nullptr; a = a->Next()) {
        const std::string* own = lower.Attribute(a->NameTStr());
        if (own == nullptr) {
            if (room == 0) continue;
            --room;
        }
        ordered.emplace_back(a->NameTStr(), taken(*a) || own == nullptr ? a->ValueStr() : *own);
    }
    for (const TiXmlAttribute* a = lower.FirstAttribute(); a != nullptr; a = a->Next())
        if (upper.Attribute(a->NameTStr()) == nullptr)
            ordered.emplace_back(a->NameTStr(), a->ValueStr());
    while (lower.FirstAttribute() != nullptr)
        lower.RemoveAttribute(lower.FirstAttribute()->NameTStr());
    for (const auto& [name, value] : ordered) lower.SetAttribute(name, value);
}

// isDevice: lower and upper are the Device elements themselves, whose
// children are the sections.
void Overlay(TiXmlElement& lower, const TiXmlElement& upper, OverlayMode mode, bool isDevice) {
    OverlayAttributes(lower, upper, mode, isDevice);
    std::map<std::string, int> unnumberedSeen;
    std::size_t children = ChildElementCount(lower);
    for (const TiXmlElement* child = upper.FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        const bool item = NumberOf(*child) != nullptr;
        const int nth = item ? 0 : unnumberedSeen[child->ValueStr()]++;
        TiXmlElement* match = FindMatch(lower, *child, nth);
        if (match == nullptr) {
            // New elements only while the element stays within
            // MaxOverlayChildren (as for attributes above).
            if (mode == OverlayMode::Override && children < MaxOverlayChildren) {
                AddAfterNamesakes(lower, *child);
                ++children;
            }
        } else if (isDevice || item || !HoldsElements(*child) || mode == OverlayMode::FillMissing) {
            Overlay(*match, *child, mode, false);
        } else {
            lower.ReplaceChild(match, *child);  // a setting that is a list: one value
        }
    }
}

}  // namespace

void OverlayDevice(TiXmlElement& lower, const TiXmlElement& upper, OverlayMode mode) {
    Overlay(lower, upper, mode, true);
}
