/*
 * Translates between the frame code of a PES event, the StreamKind and the texts used for it, by
 * fixed switches without state.
 */
#include "core/stream_kind.h"

#include "core/module_records.h"

namespace corvane::host {

std::optional<StreamKind> StreamKindOfFrameCode(std::uint64_t frameCode) {
    switch (frameCode) {
    case FrameCodeH264:
        return StreamKind::H264;
    case FrameCodeMpeg4:
        return StreamKind::Mpeg4;
    case FrameCodePicture:
        return StreamKind::Jpeg;
    case FrameCodeAudio:
        return StreamKind::MuLaw;
    default:
        return std::nullopt;
    }
}

std::string_view StreamKindName(StreamKind kind) {
    switch (kind) {
    case StreamKind::H264:
        return "h264";
    case StreamKind::Mpeg4:
        return "mpeg4";
    case StreamKind::Jpeg:
        return "jpeg";
    case StreamKind::MuLaw:
        return "mulaw";
    }
    // Reached only by a value outside the enumerators; without a default, compilers can warn when
    // a new kind is not handled.
    return "unknown";
}

std::string_view StreamKindExtension(StreamKind kind) { return IsAudio(kind) ? ".mka" : ".mkv"; }

}  // namespace corvane::host
