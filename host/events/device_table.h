// device_table.h - the table of devices printed at the end of a run.
//
// The table of devices the reference core prints at the end of a run, read
// from the last module description: one row per Device element, in the
// order of the description (present boards first, then stored devices of
// absent boards).
#ifndef CORVANE_HOST_EVENTS_DEVICE_TABLE_H
#define CORVANE_HOST_EVENTS_DEVICE_TABLE_H

#include <string>
#include <vector>

namespace corvane::host {

struct DeviceRow {
    std::string Number;
    std::string Serial;
    std::string Name;
    int Cameras = 0;       // Video Inputs
    int Microphones = 0;   // Audio Inputs
    int Encoders = 0;      // Codec > Encoder elements
    int SpotMonitors = 0;  // Video Outputs
    bool Stored = false;   // no Codec: a stored element of an absent board
};

// The rows of description (the text of a module description); empty when
// it does not parse or holds no Devices element.
std::vector<DeviceRow> ReadDeviceRows(const std::string& description);

// The Framerate the description gives channel (an encoder Channel's
// Number) of device (its Number); 0 when it names none.
int ChannelFrameRate(const std::string& description, unsigned device, unsigned channel);

// The printed table, header first, one line per row; a single line saying
// so when there are no rows.
std::vector<std::string> DeviceTableLines(const std::vector<DeviceRow>& rows);

}  // namespace corvane::host

#endif  // CORVANE_HOST_EVENTS_DEVICE_TABLE_H
