/*
 * Turns SDK records and C strings into the one-line texts that journal lines are built from. Each
 * FormatRecord overload chains calls on a temporary Fields object, which collects name=value pairs
 * in call order until Done puts them in braces. The method chosen for a field decides its
 * notation: Dec, Signed, Hex or Text. Text goes through QuoteText, so a line break inside a string
 * cannot split a journal line. The functions share no state and only read their records.
 */
#include "calls/record_format.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace sdvr_sim {

std::string QuoteText(const char* text) {
    // The bare word keeps a null pointer apart from the text "null", which comes out in quotes.
    if (text == nullptr) return "null";
    std::string quoted = "\"";
    for (const char* p = text; *p != '\0'; ++p) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control
        // characters below; as unsigned values they pass through unchanged, which keeps UTF-8 text
        // readable.
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            // A line feed becomes the four characters \x0A; with the NUL that takes five of the
            // eight bytes.
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            quoted += escaped;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}

namespace {

// Builder for one record's text. Dec("x", 1) followed by Hex("flags", 255) and Done() gives {x=1,
// flags=0xFF}; with no fields the result is {}.
class Fields {
public:
    Fields& Dec(const char* name, uint64_t v) { return Add(name, std::to_string(v)); }
    // For fields that can be negative: passed to Dec, a -1 would be converted to uint64_t and
    // print as 18446744073709551615.
    Fields& Signed(const char* name, int64_t v) { return Add(name, std::to_string(v)); }
    Fields& Hex(const char* name, uint64_t v) {
        // "0x", at most 16 digits and the NUL make 19 bytes.
        char text[24];
        std::snprintf(text, sizeof text, "0x%" PRIX64, v);
        return Add(name, text);
    }
    Fields& Text(const char* name, const char* text) { return Add(name, QuoteText(text)); }
    std::string Done() const { return "{" + text_ + "}"; }

private:
    Fields& Add(const char* name, const std::string& value) {
        // Text already collected means this is not the first field, so the separator goes in front
        // and none trails at the end.
        if (!text_.empty()) text_ += ", ";
        text_ += name;
        text_ += '=';
        text_ += value;
        return *this;
    }
    std::string text_;
};

}  // namespace

std::string FormatRecord(const SdkParameters& r) {
    return Fields()
        .Dec("timeout_seconds", r.timeout_seconds)
        .Dec("stream_buffer_count", r.stream_buffer_count)
        .Dec("stream_buffer_size", r.stream_buffer_size)
        .Dec("overlay_buffer_count", r.overlay_buffer_count)
        .Hex("debug_flags", r.debug_flags)
        .Text("debug_file_name", r.debug_file_name)
        .Done();
}

std::string FormatRecord(const PciAttributes& r) {
    // The serial is shown up to its NUL, never beyond the 20 bytes.
    char serial[sizeof r.serial_number + 1] = {};
    // The array is one byte longer than the field and starts zeroed, so a serial that fills its
    // field without a NUL is still terminated when QuoteText walks it.
    std::memcpy(serial, r.serial_number, sizeof r.serial_number);
    return Fields()
        .Dec("bus_number", r.bus_number)
        .Dec("slot_number", r.slot_number)
        .Hex("vendor_id", r.vendor_id)
        .Hex("device_id", r.device_id)
        .Hex("board_type", r.board_type)
        .Text("serial_number", serial)
        .Done();
}

std::string FormatRecord(const FirmwareVersion& r) {
    return Fields()
        .Dec("major", r.major)
        .Dec("minor", r.minor)
        .Dec("revision", r.revision)
        .Dec("build", r.build)
        .Done();
}

std::string FormatRecord(const FirmwareVersionEx& r) {
    return Fields()
        .Dec("major", r.major)
        .Dec("minor", r.minor)
        .Dec("revision", r.revision)
        .Dec("build", r.build)
        .Dec("build_year", r.build_year)
        .Dec("build_month", r.build_month)
        .Dec("build_day", r.build_day)
        .Done();
}

std::string FormatRecord(const BoardSettings& r) {
    return Fields()
        .Hex("video_std", r.video_std)
        .Dec("audio_rate", r.audio_rate)
        .Dec("boot_mode", r.boot_mode)
        .Done();
}

