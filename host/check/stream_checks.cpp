/*
 * Judges one channel's recorded frames and turns each question into a CheckResult with a readable
 * reason. CheckVideoStream runs five independent checks over the same samples, and
 * CheckAudioStream does the rate and the silence at the end in one. Two clocks are in play:
 * Arrival, in seconds, serves the rates and stalls, while TimeMs, the frame's own time, serves the
 * check for gaps and backward steps. The samples are expected in the order received, as the code
 * compares neighbours and takes the first and last as the ends of the span. Nothing is kept
 * between calls.
 */
#include "check/stream_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <map>

namespace corvane::host::check {
namespace {

// The attribute lets the compiler check the arguments against the format. Text beyond 255
// characters is cut off, so strings of unknown length are joined outside.
__attribute__((format(printf, 1, 2))) std::string Format(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

CheckResult Fail(std::string name, std::string reason) {
    return {std::move(name), Outcome::Fail, std::move(reason)};
}

CheckResult Ok(std::string name) { return {std::move(name), Outcome::Ok, {}}; }

// Measures the mean rate by arrival and compares it with the configured one in percent. With 25
// configured and a tolerance of 10, a measured 22 is off by -12 % and fails, while 23 is off by -8
// % and passes.
CheckResult Rate(const std::string& suffix, const VideoChannel& channel,
                 const std::vector<FrameSample>& frames, const StreamLimits& limits) {
    const std::string name = "stream-rate" + suffix;
    if (!channel.Framerate || *channel.Framerate <= 0) {
        return Fail(name, "the description gives no frame rate for the channel");
    }
    if (frames.size() < 2) {
        return Fail(name, frames.empty() ? "no frame received" : "one frame received");
    }
    const double span = frames.back().Arrival - frames.front().Arrival;
    // Guards the division below, as frames that share one arrival time give no rate.
    if (span <= 0) return Fail(name, "every frame arrived at the same moment");
    // N frames enclose N - 1 intervals: 251 frames over 10 s are 25.0 frames/s, where dividing the
    // frame count itself would read slightly high.
    const double measured = static_cast<double>(frames.size() - 1) / span;
    const double configured = *channel.Framerate;
    const double off = (measured / configured - 1.0) * 100.0;
    if (std::fabs(off) > limits.RateTolerancePercent) {
        return Fail(name,
                    Format("%.1f frames/s over %.1f s, configured ", measured, span) +
                        std::to_string(*channel.Framerate) +
                        Format(" (%+.0f %%, tolerance %.0f %%)", off, limits.RateTolerancePercent));
    }
    return Ok(name);
}

// Finds the group length from the distances between key frames, counted in frames and not in time.
// Key frames at 0, 25, 50, 60 and 85 give the interval 25 three times and 10 once, so the group is
// 25 and the short one is accepted.
CheckResult Gop(const std::string& suffix, const std::vector<FrameSample>& frames) {
    const std::string name = "stream-gop" + suffix;
    std::vector<std::size_t> keys;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].Class == 1) keys.push_back(i);
    }
    if (keys.empty()) {
        return Fail(name, "no key frame in " + std::to_string(frames.size()) + " frames");
    }
    if (keys.size() < 2) {
        // One key frame: its group is not over yet when the frames after it
        // are fewer than any sensible group; otherwise a key frame is late.
        const std::size_t after = frames.size() - keys.front();
        // The count includes the key frame itself, so 301 here means 300 frames after it, the
        // number the message gives.
        if (after > 300) {
            return Fail(name, "one key frame, then " + std::to_string(after - 1) +
                                  " frames without another");
        }
        return {name, Outcome::Warn, "one key frame only: the run is too short to see the group"};
    }
    std::map<std::size_t, std::size_t> intervals;
    for (std::size_t i = 1; i < keys.size(); ++i) ++intervals[keys[i] - keys[i - 1]];
    std::size_t gop = 0, most = 0;
    for (const auto& [interval, count] : intervals) {
        // On a tie the longer interval wins. With 10 and 25 seen once each the group is 25 and the
        // 10 passes as a restart; choosing 10 would make the 25 a failure.
        if (count > most || (count == most && interval > gop)) {
            gop = interval;
            most = count;
        }
    }
    // The group is the most common interval; a shorter one is a restart (a
    // changed channel, frames dropped up to the next key frame), a longer
    // one is a key frame that did not come.
    for (const auto& [interval, count] : intervals) {
        // The message lists every interval with its count, so the reader can tell a single late
        // key frame from an irregular stream.
        if (interval > gop) {
            std::string seen;
            for (const auto& [i, c] : intervals) {
                seen += (seen.empty() ? "" : ", ") + std::to_string(i) + " (" + std::to_string(c) +
                        "x)";
            }
            return Fail(name, "key frames every " + std::to_string(gop) +
                                  " frames, but also further apart: " + seen);
        }
    }
    // Frames after the last key frame: more than a group means one is late.
    const std::size_t tail = frames.size() - keys.back();
    // The tail includes the last key frame. With a group of 25, a key frame at 85 and 110 frames
    // in all the tail is 25, a group just completed; one more frame should have been a key frame.
    if (tail > gop) {
        return Fail(name, "no key frame in the last " + std::to_string(tail) +
                              " frames (group of " + std::to_string(gop) + ")");
    }
    return Ok(name);
}

