// registry.h - the device registry (device numbers and stored Device
// elements of absent boards) and the module description.
//
// All run on a core thread (inside Open or IOCTL).
#ifndef CORVANE_MODULE_REGISTRY_H
#define CORVANE_MODULE_REGISTRY_H

class TiXmlElement;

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

// Gives every board still without a device number one (start-up).
void AssignDeviceNumbers();

// Builds the module description, saves it as "CorvanePI.xml", posts it to
// the core (kind 256) and sets every board running.
void PublishModuleDescription();

#endif  // CORVANE_MODULE_REGISTRY_H
