// recording_table.h - the table of recordings and their health, printed at the end of a run.
//
// The table of recordings the reference core prints at the end of a run,
// one row per channel and kind (a channel whose kind changed has a row for
// each stretch), with its segments added up:
//
//   recordings in /path/corvane-out:
//     channel               kind   frames    key  marked   duration  segments  file
//     device 1 video 0      h264      375     15     120    15.00 s         1  device1-video0-h264-20261226T014605Z.mkv
//     device 1 audio 0      mulaw     112    112       0    15.01 s         1  device1-audio0-mulaw-20261226T014605Z.mka
//
// "frames" counts only frames that reached a file; "marked" the frames the
// module marked for recording (a record hold was in force); "file" is the
// last segment. A row whose frames were not all written carries the count
// and the reason on the next line.
//
// The health lines follow the table: channels stalled or not written, disk
// full episodes, frames the recorder could not take in time, retention.
#ifndef CORVANE_HOST_RECORDING_RECORDING_TABLE_H
#define CORVANE_HOST_RECORDING_RECORDING_TABLE_H

#include "recording/recorder.h"

#include <string>
#include <vector>

namespace corvane::host {

std::vector<std::string> RecordingTableLines(const std::vector<RecordingRow>& rows,
                                             const std::string& folder);

std::vector<std::string> RecordingHealthLines(const RecordingHealth& health);

// The short form for the status line: "recording 12/12 ok", or what is
// wrong ("recording 11/12 ok: device 1 video 3 stalled; disk full").
std::string RecordingHealthStatus(const RecordingHealth& health);

}  // namespace corvane::host

#endif  // CORVANE_HOST_RECORDING_RECORDING_TABLE_H
