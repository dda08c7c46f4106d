// device_overlay.h - laying one Device element over another.
//
// Device elements (the registry's, the description's, the core's deltas)
// share one shape: sections (Trigger, Codec, Audio, Video) holding numbered
// items (Input, Output, Encoder, Channel, AudioChannel, each keyed by its
// "Number"), which hold settings. The overlay walks both in that shape:
//   - a section or an item is matched by name (an item also by Number) and
//     overlaid in its turn;
//   - a setting below an item (Mask, Motion, DigPTZ, Schedule, Tour, ...)
//     is matched by name and position among its namesakes; one that holds
//     elements of its own is one value (a list of presets, entries or
//     stops, as the module stores it).
// Two ways to lay it:
//   - Override: every attribute of the upper element is set on the lower
//     one; a section, item or setting the lower one lacks is added after its
//     last namesake (at the end when it has none); a setting that is a list
//     replaces the lower one whole. A delta overlaid on a stored element so
//     gives what applying both in turn configures, and a stored element
//     overlaid on a description gives the description with every stored
//     value in place.
//   - FillMissing: only attributes the lower element lacks are taken from
//     the upper one, on elements both have; nothing is added or replaced.
//     A description whose board could not read some value back (the SDK
//     refused the read) so gets the stored value, and a complete
//     description stays exactly as it is.
// Where attributes are added, the element's attributes are put in the
// upper element's order, its own first, so that the element keeps the
// order the module writes it in.
// An element gets new attributes, and new child elements, only while it has
// fewer than these: a board's held element takes every delta of the run laid
// over it, and deltas with ever new names (a faulty core) would otherwise
// grow it without end, each overlay costing more than the last. The
// module's own elements have at most 13 attributes and 16 items of a kind;
// a core text holds at most MaxAttributesPerElement attributes per element.
#ifndef CORVANE_MODULE_DEVICE_OVERLAY_H
#define CORVANE_MODULE_DEVICE_OVERLAY_H

#include <cstddef>

class TiXmlElement;

inline constexpr std::size_t MaxOverlayAttributes = 1024;
inline constexpr std::size_t MaxOverlayChildren = 1024;

enum class OverlayMode { Override, FillMissing };

// Lays upper over lower (both Device elements) as above; the Device
// element's own Number stays lower's.
void OverlayDevice(TiXmlElement& lower, const TiXmlElement& upper, OverlayMode mode);

#endif  // CORVANE_MODULE_DEVICE_OVERLAY_H
