// device_overlay.h - laying one Device element over another: the values of
// the upper one win, whatever it lacks the lower one keeps.
//
// Device elements (the registry's, the description's, the core's deltas)
// share one shape: sections (Trigger, Codec, Audio, Video) holding numbered
// items (Input, Output, Encoder, Channel, AudioChannel, each keyed by its
// "Number"), which hold settings. The overlay walks both in that shape:
//   - every attribute of the upper element is set on the lower one;
//   - a section, or an item, is matched by name (items also by Number) and
//     overlaid in its turn; one the lower element lacks is added after its
//     last sibling of the same name (at the end when it has none);
//   - a setting below an item (Mask, Motion, DigPTZ, Schedule, Tour, ...)
//     is matched by name and position among its namesakes; one that holds
//     elements of its own replaces the lower one whole (it is one value, a
//     list of presets, entries or stops, as the module stores it), one that
//     holds none is overlaid attribute by attribute.
// So a delta overlaid on a stored element gives what applying both in turn
// configures, and a stored element overlaid on a description gives the
// description with every stored value in place.
#ifndef CORVANE_MODULE_DEVICE_OVERLAY_H
#define CORVANE_MODULE_DEVICE_OVERLAY_H

class TiXmlElement;

// Lays upper over lower (both Device elements) as above. The Number of
// lower's Device element itself is kept when keepNumber is set.
void OverlayDevice(TiXmlElement& lower, const TiXmlElement& upper, bool keepNumber);

#endif  // CORVANE_MODULE_DEVICE_OVERLAY_H
