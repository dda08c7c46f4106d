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
// once, after the core's callback returned, on every path. Nothing on this
// path is logged above level 0.
//
// Thread rules: called on the SDK's stream thread(s), with the BoardList
// lock held shared (the board and input stay alive). Takes the input's
// DeliveryLock for the whole buffer, which puts one input's buffers through
// one at a time even when the SDK has several stream threads, and the
// input's Lock only around the field updates; neither Lock nor any board
// lock is held while the core's callback runs. REQUIRES: the caller holds
// neither of the input's locks.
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
                  std::uint32_t context, std::uint32_t deviceNumber);

// Erases, in key order, every record hold whose end time is valid and not
// later than time; true when holds remain (the input records at that time).
bool ExpireRecordHolds(CCorvaneInput& input, pt::datetime time) REQUIRES(input.Lock);

#endif  // CORVANE_CHANNEL_STREAM_DELIVERY_H
