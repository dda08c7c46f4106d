/*
 * Decodes the raw event record a module hands over and checks it against the record's rules.
 * CheckEvent copies the fields into an EventView, tests what all kinds share, then branches on
 * Kind to the XML, heartbeat or frame checks. Each broken rule adds a sentence to Failures and
 * checking goes on where it can, so one event may report several faults; an empty list means that
 * none was found. Text and the parsed XML are filled in for XML kinds alone, once the text's
 * length has proved right.
 */
#include "core/event_check.h"

#include "core/event_xml.h"
#include "core/module_records.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace corvane::host {
namespace {

namespace ev = host_event;

// memcpy reads the field without needing the record to be aligned for T. T must be trivially
// copyable, and offset + sizeof(T) must lie within the record.
template <typename T>
T ReadAt(const unsigned char* record, std::size_t offset) {
    T value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

std::string Hex(std::uint64_t v) {
    // The longest result, "0x" with 16 digits and the terminating NUL, takes 19 bytes.
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
    return buf;
}

// The kinds whose Data points to text; CheckEvent sends them to CheckXml.
bool IsXmlKind(std::uint64_t kind) {
    return kind == KindDevice || kind == KindLog || kind == KindDescription;
}

bool IsPesKind(std::uint64_t kind) { return kind == KindVideo || kind == KindAudio; }

// Reports the first non-zero byte in [begin, end), if any.
void CheckZero(const unsigned char* record, std::size_t begin, std::size_t end,
               std::vector<std::string>& failures) {
    // Stops at the first hit, so a range full of garbage costs one message and not one per byte.
    // end is exclusive, while the message names the last byte: the range 12 to 16 is reported as
    // bytes 12-15.
    for (std::size_t i = begin; i < end; ++i) {
        if (record[i] != 0) {
            failures.push_back("non-zero byte " + Hex(record[i]) + " at offset " +
                               std::to_string(i) + " (bytes " + std::to_string(begin) + "-" +
                               std::to_string(end - 1) + " must be 0)");
            return;
        }
    }
}

void CheckXml(const EventView& v, CheckedEvent& out) {
    // A wrong Code or Address is reported but does not stop the check, since the text can still be
    // read. The early returns further down leave Text unset, and DeviceState::Consume ignores an
    // event whose Text is empty.
    if (v.Code != CodeXml) {
        out.Failures.push_back("Code " + Hex(v.Code) + " of an XML event, expected 0x1000010");
    }
    if (v.Address != ModuleId) {
        out.Failures.push_back("Address " + Hex(v.Address) +
                               " of an XML event, expected ModuleId 0x270000");
    }
    if (v.Data == nullptr) {
        out.Failures.emplace_back("XML event with null Data");
        return;
    }
    // strnlen stops at the first NUL, so a Length that is too large never
    // makes the core read past the module's text.
    const char* text = static_cast<const char*>(v.Data);
    // Looks at no more than Length + 1 bytes. For the text "<a/>", Length 4 finds the NUL at 4 and
    // passes; 3 reaches its limit and means no NUL right after the text; 5 has counted the NUL; 9
    // simply disagrees with the 4 characters found. Length is widened before 1 is added, so with a
    // 64-bit size_t the largest 32-bit Length does not wrap to 0.
    const std::size_t n = strnlen(text, std::size_t{v.Length} + 1);
    if (n == std::size_t{v.Length} + 1) {
        out.Failures.push_back("Length " + std::to_string(v.Length) +
                               " but no NUL right after the text");
        return;
    }
    if (n + 1 == v.Length) {
        out.Failures.push_back("Length " + std::to_string(v.Length) +
                               " counts the terminating NUL (text has " + std::to_string(n) +
                               " characters)");
        return;
    }
    if (n != v.Length) {
        out.Failures.push_back("Length " + std::to_string(v.Length) + " but the text has " +
                               std::to_string(n) + " characters");
        return;
    }
    // Set before the document check, so the text is available to consumers even when that check
    // adds failures.
    out.Text = std::string_view(text, n);
    out.XmlParsed = CheckXmlDocument(v.Kind, out.Text, out.Failures, out.Xml);
}

// A heartbeat carries no payload, so both Length and Data must be empty. The four tests are
// independent and can all report.
void CheckHeartbeat(const EventView& v, CheckedEvent& out) {
    if (v.Code != CodeHeartbeat) {
        out.Failures.push_back("Code " + Hex(v.Code) + " of a heartbeat, expected 0x1000000");
    }
    if (v.Address != ModuleId) {
        out.Failures.push_back("Address " + Hex(v.Address) +
                               " of a heartbeat, expected ModuleId 0x270000");
    }
    if (v.Length != 0) {
        out.Failures.push_back("Length " + std::to_string(v.Length) +
                               " of a heartbeat, expected 0");
    }
    if (v.Data != nullptr) {
        out.Failures.emplace_back("heartbeat with non-null Data");
    }
}

void CheckPes(const EventView& v, const unsigned char* record, CheckedEvent& out) {
    const bool audio = v.Kind == KindAudio;
    // Unsigned, so a Code below the base wraps to a huge number; the condition below therefore
    // tests Code against the base as well.
    const std::uint64_t frame = v.Code - CodePesBase;
    if (v.Code < CodePesBase || (frame != FrameCodePicture && frame != FrameCodeMpeg4 &&
                                 frame != FrameCodeH264 && frame != FrameCodeAudio)) {
        out.Failures.push_back("Code " + Hex(v.Code) +
                               " of a frame, expected 0x1000000 + 8, 32, 64 or 128");
    } else if ((frame == FrameCodeAudio) != audio) {
        out.Failures.push_back("Code " + Hex(v.Code) + " with Kind " + std::to_string(v.Kind) +
                               ": frame code 128 goes with Kind 2 and only with it");
    }

    const unsigned device = AddressDevice(v.Address);
    const unsigned channel = AddressChannelCode(v.Address);
    // Everything above the low 16 bits must equal ModuleId. In 0x270312 the rest is 0x0312: device
    // 3 and channel code 0x12, which has the audio bit 0x10 and so fits an audio frame but not a
    // video frame. Device 0 and channel codes with bit 0x80 are refused.
    if ((v.Address & ~std::uint64_t{0xFFFF}) != ModuleId || device == 0 || (channel & 0x80) != 0) {
        out.Failures.push_back("Address " + Hex(v.Address) +
                               " of a frame, expected ModuleId + device (1-255) * 256 + channel "
                               "code (0-127)");
    } else if (ChannelCodeIsAudio(channel) != audio) {
        out.Failures.push_back("Address " + Hex(v.Address) +
                               (audio ? " of an audio frame lacks" : " of a video frame has") +
                               " the audio bit 0x10");
    }

    // An empty frame may have null Data. The frame's bytes themselves are not read here.
    if (v.Length > 0 && v.Data == nullptr) {
        out.Failures.push_back("frame with Length " + std::to_string(v.Length) + " and null Data");
    }
    if (v.PesRecordSize != ev::PesBlockSize) {
        out.Failures.push_back("PesBlock RecordSize " + std::to_string(v.PesRecordSize) +
                               ", expected 168");
    }
    if (v.PesRecordVersion != 1) {
        out.Failures.push_back("PesBlock RecordVersion " + std::to_string(v.PesRecordVersion) +
                               ", expected 1");
    }
    if (v.TimeMillis > 999) {
        out.Failures.push_back("PesBlock TimeMillis " + std::to_string(v.TimeMillis) +
                               ", expected 0-999");
    }
    if (audio) {
        if (v.FrameClass != 0 || v.FrameFlags != 0) {
            out.Failures.push_back("audio frame with FrameClass " + std::to_string(v.FrameClass) +
                                   " and FrameFlags " + Hex(v.FrameFlags) + ", expected 0 and 0");
        }
    } else {
        if (v.FrameClass != 1 && v.FrameClass != 2) {
            out.Failures.push_back("video frame with FrameClass " + std::to_string(v.FrameClass) +
                                   ", expected 1 or 2");
        }
        // The low six bits must be clear: 0xC0 passes, 0x41 fails because of its lowest bit.
        if ((v.FrameFlags & 0x3F) != 0) {
            out.Failures.push_back("video frame with FrameFlags " + Hex(v.FrameFlags) +
                                   ", only 0x80 (motion) and 0x40 (record) are defined");
        }
    }
    // For frames the PES block is in use, so just its unused stretches must be zero: bytes 64-71,
    // and from 84 to the end of the record. These numbers have to follow the record layout if it
    // changes.
    CheckZero(record, 64, 72, out.Failures);
    CheckZero(record, 84, ev::Size, out.Failures);
}

}  // namespace

// Copies fields and judges nothing. The PES fields are read for every kind, but they carry a
// meaning only for video and audio frames.
EventView DecodeEvent(const void* record) {
    const auto* r = static_cast<const unsigned char*>(record);
    EventView v;
    v.RecordSize = ReadAt<std::uint32_t>(r, ev::RecordSize);
    v.RecordVersion = ReadAt<std::uint32_t>(r, ev::RecordVersion);
    v.Length = ReadAt<std::uint32_t>(r, ev::Length);
    v.Data = ReadAt<const void*>(r, ev::Data);
    v.Address = ReadAt<std::uint64_t>(r, ev::Address);
    v.Kind = ReadAt<std::uint64_t>(r, ev::Kind);
    v.Code = ReadAt<std::uint64_t>(r, ev::Code);
    v.PesRecordSize = ReadAt<std::uint32_t>(r, ev::PesRecordSize);
    v.PesRecordVersion = ReadAt<std::uint32_t>(r, ev::PesRecordVersion);
    v.TimeSeconds = ReadAt<std::uint64_t>(r, ev::PesTimeSeconds);
    v.TimeMillis = ReadAt<std::uint16_t>(r, ev::PesTimeMillis);
    v.FrameClass = ReadAt<std::uint8_t>(r, ev::PesFrameClass);
    v.FrameFlags = ReadAt<std::uint8_t>(r, ev::PesFrameFlags);
    return v;
}

// record must point to ev::Size readable bytes whatever its RecordSize says: a wrong size or
// version is reported, and the remaining checks still read the full layout.
CheckedEvent CheckEvent(const void* record) {
    const auto* r = static_cast<const unsigned char*>(record);
    CheckedEvent out;
    out.View = DecodeEvent(record);
    // Refers into out, so the check functions may add to out but must leave out.View alone while
    // they use v.
    const EventView& v = out.View;

    if (v.RecordSize != ev::Size) {
        out.Failures.push_back("RecordSize " + std::to_string(v.RecordSize) + ", expected 224");
    }
    if (v.RecordVersion != 1) {
        out.Failures.push_back("RecordVersion " + std::to_string(v.RecordVersion) + ", expected 1");
    }
    // Bytes 12-15 and 32-39 hold no field and must be zero for all kinds.
    CheckZero(r, 12, 16, out.Failures);
    CheckZero(r, 32, 40, out.Failures);

    if (IsXmlKind(v.Kind)) {
        // An XML event has no frame, so the entire PES block must be zero; the same holds for a
        // heartbeat.
        CheckZero(r, ev::PesBlock, ev::Size, out.Failures);
        CheckXml(v, out);
    } else if (v.Kind == KindHeartbeat) {
        CheckZero(r, ev::PesBlock, ev::Size, out.Failures);
        CheckHeartbeat(v, out);
    } else if (IsPesKind(v.Kind)) {
        CheckPes(v, r, out);
    } else {
        // For an unknown Kind neither Data nor the PES block can be judged, so just the shared
        // checks and this message apply.
        out.Failures.push_back("Kind " + std::to_string(v.Kind) +
                               " is not one of 1, 2, 4, 32, 64, 256");
    }
    return out;
}

// Returns a string rather than a literal because an unknown kind is built from its number: 7 gives
// "kind 7".
std::string KindName(std::uint64_t kind) {
    switch (kind) {
    case KindVideo:
        return "video frame";
    case KindAudio:
        return "audio frame";
    case KindDevice:
        return "device event";
    case KindHeartbeat:
        return "heartbeat";
    case KindLog:
        return "log message";
    case KindDescription:
        return "module description";
    default:
        return "kind " + std::to_string(kind);
    }
}

}  // namespace corvane::host
