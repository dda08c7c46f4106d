// The thread of one live board: streams every channel of the board whose
// encoder is on, at the channel's frame rate, from its encoded loop, with
// the board's clock in the timestamps; adds audio for channels that carry
// it; and runs the board's timed events.
//
// The thread holds its board's lock (BoardLane::mutex, never the model
// lock) except while a callback runs. It
// checks that a channel still streams before every buffer, so that a
// channel destroyed or switched off in the meantime gets no further buffer,
// and looks at the whole model afresh after any call that may have changed
// it (and every kIdle): a changed setting is followed from the next frame. Encoding runs on the loop cache's threads: a stream whose loop is
// not ready yet keeps playing the loop it has (or waits for its first).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "live/live_audio.h"
#include "live/live_engine.h"
#include "live/live_loop_cache.h"
#include "model/board_clock.h"
#include "model/live_anomaly.h"
#include "model/live_events.h"
#include "model/simulator.h"
#include "model/stream_buffers.h"
#include "model/video_standard.h"
#include "sdvr_sdk.h"

namespace sdvr_sim {
namespace {

using Clock = std::chrono::steady_clock;

// The longest the thread sleeps: changes to the channels are seen this soon.
constexpr auto kIdle = std::chrono::milliseconds(20);
// A thread further behind than this skips to the next key frame.
constexpr auto kBehind = std::chrono::seconds(1);
constexpr auto kAudioPeriod = std::chrono::milliseconds(100);
// The model is looked at afresh at least this often (besides after every
// call that may have changed it): encoded loops become ready on their own.
constexpr auto kResync = std::chrono::milliseconds(100);
// A buffer due this soon is delivered at once, with its own time in its
// stamp: the buffers of a board's channels share one wake-up instead of
// sleeping for each.
constexpr auto kWakeSlack = std::chrono::milliseconds(4);
// A "backwards" jump waits for a dependent frame this far (200 ms, in
// timestamp units) behind its key frame.
constexpr uint64_t kBackwardsMinUnits = 200 * 100;

// The channel settings that decide the loop.
struct Settings {
    uint32_t video_format = 0;
    uint32_t video_std = 0;
    EncoderParams encoder{};
    bool operator==(const Settings& o) const {
        return video_format == o.video_format && video_std == o.video_std &&
               std::memcmp(&encoder, &o.encoder, sizeof encoder) == 0;
    }
};

struct Stream {
    uint32_t camera = 0;
    Settings settings;
    bool have_settings = false;
    LoopKey base;  // variant kNormal
    std::map<PictureVariant, std::shared_future<LoopResult>> loops;
    std::shared_ptr<const EncodedLoop> playing;
    PictureVariant playing_variant = PictureVariant::kNormal;
    size_t position = 0;
    Clock::time_point due{};
    bool skip_to_key = false;
    bool reported_error = false;
    bool audio = false;
    bool audio_started = false;
    Clock::time_point audio_due{};
    size_t audio_position = 0;
    std::vector<uint8_t> tone;
    CameraAnomalies anomalies;        // of the board's scenario
    uint64_t key_frames = 0;          // key frames due, for "corrupt"
    uint64_t key_stamp = 0;           // timestamp of the last key frame, for "backwards"
    std::optional<uint64_t> back_by;  // "backwards": how far the stamps run behind
};

const char* KindText(uint32_t format) {
    switch (format) {
    case SDVR_VIDEO_ENC_H264:
        return "H264";
    case SDVR_VIDEO_ENC_MPEG4:
        return "MPEG4";
    case SDVR_VIDEO_ENC_JPEG:
        return "JPEG";
    default:
        return "VIDEO";
    }
}

// The loop key of a channel's settings; false when the board's standard has
// no picture.
bool KeyOf(const Settings& s, const std::string& serial, uint32_t camera, LoopKey* key) {
    uint32_t width = 0, height = 0, rate = 0;
    if (!StandardPicture(s.video_std, &width, &height, &rate)) return false;
    switch (s.encoder.res_decimation) {
    case SDVR_RES_DECIMATION_HALF:
        width /= 2;
        height /= 2;
        break;
    case SDVR_RES_DECIMATION_QUARTER:
        width /= 4;
        height /= 4;
        break;
    case SDVR_RES_DECIMATION_HALF_HEIGHT:
        height /= 2;
        break;
    default:
        break;
    }
    LoopKey k;
    k.video_format = s.video_format;
    k.width = width & ~1u;
    k.height = height & ~1u;
    k.rate = s.encoder.frame_rate != 0 ? std::min<uint32_t>(s.encoder.frame_rate, 60) : rate;
    switch (s.video_format) {
    case SDVR_VIDEO_ENC_H264: {
        const uint32_t word = s.encoder.codec.h264;
        const uint32_t gop = (word >> 16) & 0x1FF;
        k.gop = gop != 0 ? gop : k.rate;
        k.quality = (word & SDVR_H264_QUALITY_MASK) >> SDVR_H264_QUALITY_SHIFT;
        k.constant_quality = ((word & SDVR_H264_MODE_MASK) >> SDVR_H264_MODE_SHIFT) ==
                             SDVR_H264_MODE_CONSTANT_QUALITY;
        break;
    }
    case SDVR_VIDEO_ENC_MPEG4:
        k.gop = k.rate;
        k.quality = s.encoder.codec.mpeg4.quality;
        break;
    default:
        k.gop = 1;
        k.quality = s.encoder.jpeg_quality;
        break;
    }
    k.text.label = serial;
    k.text.camera = "CAM " + std::to_string(camera);
    k.text.stream = std::string(KindText(s.video_format)) + " " + std::to_string(k.rate) + " FPS";
    k.text.tint = camera;
    *key = k;
    return k.width >= 16 && k.height >= 16;
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(value));
    return text;
}

uint64_t Stamp(Clock::time_point at, Clock::time_point origin) {
    // 100 units per millisecond: one unit is 10 microseconds.
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(at - origin).count() / 10);
}

