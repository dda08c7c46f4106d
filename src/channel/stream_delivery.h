// stream_delivery.h - one encoded buffer of an input's channel, from the SDK
// to the core.
//
// For every video buffer: the video-loss bit and the debounced motion state
// are taken from the buffer's header and reported to the core as device
// events when they change; stream headers (frame types 8, 9, 15) are kept
// and joined to the following key frames (4: HeaderA, HeaderB, payload;
// 12: HeaderC, payload); dependent frames are timed from the last key
// frame's SDK timestamp; the frame is posted as one PES event, marked for
// recording while a record hold covers its time. Audio buffers (type 102)
// are compacted in place to one byte per sample and posted as they are.
//
// Every buffer taken from the SDK is given back (sdvr_release_av_buffer)
// once, after the core's callback returned, on every path. A buffer the SDK
// refuses to take back is kept with the input (channel/refused_buffers.h)
// and offered again at the channel's next buffer, before anything else; the
// first refusal of such an episode is logged at level 75. Nothing else on
// this path is logged above level 0.
//
// The work for one buffer runs in named steps (stream_delivery.cpp): the
// arrival time; the route of the frame type (frame_route.h); the buffer
// taken, its header, payload and timestamp read; one section under the
// input's Lock that updates the loss bit, the motion state
// (motion_debounce.h), the time reference and the record holds; the loss
// and motion events, out of line; a header stored, or a key frame joined
// (stream_assembly.h) and posted, under the input's DeliveryLock; other
// frames posted as they are; the buffer given back.
//
// Thread rules: called on the SDK's stream thread(s), while the board is
// kept alive for the caller (module/stream_gate.h). The input's Lock is
// taken once per video buffer, around the field updates only; neither it
// nor any board lock is held while the core's callback runs. DeliveryLock
// is held from a header's store, or a key frame's join, until its posting
// returned, so that the joined frame stays put while the core reads it and
// one input's headers and key frames go through one at a time; dependent
// frames, pictures and audio take no other lock.
#ifndef CORVANE_CHANNEL_STREAM_DELIVERY_H
#define CORVANE_CHANNEL_STREAM_DELIVERY_H

#include <cstdint>

#include "channel/corvane_input.h"
#include "ptypes.h"
#include "sdvr_sdk.h"

// The work for one buffer that the SDK announced for handle (a channel of
// input) with frameType and context; deviceNumber is the board's number for
// the events' addresses.
void DeliverFrame(CCorvaneInput& input, sdvr_chan_handle_t handle, std::uint8_t frameType,
                  std::uint32_t context, std::uint32_t deviceNumber)
    EXCLUDES(input.Lock, input.DeliveryLock);

// Erases, in key order, every record hold whose end time is valid and not
// later than time; true when holds remain (the input records at that time).
bool ExpireRecordHolds(CCorvaneInput& input, pt::datetime time) REQUIRES(input.Lock);

#endif  // CORVANE_CHANNEL_STREAM_DELIVERY_H
