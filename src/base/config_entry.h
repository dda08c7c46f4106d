// config_entry.h - reading the board's entry of the module configuration
// file (the Device element of /etc/corvane.conf whose idx is the board
// index).
#ifndef CORVANE_BASE_CONFIG_ENTRY_H
#define CORVANE_BASE_CONFIG_ENTRY_H

#include <cstdint>
#include <optional>

class TiXmlElement;

// The attribute as an unsigned number read by stream extraction: leading
// white space skipped, the leading decimal digits taken, reading stops at
// the first other character ("12abc" reads 12). Absent when there is no
// entry, no such attribute, or the text does not start with a number.
std::optional<std::uint32_t> ReadConfigUnsigned(const TiXmlElement* entry, const char* name);

#endif  // CORVANE_BASE_CONFIG_ENTRY_H