uint64_t MsSince(Clock::time_point at, std::optional<Clock::time_point> start) {
    if (!start || at < *start) return 0;
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(at - *start).count());
}

class BoardThread : public LiveStepper {
public:
    explicit BoardThread(std::shared_ptr<LiveBoardRun> run)
        : run_(std::move(run)), sim_(Simulator::Get()), lane_(sim_.lane(run_->board)) {}

    // The body of a thread of its own.
    void Run() {
        std::unique_lock lock(lane_.mutex);
        Start();
        while (const auto wake = Step(lock)) {
            if (*wake > Clock::now()) lane_.changed.wait_until(lock, *wake);
        }
        Finish(lock);
    }

    // REQUIRES: the lock held (for the three below). Takes the board's
    // events and episodes.
    void Start() {
        origin_ = run_->shared->origin;
        if (run_->events && BoardLive()) {
            const BoardModel& board = sim_.model->boards[run_->board];
            events_ = board.live_events;
            std::stable_sort(events_.begin(), events_.end(),
                             [](const LiveEvent& a, const LiveEvent& b) {
                                 return a.at_ms < b.at_ms;
                             });
            // Episodes are looked at frame by frame; only the others run as events.
            std::erase_if(events_, [](const LiveEvent& e) { return e.IsEpisode(); });
        }
        if (BoardLive())
            for (const LiveEvent& e : sim_.model->boards[run_->board].live_events)
                if (e.IsEpisode()) episodes_.push_back(e);
    }

