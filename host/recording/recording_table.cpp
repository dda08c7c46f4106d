/*
 * Formats recording counters as text for people: a table with its notes, the health lines, and a
 * one-line status. The functions print nothing and share no state; they read the structures they
 * are given and return strings without line breaks, so the caller decides where the text goes.
 */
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
    lines.emplace_back(
        "  channel               kind   frames    key  marked   duration  segments  file");
    for (const RecordingRow& r : rows) {
        // The label is built first so that the row can pad it as one field: "device 1 video 0" has
        // 16 characters and gets 4 spaces to fill the 20 of its column.
        char channel[48];
        std::snprintf(channel, sizeof channel, "device %u %s %u", r.Device,
                      IsAudio(r.Kind) ? "audio" : "video", r.Channel);
        char line[400];
        // snprintf bounds the row to 399 characters, so a very long file name is cut at the end. A
        // duration of 15000 ms prints as 15.00 s.
        std::snprintf(line, sizeof line, "  %-20s  %-5s %7llu %6llu %7llu %8.2f s  %8u  %s",
                      channel, std::string(StreamKindName(r.Kind)).c_str(),
                      static_cast<unsigned long long>(r.Stats.Frames),
                      static_cast<unsigned long long>(r.Stats.KeyFrames),
                      static_cast<unsigned long long>(r.Stats.Marked),
                      static_cast<double>(r.Stats.DurationMs) / 1000.0, r.Segments,
                      r.File.empty() ? "(no file)" : r.File.c_str());
        lines.emplace_back(line);
        // Collects the reasons for a second line under the row, with "; " put in only when some
        // text is already there. 3 skipped frames and the error "disk full" give "3 frame(s) not
        // written; disk full"; a row with no reason gets no second line.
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

std::vector<std::string> RecordingHealthLines(const RecordingHealth& h) {
    std::vector<std::string> lines;
    char text[320];
    // The singular is used for exactly 1, so zero reads "0 channels".
    std::snprintf(text, sizeof text,
                  "recording health: %zu channel%s, %zu stalled at the end, %zu not written, "
                  "%llu disk full episode%s, %llu frame%s dropped by the recorder",
                  h.Channels, h.Channels == 1 ? "" : "s", h.Stalled, h.Failing,
                  static_cast<unsigned long long>(h.DiskFullEpisodes),
                  h.DiskFullEpisodes == 1 ? "" : "s", static_cast<unsigned long long>(h.QueueDrops),
                  h.QueueDrops == 1 ? "" : "s");
    lines.emplace_back(text);
    for (const std::string& p : h.Problems) {
        lines.push_back("  " + p);
    }
    if (h.DeletedSegments > 0) {
        // The buffer can be used again because the first line was already copied into the vector.
        // A megabyte is 1048576 bytes here: 1572864 deleted bytes print as 1.5 MB.
        std::snprintf(text, sizeof text, "retention: %llu segment%s deleted (%.1f MB)",
                      static_cast<unsigned long long>(h.DeletedSegments),
                      h.DeletedSegments == 1 ? "" : "s",
                      static_cast<double>(h.DeletedBytes) / 1048576.0);
        lines.emplace_back(text);
    }
    return lines;
}

std::string RecordingHealthStatus(const RecordingHealth& h) {
    const std::size_t bad = h.Stalled + h.Failing;
    // The counts are unsigned, so the comparison keeps the subtraction from wrapping when stalled
    // and failing channels add up to more than the total. With 12 channels and 1 stalled the text
    // is "recording 11/12 ok".
    std::string text = "recording " + std::to_string(h.Channels >= bad ? h.Channels - bad : 0) +
                       "/" + std::to_string(h.Channels) + " ok";
    std::string wrong;
    for (const std::string& p : h.Problems) {
        wrong += (wrong.empty() ? "" : "; ") + p;
    }
    // More bad channels than problem texts means that the list is not complete: 3 bad channels
    // with 2 texts end in "; ...".
    if (bad > h.Problems.size()) {
        wrong += "; ...";
    }
    if (h.DiskFull) {
        wrong += (wrong.empty() ? "" : "; ") + std::string("disk full");
    }
    if (!wrong.empty()) {
        text += ": " + wrong;
    }
    return text;
}

}  // namespace corvane::host
