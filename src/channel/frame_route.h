// frame_route.h - what the stream delivery does with each frame type of the
// SDK's frame-type byte, and the codes, classes and flags of the PES events
// it posts.
//
//   type           route       posted as
//   4  (H.264 IDR) Key         HeaderA + HeaderB + payload, class 1, sets the reference
//   12 (MPEG-4 I)  Key         HeaderC + payload, class 1, sets the reference
//   10 (JPEG)      Picture     payload, frame code 8, class 1, sets the reference
//   5, 6, 13       Dependent   payload, class 2, timed from the reference
//   8, 9, 15       Header      stored in HeaderA, HeaderB, HeaderC; nothing posted
//   7  (SEI)       Sei         loss and motion only; dropped with a level-0 line
//   102            Audio       halved in place, frame code 128, class 0
//   18 (raw)       Ignored     not fetched, nothing logged
//   any other      Unknown     not fetched, a level-0 line
#ifndef CORVANE_CHANNEL_FRAME_ROUTE_H
#define CORVANE_CHANNEL_FRAME_ROUTE_H

#include <cstdint>

enum class FrameRoute : std::uint8_t {
    Ignored,
    Unknown,
    Audio,
    Header,
    Sei,
    Key,
    Picture,
    Dependent
};

inline constexpr std::uint8_t FrameH264Key = 4;
inline constexpr std::uint8_t FrameH264P = 5;
inline constexpr std::uint8_t FrameH264B = 6;
inline constexpr std::uint8_t FrameSei = 7;
inline constexpr std::uint8_t FrameHeaderA = 8;
inline constexpr std::uint8_t FrameHeaderB = 9;
inline constexpr std::uint8_t FrameJpeg = 10;
inline constexpr std::uint8_t FrameMpeg4Key = 12;
inline constexpr std::uint8_t FrameMpeg4P = 13;
inline constexpr std::uint8_t FrameHeaderC = 15;
inline constexpr std::uint8_t FrameRawVideo = 18;
inline constexpr std::uint8_t FrameAudio = 102;

constexpr FrameRoute RouteOf(std::uint8_t type) {
    switch (type) {
    case FrameH264Key:
    case FrameMpeg4Key:
        return FrameRoute::Key;
    case FrameH264P:
    case FrameH264B:
    case FrameMpeg4P:
        return FrameRoute::Dependent;
    case FrameJpeg:
        return FrameRoute::Picture;
    case FrameHeaderA:
    case FrameHeaderB:
    case FrameHeaderC:
        return FrameRoute::Header;
    case FrameSei:
        return FrameRoute::Sei;
    case FrameAudio:
        return FrameRoute::Audio;
    case FrameRawVideo:
        return FrameRoute::Ignored;
    default:
        return FrameRoute::Unknown;
    }
}

// Routes whose frame is posted to the core with a time and flags.
constexpr bool IsPostedVideo(FrameRoute route) {
    return route == FrameRoute::Key || route == FrameRoute::Picture ||
           route == FrameRoute::Dependent;
}

// PES frame codes (audio: FrameCodeAudio, base/host_records.h) and classes.
inline constexpr std::uint64_t FrameCodeJpeg = 8;
inline constexpr std::uint64_t FrameCodeMpeg4 = 32;
inline constexpr std::uint64_t FrameCodeH264 = 64;
inline constexpr std::uint8_t FrameClassAudio = 0;
inline constexpr std::uint8_t FrameClassKey = 1;
inline constexpr std::uint8_t FrameClassDependent = 2;

// PES frame flags.
inline constexpr std::uint8_t FrameFlagMotion = 0x80;
inline constexpr std::uint8_t FrameFlagRecord = 0x40;

#endif  // CORVANE_CHANNEL_FRAME_ROUTE_H
