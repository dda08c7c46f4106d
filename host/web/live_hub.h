// live_hub.h - LiveHub, the live view's consumer: frames and events in, browser messages out.
//
// The live view's side of the event callback: frames and XML events in,
// messages for every watching browser out.
//
//   callback threads --OnFrame/OnXml--> input queue (bounded) --> worker
//   worker: H.264 -> fMP4 fragments, JPEG -> pictures, MPEG-4 key frames ->
//           JPEG pictures about once a second, XML events -> feed entries
//   worker --> each LiveClient's queue (bounded) --> its sender thread
//
// The callback only copies a frame into the input queue and returns, and
// only while a browser watches; a full queue drops the frame, and a
// dependent stream then waits for its next key frame. Every frame left out,
// here or in a client's queue, is counted in the host's tally as dropped by
// "web". Audio is not sent (browsers play none of the module's audio).
//
// Binary messages start with a 16-byte header, little-endian:
//   0 u8 type: 1 initialisation segment, 2 fMP4 fragment, 3 JPEG picture
//   1 u8 flags: 1 key frame, 2 picture re-encoded from a key frame
//   2 u16 length of the codec string that follows the header (type 1)
//   4 u32 channel address
//   8 f64 frame time in Unix milliseconds (type 1: the time of media time 0)
// Text messages are JSON: {"type":"event", ...} feed entries.
#ifndef CORVANE_HOST_WEB_LIVE_HUB_H
#define CORVANE_HOST_WEB_LIVE_HUB_H

#include "core/event_check.h"
#include "core/event_consumer.h"
#include "core/event_tally.h"
#include "web/live_client.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace corvane::host {

inline constexpr std::size_t LiveHeaderSize = 16;
enum LiveType : std::uint8_t { LiveInit = 1, LiveFragment = 2, LivePicture = 3 };
enum LiveFlag : std::uint8_t { LiveKey = 1, LiveReencoded = 2 };

struct LiveLimits {
    std::size_t InputBytes = 32u << 20;  // frames waiting for the worker
    std::size_t ClientBytes = 2u << 20;  // messages waiting for one browser
    std::size_t MaxClients = 16;         // browsers at once
    std::size_t KeptEvents = 200;        // feed entries kept for new browsers
    std::int64_t PictureEveryMs = 1000;  // key-frame pictures of MPEG-4 channels
};

class LiveHub final : public EventConsumer {
public:
    LiveHub(EventTally& tally, LiveLimits limits = {});
    ~LiveHub();
    LiveHub(const LiveHub&) = delete;
    LiveHub& operator=(const LiveHub&) = delete;

    // The sink's side, from any thread: sound frames go to OnFrame, XML
    // events to OnXml.
    void Consume(const CheckedEvent& event) override;
    // frame passed the record checks.
    void OnFrame(const EventView& frame);
    void OnXml(std::uint64_t kind, std::string_view text);

    // A new browser; null when MaxClients watch already. Its queue first
    // holds the kept feed entries, oldest first.
    std::shared_ptr<LiveClient> AddClient();
    void RemoveClient(const std::shared_ptr<LiveClient>& client);
    std::size_t Clients() const;

    // The kept feed entries as a JSON array, newest first.
    std::string RecentEventsJson() const;

    // Ends the worker; frames after this are ignored. Closes every client.
    void Stop();

private:
    struct Input {
        bool Frame = false;
        std::uint64_t Address = 0;
        std::uint64_t FrameCode = 0;
        bool Key = false;
        std::int64_t TimeMs = 0;
        std::uint64_t Kind = 0;  // XML events
        std::string HostTime;    // XML events: when they arrived
        std::vector<std::uint8_t> Bytes;
    };
    struct Channel;

    void Run();
    void HandleFrame(Input& in);
    void HandleXml(Input& in);
    void Offer(const LiveMessagePtr& init, const LiveMessagePtr& message, bool fragment);
    std::vector<std::shared_ptr<LiveClient>> ClientList() const;

    EventTally& Tally;
    const LiveLimits Limits;
    std::atomic<std::size_t> ClientCount{0};
    std::atomic<bool> Stopped{false};

    mutable std::mutex ClientsMutex;
    std::vector<std::shared_ptr<LiveClient>> ClientSet;
    std::deque<LiveMessagePtr> Kept;  // guarded by ClientsMutex
    std::uint64_t EventSequence = 0;  // worker only

    std::mutex InputMutex;
    std::condition_variable InputReady;
    std::deque<Input> Inputs;
    std::size_t InputBytes = 0;
    std::map<std::uint64_t, bool> InputBehind;  // address -> waiting for a key frame

    std::map<std::uint64_t, std::unique_ptr<Channel>> Channels;  // worker only
    std::thread Worker;  // last: starts once the members above exist
};

// The header of a binary message (see above), followed by nothing.
std::vector<std::uint8_t> LiveHeader(LiveType type, std::uint8_t flags, std::uint64_t address,
                                     double timeMs, std::uint16_t codecLength = 0);

}  // namespace corvane::host

#endif  // CORVANE_HOST_WEB_LIVE_HUB_H
