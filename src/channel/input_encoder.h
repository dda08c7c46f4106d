// input_encoder.h - switching an input's encoder on or off.
#ifndef CORVANE_CHANNEL_INPUT_ENCODER_H
#define CORVANE_CHANNEL_INPUT_ENCODER_H

class CCorvaneInput;

// Switches sub-encoder 0 of the input's channel: when on, to the input's
// configured VideoEnabled (so a camera the core disabled stays off); when
// off, to 0. A refusal is logged "board %u %s channel %u error %s"
// ("enable" / "disable") and changes nothing.
//
// Thread rules: core threads, with the board's lock held or the board not
// reachable (bring-up, teardown); the input's Lock must NOT be held.
void EnableEncoder(CCorvaneInput& input, bool on);

#endif  // CORVANE_CHANNEL_INPUT_ENCODER_H
