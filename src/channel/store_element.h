// store_element.h - the owned element copies of an input.
#ifndef CORVANE_CHANNEL_STORE_ELEMENT_H
#define CORVANE_CHANNEL_STORE_ELEMENT_H

#include <tinyxml.h>

#include <memory>

// When element is given, slot gets a fresh copy of it (the previous copy is
// deleted); when it is null the slot keeps what it holds. Stored copies are
// only ever replaced, never removed.
inline void StoreElement(std::unique_ptr<TiXmlElement>& slot, const TiXmlElement* element) {
    if (element == nullptr) return;
    slot.reset(static_cast<TiXmlElement*>(element->Clone()));
}

#endif  // CORVANE_CHANNEL_STORE_ELEMENT_H
