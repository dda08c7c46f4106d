// stream_checks.h - the checks of one channel's stream.
//
// The checks of one channel's stream, from what the core received: the
// frame rate against the configured one, key frames at a steady group of
// pictures, every key frame decoding on its own at the described size,
// frame times moving forward without gaps, no stall, and the audio rate.
// Pure functions of the samples, so that the tests feed them crafted runs.
#ifndef CORVANE_HOST_CHECK_STREAM_CHECKS_H
#define CORVANE_HOST_CHECK_STREAM_CHECKS_H

#include "check/check_report.h"
#include "check/description_model.h"
#include "check/run_observer.h"

#include <vector>

namespace corvane::host::check {

struct StreamLimits {
    double RateTolerancePercent = 10.0;
    double StallSeconds = 2.0;
    double JitterMs = 40.0;
    // The observer's clock at the end of the run (Close about to be called).
    double RunEnd = 0;
};

// The five checks of an enabled video channel ("stream-rate", "stream-gop",
// "key-frames", "frame-times", "stream-stall", each followed by " video<N>").
std::vector<CheckResult> CheckVideoStream(const VideoChannel& channel,
                                          const std::vector<FrameSample>& frames,
                                          const DecodeResult& decoding, const StreamLimits& limits);

// "audio-rate audio<N>" of an enabled audio channel.
CheckResult CheckAudioStream(const AudioChannel& channel, const std::vector<FrameSample>& frames,
                             const StreamLimits& limits);

}  // namespace corvane::host::check

#endif  // CORVANE_HOST_CHECK_STREAM_CHECKS_H
