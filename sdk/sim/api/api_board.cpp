// Board-level getters: they read the board model and change nothing.
#include <cstring>

#include "calls/record_format.h"
#include "model/simulator.h"
#include "sdvr_sdk.h"

using sdvr_sim::Call;
using sdvr_sim::CallId;

extern "C" {

// Fills a local record from the board model and copies it to the caller in one assignment after
// the checks, so a refused call leaves *attrib untouched. The other record getters below follow
// the same pattern.
SDVR_API sdvr_err_t sdvr_get_pci_attrib(uint32_t board_index, PciAttributes* attrib) {
    Call call(CallId::sdvr_get_pci_attrib);
    // Recorded before the check, so that the journal line of a refused call still names the board
    // asked for.
    call.Arg("board_index", board_index);
    // The model lookup and the write through the pointer both rely on this check, so it has to
    // stay ahead of them.
    if (!call.Ready(board_index, {attrib})) return call.Finish();
    const auto& b = call.board(board_index);
    // The zero fill matters for the serial: only its characters are copied below, without a
    // terminator. An 8-character serial fills bytes 0 to 7, and the NUL at byte 8 comes from here.
    PciAttributes r{};
    r.bus_number = b.pci_bus;
    r.slot_number = b.pci_slot;
    r.vendor_id = b.vendor_id;
    r.device_id = b.device_id;
    r.board_type = b.board_type;
    // The model keeps serials to 19 characters, so the NUL always fits.
    std::memcpy(r.serial_number, b.serial.c_str(),
                std::min(b.serial.size(), sizeof r.serial_number - 1));
    *attrib = r;
    call.Out("attrib", sdvr_sim::FormatRecord(r));
    return call.Finish(SDVR_ERR_NONE);
}

SDVR_API sdvr_err_t sdvr_get_driver_version_ex(uint32_t board_index, uint8_t* major, uint8_t* minor,
                                               uint8_t* revision, uint32_t* build) {
    Call call(CallId::sdvr_get_driver_version_ex);
    call.Arg("board_index", board_index);
    // All four pointers go into one check, so the version is written completely or not at all.
    if (!call.Ready(board_index, {major, minor, revision, build})) return call.Finish();
    const auto& v = call.board(board_index).driver_version;
    *major = v.major;
    *minor = v.minor;
    *revision = v.revision;
    *build = v.build;
    // There is no record to format here, so each part is journalled as a number of its own, read
    // back from the caller's variables.
    call.OutNumber("major", *major);
    call.OutNumber("minor", *minor);
    call.OutNumber("revision", *revision);
    call.OutNumber("build", *build);
    return call.Finish(SDVR_ERR_NONE);
}

SDVR_API sdvr_err_t sdvr_get_firmware_version(uint32_t board_index, FirmwareVersion* version) {
    Call call(CallId::sdvr_get_firmware_version);
    call.Arg("board_index", board_index);
    if (!call.Ready(board_index, {version})) return call.Finish();
    const auto& v = call.board(board_index).firmware_version;
    FirmwareVersion r{};
    r.major = v.major;
    r.minor = v.minor;
    r.revision = v.revision;
    r.build = v.build;
    *version = r;
    call.Out("version", sdvr_sim::FormatRecord(r));
    return call.Finish(SDVR_ERR_NONE);
}

SDVR_API sdvr_err_t sdvr_get_firmware_version_ex(uint32_t board_index, FirmwareVersionEx* version) {
    Call call(CallId::sdvr_get_firmware_version_ex);
    call.Arg("board_index", board_index);
    if (!call.Ready(board_index, {version})) return call.Finish();
    const auto& b = call.board(board_index);
    FirmwareVersionEx r{};
    // The same four model values that sdvr_get_firmware_version reports, so the two calls agree;
    // only the build date, held in separate board fields, is added.
    r.major = b.firmware_version.major;
    r.minor = b.firmware_version.minor;
    r.revision = b.firmware_version.revision;
    r.build = b.firmware_version.build;
    r.build_year = b.firmware_year;
    r.build_month = b.firmware_month;
    r.build_day = b.firmware_day;
    *version = r;
    call.Out("version", sdvr_sim::FormatRecord(r));
    return call.Finish(SDVR_ERR_NONE);
}

SDVR_API sdvr_err_t sdvr_get_supported_vstd(uint32_t board_index, uint32_t* vstd_mask) {
    Call call(CallId::sdvr_get_supported_vstd);
    call.Arg("board_index", board_index);
    if (!call.Ready(board_index, {vstd_mask})) return call.Finish();
    *vstd_mask = call.board(board_index).supported_vstd;
    // Room enough for any mask: "0x", at most eight digits and the NUL take 11 bytes. A mask of 5
    // is journalled as 0x5.
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(*vstd_mask));
    call.Out("vstd_mask", text);
    return call.Finish(SDVR_ERR_NONE);
}