    // Does what is due now (one buffer, or one event) and answers when to
    // look again (a time already past: at once); none once the run is over.
    // A wait may end early: the answer is a bound, not a promise.
    std::optional<Clock::time_point> Step(std::unique_lock<std::mutex>& lock) {
        if (run_->stop || !BoardLive()) return std::nullopt;
        const auto now = Clock::now();
        if (!sim_.model->live) return now + kIdle;
        // The model is looked at afresh when a call may have changed it,
        // and every kResync.
        const uint64_t generation = lane_.generation.load(std::memory_order_acquire);
        if (generation != synced_generation_ || now - synced_at_ >= kResync) {
            Sync(now);
            synced_generation_ = generation;
            synced_at_ = now;
        }
        // An alarm input wired to a relay that moved: the events' thread
        // reports it.
        if (BoardModel& board = sim_.model->boards[run_->board];
            run_->events && board.wired_pending) {
            board.wired_pending = false;
            const uint32_t map = board.wired_sensors;
            sim_.journal.Write("sim: live: board " + std::to_string(run_->board) +
                               ": wired inputs 0x" + Hex(map));
            if (sdvr_sensor_callback_t callback = sim_.sensor_callback.load())
                Callback(lock, 0, [&] { callback(run_->board, map); });
            return now;
        }
        Clock::time_point due = now + kIdle;
        Stream* video = nullptr;
        Stream* audio = nullptr;
        sdvr_chan_handle_t handle = 0;
        for (auto& [h, s] : streams_) {
            if (s.playing && s.due < due) {
                due = s.due;
                video = &s;
                audio = nullptr;
                handle = h;
            }
            if (s.audio && s.audio_started && s.audio_due < due) {
                due = s.audio_due;
                audio = &s;
                video = nullptr;
                handle = h;
            }
        }
        const std::optional<Clock::time_point>& start = run_->shared->start;
        const bool event_due =
            start && next_event_ < events_.size() &&
            *start + std::chrono::milliseconds(events_[next_event_].at_ms) <= due;
        if (event_due) {
            const auto at = *start + std::chrono::milliseconds(events_[next_event_].at_ms);
            if (at > now) return at;
            RunEvent(lock, events_[next_event_++]);
            return now;
        }
        if (due > now + kWakeSlack) return due;
        if (video != nullptr)
            DeliverVideo(lock, handle, *video, now);
        else if (audio != nullptr)
            DeliverAudio(lock, handle, *audio);
        return now;
    }

    // Marks the run ended; the lock is given back.
    void Finish(std::unique_lock<std::mutex>& lock) {
        run_->done = true;
        run_->in_callback = false;
        lane_.changed.notify_all();
        lock.unlock();
        streams_.clear();
    }

private:
    bool BoardLive() const {
        return sim_.open && sim_.model && run_->board < sim_.model->boards.size() &&
               sim_.model->boards[run_->board].connected;
    }

    // The channel of a handle when it is live on this board with its
    // encoder on, the live mode on and the thread not asked to end; null
    // otherwise. REQUIRES: the lock held.
    const ChannelModel* Streaming(sdvr_chan_handle_t handle) const {
        if (run_->stop || !BoardLive() || !sim_.model->live) return nullptr;
        auto found = sim_.model->channels.find(handle);
        if (found == sim_.model->channels.end()) return nullptr;
        const ChannelModel& c = found->second;
        if (c.board_index != run_->board || !c.encoder_enabled[0] || !Owns(c.chan_num))
            return nullptr;
        return &c;
    }

    // The channels this thread streams.
    bool Owns(uint32_t chan_num) const {
        return run_->lanes != 0 && chan_num % run_->lanes == run_->lane;
    }

    // Follows the model: streams for the channels that stream, their loops
    // for their settings. REQUIRES: the lock held.
    void Sync(Clock::time_point now) {
        const BoardModel& board = sim_.model->boards[run_->board];
        for (auto it = streams_.begin(); it != streams_.end();)
            it = Streaming(it->first) == nullptr ? streams_.erase(it) : std::next(it);
        for (const auto& [handle, c] : sim_.model->channels) {
            if (c.board_index != run_->board || !c.encoder_enabled[0] || !Owns(c.chan_num))
                continue;
            Stream& s = streams_[handle];
            s.camera = c.chan_num;
            s.anomalies = AnomaliesOf(board.anomalies, c.chan_num);
            Settings settings{c.video_format, board.video_std, c.encoder};
            if (!s.have_settings || !(settings == s.settings)) {
                s.settings = settings;
                s.have_settings = true;
                s.loops.clear();
                s.reported_error = false;
                if (KeyOf(settings, board.serial, c.chan_num, &s.base)) RequestLoops(s, board);
            }
            if (c.audio && !s.audio) {
                s.audio = true;
                s.audio_started = true;
                s.audio_due = now;
                s.audio_position = 0;
                if (s.tone.empty()) s.tone = ToneLoop(c.chan_num);
            }
            s.audio = c.audio;
            PickUpLoop(s, now);
        }
    }

    // The board's first buffer (on whichever of its threads) starts its
    // streaming: the timed events and episodes count from its time.
    // REQUIRES: the lock held.
    void StartStreaming(Clock::time_point at) {
        if (run_->shared->start) return;
        run_->shared->start = at;
        const BoardModel& board = sim_.model->boards[run_->board];
        for (const Anomaly& a : board.anomalies)
            sim_.journal.Write("sim: live: board " + std::to_string(run_->board) + ": " +
                               FormatAnomaly(a));
    }

