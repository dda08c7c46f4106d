// host_channel.h - what Write and IOCTL do with the core's messages.
//
// All run on the core's threads, possibly several at once.
#ifndef CORVANE_MODULE_HOST_CHANNEL_H
#define CORVANE_MODULE_HOST_CHANNEL_H

#include <cstddef>

// Watchdog message: KickWatchdog(true) on every board in index order,
// stopping before the next slot once ClosingFlag is set.
void KickAllBoards();

// Device commands: parses the text; for every Devices child of the root
// with ID 2555904, in document order, and every Device child of it with
// Number 1..255, calls DeviceCommand on the board carrying that number, or
// logs "alarm device %d not found!!!" at level 50.
void RouteDeviceCommands(const void* data, std::size_t length);

// IOCTL code 1: posts a heartbeat every 1000 ms (pt::psleep) until
// ClosingFlag is set; returns only then. Close during the sleep still lets
// one more heartbeat out.
void HeartbeatLoop();

// IOCTL code 2: a configuration delta. Parses the text; when the root's
// Delta reads as a non-zero integer, runs UpdateDeviceRegistry (not at
// start-up) and, when that found this module's Devices element,
// PublishModuleDescription. Ignored once ClosingFlag is set.
void ApplyConfigurationDelta(const void* data, std::size_t length);

#endif  // CORVANE_MODULE_HOST_CHANNEL_H
