#include "recording/recording_table.h"

#include <cstdio>

namespace corvane::host {

std::vector<std::string> RecordingTableLines(const std::vector<RecordingRow>& rows,
                                             const std::string& folder) {
    std::vector<std::string> lines;
    if (rows.empty()) {
        lines.push_back("recordings: none (no frames arrived)");
        return lines;
    }
    lines.push_back("recordings in " + folder + ":");
    lines.emplace_back("  channel               kind   frames    key  marked   duration  file");
    for (const RecordingRow& r : rows) {
        char channel[48];
        std::snprintf(channel, sizeof channel, "device %u %s %u", r.Device,
                      IsAudio(r.Kind) ? "audio" : "video", r.Channel);
        char line[320];
        std::snprintf(line, sizeof line, "  %-20s  %-5s %7llu %6llu %7llu %8.2f s  %s", channel,
                      std::string(StreamKindName(r.Kind)).c_str(),
                      static_cast<unsigned long long>(r.Stats.Frames),
                      static_cast<unsigned long long>(r.Stats.KeyFrames),
                      static_cast<unsigned long long>(r.Stats.Marked),
                      static_cast<double>(r.Stats.DurationMs) / 1000.0,
                      r.File.empty() ? "(no file)" : r.File.c_str());
        lines.emplace_back(line);
        std::string note;
        if (r.Stats.Skipped > 0) {
            note += std::to_string(r.Stats.Skipped) + " frame(s) not written";
        }
        if (r.Stats.Adjusted > 0) {
            note += (note.empty() ? "" : "; ") + std::to_string(r.Stats.Adjusted) +
                    " frame time(s) moved forward to keep the order";
        }
        if (!r.Stats.Error.empty()) {
            note += (note.empty() ? "" : "; ") + r.Stats.Error;
        }
        if (!note.empty()) {
            lines.push_back("      " + note);
        }
    }
    return lines;
}

}  // namespace corvane::host