std::string FormatRecord(const BoardConfiguration& r) {
    return Fields()
        .Dec("num_cameras", r.num_cameras)
        .Dec("num_microphones", r.num_microphones)
        .Dec("has_smo", r.has_smo)
        .Dec("num_sensors", r.num_sensors)
        .Dec("num_relays", r.num_relays)
        .Hex("video_std", r.video_std)
        .Dec("num_encoders", r.num_encoders)
        .Dec("num_smos", r.num_smos)
        .Done();
}

std::string FormatRecord(const BoardAttributes& r) {
    return Fields()
        .Dec("board_revision", r.board_revision)
        .Dec("chip_count", r.chip_count)
        .Signed("attribute_level", r.attribute_level)
        .Done();
}

std::string FormatRecord(const SmoAttributes& r) {
    return Fields()
        .Hex("video_formats", r.video_formats)
        .Dec("width", r.width)
        .Dec("height", r.height)
        .Hex("capabilities", r.capabilities)
        .Done();
}

std::string FormatRecord(const VideoInParams& r) {
    return Fields()
        .Dec("hue", r.hue)
        .Dec("saturation", r.saturation)
        .Dec("brightness", r.brightness)
        .Dec("contrast", r.contrast)
        .Dec("sharpness", r.sharpness)
        .Done();
}

std::string FormatRecord(const ChannelDefinition& r) {
    return Fields()
        .Dec("board_index", r.board_index)
        .Dec("chan_num", r.chan_num)
        .Dec("chan_type", r.chan_type)
        .Dec("video_format", r.video_format)
        .Dec("audio_format", r.audio_format)
        .Done();
}

std::string FormatRecord(const EncoderParams& r) {
    // Bytes 16 to 19 are shown both ways: the SDK does not know which the
    // caller meant.
    Mpeg4EncoderParams mpeg4;
    uint32_t h264 = 0;
    // Both copies start at the same byte, so the mpeg4 fields and h264 show the same storage
    // twice. Copying bytes avoids reading a member that the caller may not have set.
    std::memcpy(&mpeg4, &r.codec, sizeof mpeg4);
    std::memcpy(&h264, &r.codec, sizeof h264);
    return Fields()
        .Dec("frame_rate", r.frame_rate)
        .Dec("res_decimation", r.res_decimation)
        .Dec("jpeg_quality", r.jpeg_quality)
        .Dec("mpeg4.rate_control", mpeg4.rate_control)
        .Dec("mpeg4.frame_rate", mpeg4.frame_rate)
        .Dec("mpeg4.quality", mpeg4.quality)
        .Hex("h264", h264)
        .Done();
}

std::string FormatRecord(const SmoGridRecord& r) {
    // Every field named here is printed as it stands, the reserved one included, so a stray value
    // in it shows up in the journal.
    return Fields()
        .Dec("x", r.x)
        .Dec("y", r.y)
        .Dec("reserved_cell", r.reserved_cell)
        .Dec("enable", r.enable)
        .Dec("width", r.width)
        .Dec("height", r.height)
        .Dec("show", r.show)
        .Done();
}

std::string FormatRecord(const OverlayPlacement& r) {
    // The position may be negative, for example x=-8, hence Signed for x and y while the sizes use
    // Dec.
    return Fields()
        .Dec("overlay_num", r.overlay_num)
        .Dec("width", r.width)
        .Dec("height", r.height)
        .Signed("x", r.x)
        .Signed("y", r.y)
        .Hex("flags", r.flags)
        .Done();
}

std::string FormatRecord(const SignalRecord& r) {
    // sdvr_sim_deliver_signal journals this text. The reserved fields are shown as well, so that
    // the line gives the values the callback receives.
    return Fields()
        .Dec("sig_type", r.sig_type)
        .Dec("chan_type", r.chan_type)
        .Dec("chan_num", r.chan_num)
        .Dec("reserved1", r.reserved1)
        .Hex("err_code", r.err_code)
        .Dec("err_data", r.err_data)
        .Hex("reserved3", r.reserved3)
        .Done();
}

}  // namespace sdvr_sim
