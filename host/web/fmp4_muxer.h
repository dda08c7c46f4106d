// fmp4_muxer.h - Fmp4Muxer, H.264 frames as fragmented MP4 for Media Source Extensions.
//
// H.264 frames as fragmented MP4, for Media Source Extensions in a browser:
// an initialisation segment (ftyp and an empty moov that holds the SPS and
// PPS as avcC) and then one fragment (moof and mdat) per frame, so that a
// browser can show a frame as soon as it arrives.
//
// The frames are the module's Annex B access units. libavformat's MP4 muxer
// writes the initialisation segment (the avcC from the key frame's SPS and
// PPS, the track's time scale); the fragments are written here, each frame's
// NAL units length-prefixed, each fragment's decode time (tfdt) the frame's
// own, so that a gap or a late frame does not shift what follows. Times are the frames' PES times in
// milliseconds less that of the first frame, so media time 0 is the first
// frame's time (BaseTimeMs) and a browser can tell the frame time of what it
// shows. A time that does not move forward is put 1 ms after the one before.
#ifndef CORVANE_HOST_WEB_FMP4_MUXER_H
#define CORVANE_HOST_WEB_FMP4_MUXER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVIOContext;

namespace corvane::host {

class Fmp4Muxer {
public:
    Fmp4Muxer() = default;
    ~Fmp4Muxer();
    Fmp4Muxer(const Fmp4Muxer&) = delete;
    Fmp4Muxer& operator=(const Fmp4Muxer&) = delete;

    // Starts the stream at a key frame that holds the SPS and PPS. On
    // failure returns false with a one-line reason.
    bool Start(const std::uint8_t* keyFrame, std::size_t size, std::int64_t timeMs,
               std::string& error);

    bool Started() const { return Context != nullptr; }
    const std::vector<std::uint8_t>& InitSegment() const { return Init; }
    // The codec string of the stream for MediaSource.isTypeSupported and
    // addSourceBuffer, e.g. "avc1.4d401e" (profile, constraints, level).
    const std::string& Codec() const { return CodecName; }
    int Width() const { return PictureWidth; }
    int Height() const { return PictureHeight; }
    std::int64_t BaseTimeMs() const { return BaseMs; }

    // One frame as one fragment. REQUIRES: Started(). On failure returns
    // false with a reason; the muxer is then of no further use.
    bool Add(const std::uint8_t* data, std::size_t size, std::int64_t timeMs, bool key,
             std::vector<std::uint8_t>& fragment, std::string& error);

private:
    static int WriteOut(void* opaque, std::uint8_t* data, int size);
    void Close();

    AVFormatContext* Context = nullptr;
    AVIOContext* Io = nullptr;
    std::vector<std::uint8_t> Pending;  // what the muxer wrote since the last take
    std::vector<std::uint8_t> Init;
    std::string CodecName;
    int PictureWidth = 0;
    int PictureHeight = 0;
    std::int64_t BaseMs = 0;
    std::int64_t LastPts = -1;
    std::int64_t LastDuration = 40;
    int TimeScale = 1000;  // the track's, from the header
    std::uint32_t Sequence = 0;
};

// "avc1.PPCCLL" from the first SPS of an Annex B header; "avc1.42e01e"
// (constrained baseline, level 3.0) when there is none.
std::string H264CodecString(const std::uint8_t* data, std::size_t size);

}  // namespace corvane::host

#endif  // CORVANE_HOST_WEB_FMP4_MUXER_H