// Combines the received frames with the decoder's tally. Failures are tested before the skipped
// count, so a decoder that fell behind gives a warning only when nothing worse was found.
CheckResult KeyFrames(const std::string& suffix, const VideoChannel& channel,
                      const std::vector<FrameSample>& frames, const DecodeResult& d) {
    const std::string name = "key-frames" + suffix;
    const std::size_t keys = std::count_if(frames.begin(), frames.end(),
                                           [](const FrameSample& f) { return f.Class == 1; });
    if (keys == 0) return Fail(name, "no key frame received");
    if (d.Failed > 0) {
        return Fail(name, std::to_string(d.Failed) + " of " + std::to_string(d.Failed + d.Decoded) +
                              " key frames do not decode on their own (first: " + d.FirstError +
                              ")");
    }
    // Key frames arrived but none was decoded, so there is no size to compare and no ground for a
    // pass.
    if (d.Decoded == 0) return Fail(name, "no key frame was decoded");
    for (const auto& [size, count] : d.Sizes) {
        // The size is compared only when the description gives both width and height; the first
        // size that differs ends the check.
        if (channel.Width > 0 && channel.Height > 0 &&
            (size.first != channel.Width || size.second != channel.Height)) {
            return Fail(name, std::to_string(count) + " key frames decode to " +
                                  std::to_string(size.first) + "x" + std::to_string(size.second) +
                                  ", the description says " + std::to_string(channel.Width) + "x" +
                                  std::to_string(channel.Height));
        }
    }
    if (d.Skipped > 0) {
        return {name, Outcome::Warn,
                std::to_string(d.Skipped) + " key frames not decoded: the decoder fell behind"};
    }
    return Ok(name);
}

// Walks the frames' own times pair by pair and stops at the first step that is too far back or too
// far forward. Frame numbers in the messages count from 1.
CheckResult FrameTimes(const std::string& suffix, const VideoChannel& channel,
                       const std::vector<FrameSample>& frames, const StreamLimits& limits) {
    const std::string name = "frame-times" + suffix;
    if (frames.size() < 2) return Fail(name, "fewer than two frames received");
    // Without a configured rate 25 is assumed, so the gaps can still be judged; the missing rate
    // itself is reported by Rate.
    const double rate = channel.Framerate && *channel.Framerate > 0 ? *channel.Framerate : 25.0;
    const double interval = 1000.0 / rate;
    // Room for one missing frame plus jitter: at 25 frames/s the interval is 40 ms, so with 40 ms
    // of jitter a step of 120 ms still passes.
    const double maxGap = 2 * interval + limits.JitterMs;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const double step = static_cast<double>(frames[i].TimeMs - frames[i - 1].TimeMs);
        // A small step back is accepted as jitter; one of exactly JitterMs still passes.
        if (step < -limits.JitterMs) {
            return Fail(name, Format("frame %.0f is %.0f ms earlier than the frame before it",
                                     static_cast<double>(i + 1), -step));
        }
        if (step > maxGap) {
            return Fail(name, Format("a gap of %.0f ms before frame %.0f (twice the interval "
                                     "and the jitter allowance: %.0f ms)",
                                     step, static_cast<double>(i + 1), maxGap));
        }
    }
    return Ok(name);
}

