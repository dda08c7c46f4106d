// held_config.h - the configuration that a degraded board could not take,
// held for the registry file.
//
// A board is degraded when its bring-up, the application of its stored
// configuration at start-up, or the application of a delta met a failure (an error was logged: a refused
// connect, an unreadable board configuration, a spot-monitor port whose
// attributes could not be read, a refused setting, ...) or when the SDK's
// resolution utilities gave it no picture size. Such a board describes
// less than it was configured with (no inputs at all, default picture
// settings, ports renumbered), and a registry saved from that description
// would lose the site's configuration for good: the next healthy start would
// find nothing to apply.
//
// So every board holds, for the rest of the run, the Device element it was
// given at start-up with every delta the core sends it laid over it
// (device_overlay.h), and the registry file receives the board's
// description with what it holds laid over it:
//   - for a degraded board, overriding: what the board could not read back
//     or apply is saved as it was stored or sent, so that a later healthy
//     start applies it again;
//   - for a board that came up whole, filling in only: a value the board
//     could not read back for this description (the SDK refused the read)
//     is saved as it was stored; a complete description is saved exactly as
//     it is.
// The core is always sent the board's own description.
//
// Boards are named by SDK board index. Called on core threads (Open, the
// delta path, the publication); one mutex of its own guards the held
// elements and is taken by nothing else, never while anything else is
// called.
#ifndef CORVANE_MODULE_HELD_CONFIG_H
#define CORVANE_MODULE_HELD_CONFIG_H

#include <cstdint>
#include <memory>

class TiXmlElement;

// Marks the board degraded, for the rest of the run. Marking it again
// changes nothing.
void MarkBoardDegraded(std::uint8_t boardIndex);

// Lays device (a stored element applied at start-up, or a delta) over what
// the board holds (Override).
void HoldDeviceConfig(std::uint8_t boardIndex, const TiXmlElement& device);

// Whether the board holds anything (was given a stored element or a delta).
bool HoldsDeviceConfig(std::uint8_t boardIndex);

// The Device element to save for the board: null when it holds nothing (the
// description is saved as it is), else a copy of described with what the
// board holds laid over it, overriding when the board is degraded, filling
// in otherwise (described's Number kept).
std::unique_ptr<TiXmlElement> SavedDeviceElement(std::uint8_t boardIndex,
                                                 const TiXmlElement& described);

// Forgets every board (Close).
void ClearHeldConfigs();

#endif  // CORVANE_MODULE_HELD_CONFIG_H
