// live_events.h - LiveEvent, a scenario board's timed events.
//
// Timed events of the live mode: what a scenario's board does on its own,
// each at a time relative to the start of the board's streaming (its first
// stream buffer after the board connected).
//
//   <Alarm at_ms="2000" map="0x05"/>             the sensor callback with the map
//   <VideoLoss camera="1" at_ms="3000" for_ms="2000"/>   the camera's signal is lost
//   <Motion camera="2" at_ms="1000" for_ms="3000" value="200"/>   motion in the picture
//   <Temperature at_ms="5000" degrees="72" tenths="5" second="70" fan1="900" fan2="0"/>
//   <BoardError at_ms="6000" code="0x22" data="5" fatal="0"/>
//   <WatchdogExpiry at_ms="7000"/>               run-time error 0x23 at the board's time
#ifndef SDVR_SIM_MODEL_LIVE_EVENTS_H
#define SDVR_SIM_MODEL_LIVE_EVENTS_H

#include <cstdint>
#include <optional>
#include <string>

class TiXmlElement;

namespace sdvr_sim {

struct LiveEvent {
    enum class Kind : uint8_t { kAlarm, kVideoLoss, kMotion, kTemperature, kBoardError, kWatchdog };
    Kind kind = Kind::kAlarm;
    uint32_t at_ms = 0;
    uint32_t for_ms = 1000;  // episodes (loss, motion)
    uint32_t camera = 0;     // episodes
    uint32_t map = 0;        // alarm: the sensor map
    uint32_t value = 200;    // motion: the frames' motion value
    uint32_t degrees = 0;    // temperature
    uint32_t tenths = 0;
    uint32_t second = 0;  // the second temperature
    uint32_t fan1 = 1000;
    uint32_t fan2 = 1000;
    uint32_t code = 0;  // board error
    uint32_t data = 0;
    bool fatal = false;

    // True for loss and motion, which last for_ms.
    bool IsEpisode() const { return kind == Kind::kVideoLoss || kind == Kind::kMotion; }
    bool Covers(uint32_t camera_number, uint64_t ms) const {
        return camera == camera_number && ms >= at_ms && ms < uint64_t{at_ms} + for_ms;
    }
};

// The event of a scenario element inside <Board>; nullopt when the element
// names no event. On a bad attribute *error says which and why, and the
// answer is nullopt too.
std::optional<LiveEvent> ReadLiveEvent(const TiXmlElement& element, std::string* error);

// The element names of the events.
bool IsLiveEventElement(const std::string& name);

// The scenario form of an event (for the journal).
std::string FormatLiveEvent(const LiveEvent& event);

}  // namespace sdvr_sim

#endif  // SDVR_SIM_MODEL_LIVE_EVENTS_H
