// gst_hop.h - the simplest hop of a media framework, for comparison:
// GStreamer's `fakesrc ! fakesink` pushing fixed-size buffers, run as a
// gst-launch-1.0 process (Debian's gstreamer1.0-tools).
//
// The cost of one buffer is taken from two runs that differ only in the
// number of buffers, so that the start-up of the process and the pipeline
// cancel out: (time(large) - time(small)) / (large - small). The child
// inherits the calling thread's CPU affinity.
#ifndef CORVANE_BENCH_GST_HOP_H
#define CORVANE_BENCH_GST_HOP_H

#include <cstdint>
#include <optional>
#include <string>

namespace bench {

// The path of gst-launch-1.0 found on PATH, or empty when it is missing.
std::string FindGstLaunch();

// Seconds per buffer of bufferSize bytes through fakesrc ! fakesink, or
// nothing when a run failed (the reason in *error).
std::optional<double> GstHopSecondsPerBuffer(const std::string& gstLaunch, std::uint32_t bufferSize,
                                             int smallCount, int largeCount, std::string* error);

}  // namespace bench

#endif  // CORVANE_BENCH_GST_HOP_H