SDVR_API sdvr_err_t sdvr_get_board_config(uint32_t board_index, BoardConfiguration* config) {
    Call call(CallId::sdvr_get_board_config);
    call.Arg("board_index", board_index);
    if (!call.Ready(board_index, {config})) return call.Finish();
    const auto& b = call.board(board_index);
    BoardConfiguration r{};
    // sdvr_create_chan checks channel numbers against this same model field: with 4 cameras,
    // channels 0 to 3 are accepted.
    r.num_cameras = b.num_cameras;
    r.num_microphones = b.num_microphones;
    // Copied independently of num_smos; nothing here makes the two agree.
    r.has_smo = b.has_smo ? 1 : 0;
    r.num_sensors = b.num_sensors;
    r.num_relays = b.num_relays;
    // The configured standard, from which sdvr_set_regions_map also derives its block grid; the
    // standards a board can handle are a separate field, read by sdvr_get_supported_vstd.
    r.video_std = b.video_std;
    r.num_encoders = b.num_encoders;
    r.num_smos = b.num_smos;
    *config = r;
    call.Out("config", sdvr_sim::FormatRecord(r));
    return call.Finish(SDVR_ERR_NONE);
}

SDVR_API sdvr_err_t sdvr_get_board_attributes(uint32_t board_index, BoardAttributes* attributes) {
    Call call(CallId::sdvr_get_board_attributes);
    call.Arg("board_index", board_index);
    if (!call.Ready(board_index, {attributes})) return call.Finish();
    const auto& b = call.board(board_index);
    BoardAttributes r{};
    r.board_revision = b.board_revision;
    r.chip_count = b.chip_count;
    r.attribute_level = b.attribute_level;
    *attributes = r;
    call.Out("attributes", sdvr_sim::FormatRecord(r));
    return call.Finish(SDVR_ERR_NONE);
}

SDVR_API sdvr_err_t sdvr_get_smo_attributes(uint32_t board_index, uint32_t port,
                                            SmoAttributes* attributes) {
    Call call(CallId::sdvr_get_smo_attributes);
    call.Arg("board_index", board_index);
    call.Arg("port", port);
    if (!call.Ready(board_index, {attributes})) return call.Finish();
    const auto& b = call.board(board_index);
    // Ports count from 1 but the vector from 0. With two ports, 1 and 2 read entries 0 and 1, and
    // 3 is refused. Port 0 needs its own test, since port - 1 would wrap to 0xFFFFFFFF. The limit
    // is the size of the port list, not num_smos, and a board with an empty list refuses every
    // port.
    if (port == 0 || port > b.smo_ports.size()) return call.Finish(SDVR_ERR_INVALID_SMO_PORT);
    const auto& p = b.smo_ports[port - 1];
    SmoAttributes r{};
    r.video_formats = p.video_formats;
    r.width = p.width;
    r.height = p.height;
    r.capabilities = p.capabilities;
    *attributes = r;
    call.Out("attributes", sdvr_sim::FormatRecord(r));
    return call.Finish(SDVR_ERR_NONE);
}

SDVR_API sdvr_err_t sdvr_get_sensors(uint32_t board_index, uint32_t* enable_map,
                                     uint32_t* edge_map) {
    Call call(CallId::sdvr_get_sensors);
    call.Arg("board_index", board_index);
    // Both maps are required: a caller interested in one still has to pass a place for the other.
    if (!call.Ready(board_index, {enable_map, edge_map})) return call.Finish();
    const auto& b = call.board(board_index);
    *enable_map = b.sensors_enabled;
    *edge_map = b.sensors_edge;
    char text[32];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(*enable_map));
    call.Out("enable_map", text);
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(*edge_map));
    call.Out("edge_map", text);
    return call.Finish(SDVR_ERR_NONE);
}

}  // extern "C"