// Finds the longest silence by arrival time and remembers when it began, so the message can point
// to the place in the run.
CheckResult Stall(const std::string& suffix, const std::vector<FrameSample>& frames,
                  const StreamLimits& limits) {
    const std::string name = "stream-stall" + suffix;
    if (frames.empty()) return Fail(name, "no frame received");
    double worst = 0, from = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const double gap = frames[i].Arrival - frames[i - 1].Arrival;
        if (gap > worst) {
            worst = gap;
            from = frames[i - 1].Arrival;
        }
    }
    // The time from the last frame to the end of the run counts as a gap too; otherwise a stream
    // that stopped for good would show no stall. RunEnd must therefore be on the same clock as
    // Arrival.
    const double tail = limits.RunEnd - frames.back().Arrival;
    if (tail > worst) {
        worst = tail;
        from = frames.back().Arrival;
    }
    if (worst > limits.StallSeconds) {
        return Fail(name, Format("no frame for %.1f s from %.1f s into the run (limit %.1f s)",
                                 worst, from, limits.StallSeconds));
    }
    return Ok(name);
}

}  // namespace

std::vector<CheckResult> CheckVideoStream(const VideoChannel& channel,
                                          const std::vector<FrameSample>& frames,
                                          const DecodeResult& decoding,
                                          const StreamLimits& limits) {
    const std::string suffix = " video" + std::to_string(channel.Number);
    // Each check handles an empty or short list itself, so a channel without frames still yields
    // all five results, in this fixed order.
    return {Rate(suffix, channel, frames, limits), Gop(suffix, frames),
            KeyFrames(suffix, channel, frames, decoding),
            FrameTimes(suffix, channel, frames, limits), Stall(suffix, frames, limits)};
}

CheckResult CheckAudioStream(const AudioChannel& channel, const std::vector<FrameSample>& frames,
                             const StreamLimits& limits) {
    const std::string name = "audio-rate audio" + std::to_string(channel.Number);
    if (channel.SampleRate <= 0) return Fail(name, "the description gives no sample rate");
    if (frames.size() < 2) {
        return Fail(name, frames.empty() ? "no audio received" : "one audio block received");
    }
    // Samples of every block but the last, over the time from the first
    // block to the last.
    double samples = 0;
    // The last block is left out because its playing time lies after the span. Eleven blocks of
    // 160 samples, arriving 20 ms apart, give 1600 samples over 0.2 s, which is 8000 samples/s.
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) samples += frames[i].Length;
    const double span = frames.back().Arrival - frames.front().Arrival;
    if (span <= 0) return Fail(name, "every block arrived at the same moment");
    const double measured = samples / span;
    const double off = (measured / channel.SampleRate - 1.0) * 100.0;
    if (std::fabs(off) > limits.RateTolerancePercent) {
        return Fail(name,
                    Format("%.0f samples/s over %.1f s, described ", measured, span) +
                        std::to_string(channel.SampleRate) +
                        Format(" (%+.0f %%, tolerance %.0f %%)", off, limits.RateTolerancePercent));
    }
    // The mean rate ends with the last block, so audio that stopped early could still pass it;
    // this catches the silence after it.
    const double tail = limits.RunEnd - frames.back().Arrival;
    if (tail > limits.StallSeconds) {
        return Fail(name, Format("no audio for the last %.1f s of the run", tail));
    }
    return Ok(name);
}

}  // namespace corvane::host::check
