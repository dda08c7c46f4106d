// recording_table.h - the table of recordings printed at the end of a run.
//
// The table of recordings the reference core prints at the end of a run,
// one row per file, by channel address:
//
//   recordings in /path/corvane-out:
//     channel                  kind   frames   key  marked  duration  file
//     device 1 video 0         h264      375    15     120   15.00 s  device1-video0-h264.mkv
//     device 1 audio 0         mulaw     112   112       0   15.01 s  device1-audio0-mulaw.mka
//
// "marked" counts the frames the module marked for recording (a record hold
// was in force). A row whose file could not be made or finished carries the
// reason on the next line; frames not written are counted there too.
#ifndef CORVANE_HOST_RECORDING_RECORDING_TABLE_H
#define CORVANE_HOST_RECORDING_RECORDING_TABLE_H

#include "recording/recorder.h"

#include <string>
#include <vector>

namespace corvane::host {

std::vector<std::string> RecordingTableLines(const std::vector<RecordingRow>& rows,
                                             const std::string& folder);

}  // namespace corvane::host

#endif  // CORVANE_HOST_RECORDING_RECORDING_TABLE_H