    // The normal loop, and the variants the board's episodes need for the camera.
    void RequestLoops(Stream& s, const BoardModel& board) {
        s.loops[PictureVariant::kNormal] = RequestLoop(s.base);
        for (const LiveEvent& e : board.live_events) {
            if (!e.IsEpisode() || e.camera != s.camera) continue;
            LoopKey key = s.base;
            key.variant = e.kind == LiveEvent::Kind::kMotion ? PictureVariant::kMotion
                                                             : PictureVariant::kLoss;
            if (s.loops.count(key.variant) == 0) s.loops[key.variant] = RequestLoop(key);
        }
    }

    // Starts playing a new normal loop once it is encoded.
    void PickUpLoop(Stream& s, Clock::time_point now) {
        auto found = s.loops.find(PictureVariant::kNormal);
        if (found == s.loops.end() || !LoopReady(found->second)) return;
        const LoopResult& result = found->second.get();
        if (!result.loop) {
            if (!s.reported_error) {
                s.reported_error = true;
                sim_.journal.Write("sim: live: board " + std::to_string(run_->board) + " camera " +
                                   std::to_string(s.camera) + ": " + result.error);
            }
            return;
        }
        if (s.playing && s.playing->key.variant == PictureVariant::kNormal &&
            s.playing->key == result.loop->key)
            return;
        if (s.playing && s.playing_variant != PictureVariant::kNormal &&
            s.playing->key.rate == result.loop->key.rate &&
            s.playing->key.video_format == result.loop->key.video_format)
            return;  // an episode plays; its end picks the new loop
        const bool first = !s.playing;
        s.playing = result.loop;
        s.playing_variant = PictureVariant::kNormal;
        s.position = 0;
        s.skip_to_key = false;
        if (first) s.due = now;
    }

    PictureVariant VariantAt(const Stream& s, uint64_t ms, uint8_t* motion, uint8_t* flags) const {
        PictureVariant variant = PictureVariant::kNormal;
        *motion = 0;
        *flags = 0;
        for (const LiveEvent& e : episodes_) {
            if (!e.Covers(s.camera, ms)) continue;
            if (e.kind == LiveEvent::Kind::kVideoLoss) {
                *flags |= SDVR_AV_FLAG_VIDEO_LOSS;
                variant = PictureVariant::kLoss;
            } else {
                *motion = std::max<uint8_t>(*motion, static_cast<uint8_t>(e.value));
                if (variant == PictureVariant::kNormal) variant = PictureVariant::kMotion;
            }
        }
        return variant;
    }

    // Switches to the loop of the variant at its key frame, when it is encoded.
    void FollowVariant(Stream& s, PictureVariant wanted) {
        if (wanted == s.playing_variant) return;
        auto found = s.loops.find(wanted);
        if (found == s.loops.end() || !LoopReady(found->second) || !found->second.get().loop)
            return;
        s.playing = found->second.get().loop;
        s.playing_variant = wanted;
        s.position = 0;
        s.skip_to_key = false;
    }

    // Runs one callback with the lock released, marked as this board's
    // callback for the handle (0: a board callback) meanwhile.
    template <class F>
    void Callback(std::unique_lock<std::mutex>& lock, sdvr_chan_handle_t handle, F&& run) {
        run_->in_callback = true;
        run_->callback_handle = handle;
        lock.unlock();
        run();
        lock.lock();
        run_->in_callback = false;
        // Wakes only a caller that waits for the threads to be idle (not
        // the board's other threads, once per buffer).
        if (lane_.idle_waiters != 0) lane_.changed.notify_all();
    }

    // Offers one buffer and runs the stream callback for it. False when
    // the channel's pool is exhausted or the channel stopped streaming.
    bool DeliverBuffer(std::unique_lock<std::mutex>& lock, sdvr_chan_handle_t handle,
                       const sdvr_sim_stream_t& buffer) {
        if (Streaming(handle) == nullptr) return false;
        sdvr_stream_callback_t callback = sim_.stream_callback.load();
        if (callback == nullptr) return true;  // nobody listens: the frame goes by
        uint64_t delivery = 0;
        const sdvr_av_buffer_t* pending = nullptr;
        if (OfferStreamBuffer(sim_, handle, buffer, &delivery, &pending) != SDVR_ERR_NONE)
            return false;
        const uint64_t outer = BeginDelivery(lane_, delivery);
        Callback(lock, handle, [&] { callback(handle, buffer.frame_type, buffer.context); });
        EndDelivery(sim_, lane_, outer, delivery, pending);
        ++run_->stats->buffers;
        return true;
    }

