// registry.h - the device registry (device numbers and stored Device
// elements of absent boards) and the module description.
//
// All run on a core thread (inside Open or IOCTL).
#ifndef CORVANE_MODULE_REGISTRY_H
#define CORVANE_MODULE_REGISTRY_H

#include "corvane_version.h"

class TiXmlElement;

// The file the module description is saved to, in the working directory;
// read back at the next Open.
inline constexpr const char* RegistryFileName = "CorvanePI.xml";
// The module's version as the description reports it: the release version
// the build was made with (the packages carry the same).
inline constexpr const char* ModuleVersion = CORVANE_VERSION;

// Applies root's first Devices element with ID 2555904 to the boards: for
// each Device child with Number 1..255, in document order, the board
// carrying that number gets ApplyDeviceConfig; a number no board carries is
// logged "update device %d not found!!!" at level 50. At start-up (startup
// true) a Device with a Serial attribute first gives its Number to the
// first still unnumbered board whose Serial equals it, or, when no board
// matches, is stored in DeviceConfigList slot Number - 1.
// Returns false (nothing done) when root holds no such Devices element.
// REQUIRES: at start-up the caller holds no BoardList lock (elements are
// stored); a delta may run inside a read lock.
bool UpdateDeviceRegistry(const TiXmlElement& root, bool startup);

// Start-up, after UpdateDeviceRegistry: every board still without a device
// number, in index order, takes the number and configuration
// (ApplyDeviceConfig, start-up) of the lowest stored device of
// DeviceConfigList, whose slot is then emptied; when nothing is stored, the
// lowest number from 1 to 255 that no board carries (0 stays when all are
// taken). REQUIRES: the caller holds no BoardList lock (slots are emptied).
void AssignDeviceNumbers();

// Builds the module description
//   <?xml ?> <Qvor Delta=0>
//     <Watchdogs ID=2555904> one Watchdog per board </Watchdogs>
//     <Devices ID=2555904> one Device per board, then a copy of every stored
//       element of DeviceConfigList, in slot order </Devices>
//     <Modules><Module Name ID Version><Library Name Filename Version/>
//   </Qvor>
// saves it as RegistryFileName with the file store (a failed save is not
// looked at), posts it to the core (kind 256) and then calls SetRunning(true)
// on every board in index order. Takes each board's BoardLock while it
// describes and while it starts the board. May run with a BoardList read lock held.
void PublishModuleDescription();

#endif  // CORVANE_MODULE_REGISTRY_H
