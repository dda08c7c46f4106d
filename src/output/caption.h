// caption.h - ComposeCaption: what the caption over an input's pane says,
// where it stands and how it looks, from the input's OSD element.
//
// The OSD element's attributes (a missing or unreadable value takes the
// default): Position (integer, 0) - where in the pane, numbered like a
// telephone keypad, 1 top left to 9 bottom right, 0 or below: no caption;
// FontSize (unsigned, 0) - the size SelectFont is given; Color (text,
// empty) - the ColourTable name of the letters, empty keeps them white;
// Name, Time, Date (integers, 0) - non-zero puts the input's Name, the local
// time ("%X") and the local date ("%x") into the text, in that order, one
// space before a part that follows another.
#ifndef CORVANE_OUTPUT_CAPTION_H
#define CORVANE_OUTPUT_CAPTION_H

#include <cstdint>
#include <string>

#include "ptypes.h"

class CCorvaneInput;

struct Caption {
    std::int32_t Position = 0;  // keypad position; 0 or below: none
    std::string Colour;         // ColourTable name, or empty
    std::string Text;
    std::uint32_t FontSize = 0;
};

// The caption of the input at the local time nowLocal. An input without an
// OSD element has position 0. A caption is shown only when its position is
// above 0 and its text is not empty (Shown).
// REQUIRES: the board's lock held (configuration replaces OsdElement under
// it).
Caption ComposeCaption(const CCorvaneInput& input, pt::datetime nowLocal);

inline bool Shown(const Caption& caption) { return caption.Position > 0 && !caption.Text.empty(); }

#endif  // CORVANE_OUTPUT_CAPTION_H