    void Advance(Stream& s, Clock::time_point now) {
        s.position = (s.position + 1) % s.playing->frames.size();
        // A "rate" anomaly delivers at its percentage of the channel's rate.
        s.due += std::chrono::nanoseconds(1'000'000'000LL * 100 /
                                          (std::max<uint32_t>(1, s.playing->key.rate) *
                                           std::max<uint32_t>(1, s.anomalies.percent)));
        if (now - s.due > kBehind) {
            const auto interval = std::chrono::nanoseconds(
                1'000'000'000LL / std::max<uint32_t>(1, s.playing->key.rate));
            run_->stats->late_frames += static_cast<uint64_t>((now - s.due) / interval);
            s.position = 0;
            s.due = now;
        }
    }

    void DeliverVideo(std::unique_lock<std::mutex>& lock, sdvr_chan_handle_t handle, Stream& s,
                      Clock::time_point now) {
        StartStreaming(s.due);
        sdvr_sim_stream_t buffer{};
        const PictureVariant wanted = VariantAt(s, MsSince(s.due, run_->shared->start),
                                                &buffer.motion_value, &buffer.signal_flags);
        FollowVariant(s, wanted);
        std::shared_ptr<const EncodedLoop> loop = s.playing;  // kept while callbacks run
        const LiveFrame& frame = loop->frames[s.position];
        if (const ChannelModel* c = Streaming(handle); c != nullptr && !c->motion_enabled)
            buffer.motion_value = 0;
        const uint64_t ms = MsSince(s.due, run_->shared->start);
        if (s.anomalies.stall_at_ms && ms >= *s.anomalies.stall_at_ms) {
            Advance(s, now);  // a stalled camera: the frame is never delivered
            return;
        }
        if (frame.key) s.skip_to_key = false;
        bool whole = !s.skip_to_key;
        buffer.timestamp = Stamp(s.due, origin_);
        // "backwards": from its time on the stamps run behind, by the jump
        // but never back past the last key frame (a dependent frame is timed
        // from its key frame's stamp), once a dependent frame lies far
        // enough behind a key frame for the step back to show (a jump of a
        // given size: that far behind, so that the jump is all of it).
        const uint64_t by_units = uint64_t{s.anomalies.backwards_by_ms} * 100;
        const uint64_t behind_units = by_units != 0 ? by_units : kBackwardsMinUnits;
        if (s.anomalies.backwards_at_ms && ms >= *s.anomalies.backwards_at_ms && !s.back_by &&
            !frame.key && s.key_stamp != 0 && buffer.timestamp >= s.key_stamp + behind_units)
            s.back_by = by_units != 0 ? by_units
                                      : std::min<uint64_t>(uint64_t{kBackwardsJumpMs} * 100,
                                                           buffer.timestamp - s.key_stamp);
        if (s.back_by) buffer.timestamp -= std::min(*s.back_by, buffer.timestamp);
        if (frame.key) s.key_stamp = buffer.timestamp;
        // A "corrupt" anomaly damages the picture of every n-th key frame.
        std::vector<uint8_t> damaged;
        if (frame.key && s.anomalies.corrupt_every != 0 &&
            ++s.key_frames % s.anomalies.corrupt_every == 0 && !frame.buffers.empty()) {
            const LiveBuffer& picture = frame.buffers.back();
            damaged =
                CorruptPayload(picture.bytes.data(), static_cast<uint32_t>(picture.bytes.size()));
        }
        buffer.context = 0;  // the primary sub-encoder
        for (size_t i = 0; whole && i < frame.buffers.size(); ++i) {
            const bool replaced = !damaged.empty() && i + 1 == frame.buffers.size();
            const std::vector<uint8_t>& bytes = replaced ? damaged : frame.buffers[i].bytes;
            buffer.frame_type = frame.buffers[i].frame_type;
            buffer.payload = bytes.data();
            buffer.payload_size = static_cast<uint32_t>(bytes.size());
            whole = DeliverBuffer(lock, handle, buffer);
        }
        if (whole) {
            ++run_->stats->frames;
            if (frame.key) ++run_->stats->key_frames;
        } else {
            ++run_->stats->dropped_frames;
            s.skip_to_key = true;
        }
        Advance(s, now);
    }

    void DeliverAudio(std::unique_lock<std::mutex>& lock, sdvr_chan_handle_t handle, Stream& s) {
        StartStreaming(s.audio_due);
        sdvr_sim_stream_t buffer{};
        buffer.frame_type = SDVR_FRAME_AUDIO_ENCODED;
        buffer.payload = s.tone.data() + s.audio_position;
        buffer.payload_size = 2 * kAudioSamplesPerBuffer;
        buffer.timestamp = Stamp(s.audio_due, origin_);
        if (DeliverBuffer(lock, handle, buffer))
            ++run_->stats->audio_buffers;
        else
            ++run_->stats->dropped_frames;
        s.audio_position = (s.audio_position + 2 * kAudioSamplesPerBuffer) % s.tone.size();
        s.audio_due += kAudioPeriod;
        if (Clock::now() - s.audio_due > kBehind) s.audio_due = Clock::now();
    }

    void RunEvent(std::unique_lock<std::mutex>& lock, const LiveEvent& e) {
        const uint32_t board = run_->board;
        sim_.journal.Write("sim: live: board " + std::to_string(board) + ": " + FormatLiveEvent(e));
        ++run_->stats->events;
        if (e.kind == LiveEvent::Kind::kAlarm) {
            sdvr_sensor_callback_t callback = sim_.sensor_callback.load();
            if (callback != nullptr) Callback(lock, 0, [&] { callback(board, e.map); });
            return;
        }
        SignalRecord record{};
        switch (e.kind) {
        case LiveEvent::Kind::kTemperature:
            record.sig_type = SDVR_SIGNAL_TEMPERATURE;
            record.reserved1 = static_cast<uint8_t>(e.second);
            record.err_code = e.degrees;
            record.err_data = e.tenths;
            record.reserved3 = e.fan1 << 16 | (e.fan2 & 0xFFFF);
            break;
        case LiveEvent::Kind::kBoardError:
            record.sig_type = e.fatal ? SDVR_SIGNAL_FATAL_ERROR : SDVR_SIGNAL_RUNTIME_ERROR;
            record.err_code = e.code;
            record.err_data = e.data;
            break;
        default:  // the watchdog expired: the board's time of it
            record.sig_type = SDVR_SIGNAL_RUNTIME_ERROR;
            record.err_code = SDVR_RUNTIME_ERR_WATCHDOG_EXPIRED;
            record.err_data =
                static_cast<uint32_t>(sim_.model->boards[board].clock.Seconds(HostNowMs()));
            break;
        }
        sdvr_signals_callback_t callback = sim_.signals_callback.load();
        if (callback != nullptr) Callback(lock, 0, [&] { callback(board, &record); });
    }

    std::shared_ptr<LiveBoardRun> run_;
    Simulator& sim_;
    BoardLane& lane_;
    Clock::time_point origin_{};
    std::map<sdvr_chan_handle_t, Stream> streams_;
    std::vector<LiveEvent> events_;    // instant events, by time (the events thread's)
    std::vector<LiveEvent> episodes_;  // loss and motion
    size_t next_event_ = 0;
    uint64_t synced_generation_ = ~uint64_t{0};
    Clock::time_point synced_at_{};
};

}  // namespace

void RunLiveBoard(std::shared_ptr<LiveBoardRun> run) { BoardThread(std::move(run)).Run(); }

std::optional<std::chrono::steady_clock::time_point> StepLiveRun(
    LiveBoardRun& run, std::unique_lock<std::mutex>& lock) {
    if (!run.stepper) {
        // The stepper lives in the run: it points at it without owning it.
        auto stepper = std::make_unique<BoardThread>(
            std::shared_ptr<LiveBoardRun>(std::shared_ptr<void>(), &run));
        stepper->Start();
        run.stepper = std::move(stepper);
    }
    auto& stepper = static_cast<BoardThread&>(*run.stepper);
    auto wake = stepper.Step(lock);
    if (!wake) stepper.Finish(lock);
    return wake;
}

}  // namespace sdvr_sim
