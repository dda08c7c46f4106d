// numbered_item.h - the one way an element of the core's XML finds the
// object it is about: its integer "Number" attribute as an index into the
// board's list of such objects (inputs, outputs, alarm inputs, alarm
// outputs; all 0-based on the board).
//
// A missing or non-integer Number, a Number outside the list and an empty
// slot all find nothing, and the element is passed over without a word.
#ifndef CORVANE_BASE_NUMBERED_ITEM_H
#define CORVANE_BASE_NUMBERED_ITEM_H

#include <tinyxml.h>

#include <cstdint>

#include "ptypes.h"

// The item of list at position index, or null when index is outside the
// list or the slot is empty.
template <class T>
T* ItemAt(const pt::tobjlist<T>& list, std::int64_t index) {
    if (index < 0 || index >= list.get_count()) return nullptr;
    return list[static_cast<int>(index)];
}

// The item of list that element's integer "Number" names, or null.
template <class T>
T* NumberedItem(const pt::tobjlist<T>& list, const TiXmlElement& element) {
    int number = 0;
    if (element.QueryIntAttribute("Number", &number) != TIXML_SUCCESS) return nullptr;
    return ItemAt(list, number);
}

// Calls apply(item, child) for every child element named childName of
// parent, in document order, whose Number finds an item of list.
template <class T, class Apply>
void ForEachNumbered(const TiXmlElement& parent, const char* childName, const pt::tobjlist<T>& list,
                     Apply&& apply) {
    for (const TiXmlElement* child = parent.FirstChildElement(childName); child != nullptr;
         child = child->NextSiblingElement(childName))
        if (T* item = NumberedItem(list, *child)) apply(*item, *child);
}

#endif  // CORVANE_BASE_NUMBERED_ITEM_H
