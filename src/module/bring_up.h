// bring_up.h - the body of Open: SDK set-up, boards, registry, report.
//
// Runs once, on the core thread that calls Open, while the SDK callbacks
// are already live (they find their slots empty until a board is stored).
#ifndef CORVANE_MODULE_BRING_UP_H
#define CORVANE_MODULE_BRING_UP_H

// Registers SignalsCallback, StreamCallback and SensorCallback with the SDK
// (results not looked at).
void RegisterSdkCallbacks();

// Reads the configuration file (ConfigFilePath(): "/etc/corvane.conf"
// unless CORVANE_CONFIG_FILE names another; DefaultVideoStandard, SDK debug
// settings, board options), reads the SDK version, sizes BoardList to the
// SDK's board count and, per board index, checks the PCI attributes, driver
// and firmware versions (mismatches logged at level 50), upgrades the
// firmware (the empty text when none is configured), and creates and stores
// the board. A board whose PCI attributes, driver version, firmware upgrade
// or firmware version fails is logged and its slot stays empty.
// REQUIRES: the calling thread holds no BoardList lock.
void BringUpBoards();

// Loads "CorvanePI.xml", applies it with UpdateDeviceRegistry (start-up),
// then AssignDeviceNumbers.
void RestoreDeviceRegistry();

// Posts one device event per known device number: present boards with
// Fail = !Connected, stored elements with Fail 1, in number order.
void ReportStartupDevices();

#endif  // CORVANE_MODULE_BRING_UP_H
