// smo_snapshots.h - the spot-monitor snapshots written as PNG.
//
// Spot-monitor snapshots: the reference core writes what every spot monitor
// shows as a PNG file, at the end of a run and whenever it receives SIGUSR1.
//
// The pictures come from the simulated SDK's control interface
// (sdvr_sim_write_smo_png), found in the SDK library the module loaded. With
// an SDK that has no such call (a real board SDK) nothing is written and the
// run says so once.
#ifndef CORVANE_HOST_RECORDING_SMO_SNAPSHOTS_H
#define CORVANE_HOST_RECORDING_SMO_SNAPSHOTS_H

#include <string>
#include <vector>

#include "core/console.h"

namespace corvane::host {

// File name of the snapshot of a port: "smo-<board>-<port>.png".
std::string SnapshotFileName(unsigned board, unsigned port);

// Makes SIGUSR1 ask for snapshots (TakeSnapshotRequest).
void InstallSnapshotRequest();

// True once after each SIGUSR1.
bool TakeSnapshotRequest();

// Writes every port of every board into dir (made when missing), one line
// per file on the console. Returns the number of files written.
int WriteSpotMonitorSnapshots(const std::string& dir, const Console& console);

// One port of a board's spot monitors, with the board's serial number.
struct SpotMonitorPort {
    unsigned Board = 0;
    unsigned Port = 0;  // from 1
    std::string Serial;
};

// Every port of every board; empty with an SDK that cannot draw them.
std::vector<SpotMonitorPort> ListSpotMonitorPorts();

// Writes one port's picture to path. On failure returns false with a reason.
bool WriteSpotMonitorPng(unsigned board, unsigned port, const std::string& path,
                         std::string& error);

// Pictures that could not be written so far in this process.
int SnapshotFailures();

}  // namespace corvane::host

#endif  // CORVANE_HOST_RECORDING_SMO_SNAPSHOTS_H
