// live_anomaly.h - anomalies of a simulated board.
//
// Anomalies of a simulated board: scenario elements inside <Board> that make
// a camera's live stream or a relay misbehave for the whole run, so that a
// core's checks can be shown to catch them.
//
//   <Anomaly camera="0" kind="rate" percent="50"/>      frames at half the rate
//   <Anomaly camera="0" kind="stall" at_ms="3000"/>     no frame from 3 s on
//   <Anomaly camera="0" kind="corrupt" every="5"/>      every 5th key frame damaged
//   <Anomaly camera="0" kind="backwards" at_ms="2000"/> timestamps jump back after 2 s
//   <Anomaly camera="0" kind="backwards" at_ms="2000" by_ms="900"/>  ... by 900 ms exactly
//   <Anomaly kind="relay_stuck" relay="0"/>             relay 0 does not switch
//
// Times count from the board's first stream buffer, as those of the timed
// events do.
//
// And the site's wiring, for a core that checks a relay by an alarm input:
//
//   <Wire relay="1" input="3"/>   alarm input 3 follows relay 1
#ifndef SDVR_SIM_MODEL_LIVE_ANOMALY_H
#define SDVR_SIM_MODEL_LIVE_ANOMALY_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TiXmlElement;

namespace sdvr_sim {

struct Anomaly {
    enum class Kind : uint8_t { kRate, kStall, kCorrupt, kBackwards, kRelayStuck };
    Kind kind = Kind::kRate;
    uint32_t camera = 0;
    uint32_t percent = 100;  // rate: the delivered rate in percent of the channel's
    uint32_t at_ms = 0;      // stall, backwards
    uint32_t by_ms = 0;      // backwards: the jump, exactly (0: as far as the key frame allows)
    uint32_t every = 1;      // corrupt: every n-th key frame, from the n-th
    uint32_t relay = 0;      // relay_stuck
};

// A relay wired to an alarm input: when the relay switches, the board's
// thread delivers the sensor callback with the input's bit following it.
struct Wire {
    uint32_t relay = 0;
    uint32_t input = 0;
};

// The wire of a <Wire> element; on a bad or missing attribute nullopt with
// *error saying which.
std::optional<Wire> ReadWire(const TiXmlElement& element, std::string* error);

// How far the timestamps of a "backwards" anomaly jump back at most: the
// jump comes at the first dependent frame after at_ms that lies at least
// 200 ms behind its key frame, and goes back no further than that key
// frame, since a dependent frame's time is counted from its key frame's.
// With by_ms the jump is by_ms exactly, at the first dependent frame after
// at_ms lying at least that far behind its key frame.
constexpr uint32_t kBackwardsJumpMs = 2000;

// The anomaly of an <Anomaly> element; on a bad or missing attribute nullopt
// with *error saying which and why.
std::optional<Anomaly> ReadAnomaly(const TiXmlElement& element, std::string* error);

// The scenario form of an anomaly (for the journal).
std::string FormatAnomaly(const Anomaly& anomaly);

// What the anomalies of a board do to one camera's stream.
struct CameraAnomalies {
    uint32_t percent = 100;
    std::optional<uint32_t> stall_at_ms;
    uint32_t corrupt_every = 0;  // 0: none
    std::optional<uint32_t> backwards_at_ms;
    uint32_t backwards_by_ms = 0;  // 0: as far as the key frame allows
    bool Any() const {
        return percent != 100 || stall_at_ms || corrupt_every != 0 || backwards_at_ms;
    }
};
CameraAnomalies AnomaliesOf(const std::vector<Anomaly>& anomalies, uint32_t camera);

// True when the board's relay is stuck.
bool RelayStuck(const std::vector<Anomaly>& anomalies, uint32_t relay);

// A damaged copy of a key frame's buffer: everything after its first
// bytes (the start code, or the JPEG start marker) inverted, so that no
// decoder finds a picture in it.
std::vector<uint8_t> CorruptPayload(const uint8_t* payload, uint32_t size);

}  // namespace sdvr_sim

#endif  // SDVR_SIM_MODEL_LIVE_ANOMALY_H
