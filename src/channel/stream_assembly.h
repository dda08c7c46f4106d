// stream_assembly.h - the stream headers an input keeps and the key frames
// joined to them.
//
// The SDK sends a channel's stream headers as buffers of their own (H.264
// parameter sets as types 8 and 9, the MPEG-4 header as type 15) before
// key frames. The input keeps the last of each (HeaderA, HeaderB, HeaderC)
// and joins them to every following key frame in FrameAssembly, so that
// each key frame the core receives is complete in itself. The buffers keep
// their storage from frame to frame and are only resized: after the first
// few frames a key frame costs one copy and no allocation.
//
// Every function requires the input's DeliveryLock; the joined frame stays
// valid while it is held.
#ifndef CORVANE_CHANNEL_STREAM_ASSEMBLY_H
#define CORVANE_CHANNEL_STREAM_ASSEMBLY_H

#include <cstdint>

#include "channel/corvane_input.h"

// Keeps the payload of a header buffer (type 8, 9 or 15) as that header. A
// payload that cannot be stored (memory) leaves the header as it was.
void StoreStreamHeader(CCorvaneInput& input, std::uint8_t frameType, const std::uint8_t* payload,
                       std::uint32_t size) REQUIRES(input.DeliveryLock);

// A key frame joined to its headers.
struct JoinedFrame {
    const std::uint8_t* data;
    std::uint32_t length;
};

// Joins the key frame payload (type 4: HeaderA, HeaderB, payload; type 12:
// HeaderC, payload) in FrameAssembly, starting up to 63 bytes into it (the
// payload keeps its source's offset in a 64-byte line, which keeps the copy
// fast). On success true with the frame in
// *joined; false when the joined frame does not fit in 32 bits or memory
// runs out (then nothing is to be posted: a key frame is not posted half
// made).
bool JoinKeyFrame(CCorvaneInput& input, std::uint8_t frameType, const std::uint8_t* payload,
                  std::uint32_t size, JoinedFrame* joined) REQUIRES(input.DeliveryLock);

#endif  // CORVANE_CHANNEL_STREAM_ASSEMBLY_H
