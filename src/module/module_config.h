// module_config.h - the module's configuration file (by default
// "/etc/corvane.conf"): module-wide settings and per-board options.
//
// The file is an XML document with a root element of any name:
//   - root attribute DefaultVideoStandard: "NTSC" in any case selects NTSC;
//   - root attribute DebugFlag (integer): the SDK's debug flags, with the
//     SDK debug log "CorvanePI.log";
//   - first-level elements whose integer Value equals the PCI board type
//     (16-bit word at offset 12), holding elements whose integer Value
//     equals the PCI device word (offset 10), carrying the board options
//     EnableWatchdog, D1, MPEG4 (integers, non-zero = on), Name and File
//     (texts). Every matching element applies, later ones override earlier
//     ones;
//   - first-level Device elements whose idx, read as an unsigned number,
//     is a board index: that board's configuration entry.
//
// Run on Open's thread only.
#ifndef CORVANE_MODULE_MODULE_CONFIG_H
#define CORVANE_MODULE_MODULE_CONFIG_H

#include <cstdint>
#include <string>

#include "sdvr_sdk.h"

class TiXmlElement;

// The environment variable that names another configuration file, for
// tests and installations that keep it elsewhere; unset or empty means
// DefaultConfigFilePath.
inline constexpr const char* ConfigFileEnvironment = "CORVANE_CONFIG_FILE";
inline constexpr const char* DefaultConfigFilePath = "/etc/corvane.conf";
// The SDK debug log name handed over with DebugFlag.
inline constexpr const char* SdkDebugLogName = "CorvanePI.log";

// The path of the configuration file in force.
std::string ConfigFilePath();

// DefaultVideoStandard from the root (only ever set to NTSC), then, when
// DebugFlag reads as an integer, the SDK parameters: read, debug flags and
// log name set, written back. A refused read or write is logged
// "get sdk parameters error %s" at level 75.
void ApplyModuleSettings(const TiXmlElement& root);

struct BoardOptions {
    bool Watchdog = false;
    bool D1 = false;
    bool Mpeg4 = false;
    std::string Name;
    std::string FirmwareFile;  // empty: keep the board's firmware
};

// The options of the board at index with PCI record pci, from root (null:
// the file did not load, every option off and empty). Logs each option it
// meets at level 25, as it applies it.
BoardOptions ReadBoardOptions(const TiXmlElement* root, std::uint8_t index,
                              const PciAttributes& pci);

// The first Device child of root whose idx reads as an unsigned number
// (stream extraction: leading blanks skipped, reading stops at the first
// non-digit) equal to index; null when there is none or root is null.
const TiXmlElement* FindBoardConfigEntry(const TiXmlElement* root, std::uint32_t index);

#endif  // CORVANE_MODULE_MODULE_CONFIG_H
