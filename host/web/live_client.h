// live_client.h - LiveClient, one browser's bounded queue of live-view messages.
//
// One browser watching the live view: the messages waiting for it, bounded
// in bytes, and the rule for a client that falls behind.
//
// The live view's worker offers every message to every client and never
// waits: a message that does not fit is dropped. A video stream whose frames
// depend on each other (H.264 fragments) is then left out for that client up
// to its next key frame, which goes out after the stream's initialisation
// segment so the browser starts over cleanly; every frame left out of a
// stream the client was following is counted. Pictures (JPEG) stand alone
// and are only dropped one by one. The client's sender thread takes the
// messages in order and writes them to its connection; a slow or vanished
// browser holds up only that thread.
#ifndef CORVANE_HOST_WEB_LIVE_CLIENT_H
#define CORVANE_HOST_WEB_LIVE_CLIENT_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace corvane::host {

struct LiveMessage {
    bool Text = false;  // a JSON text message; else binary
    std::uint64_t Address = 0;
    bool Key = false;  // a fragment that starts with a key frame
    std::vector<std::uint8_t> Bytes;
};
using LiveMessagePtr = std::shared_ptr<const LiveMessage>;

class LiveClient {
public:
    explicit LiveClient(std::size_t maxBytes) : MaxBytes(maxBytes) {}

    enum class Offered {
        Queued,
        Dropped,  // left out of a stream the client follows: count it
        Skipped,  // the client has not started on this stream yet
    };

    // A fragment of a dependent stream. init is the stream's current
    // initialisation segment, sent before the first fragment the client
    // takes after a start or a drop.
    Offered OfferFragment(const LiveMessagePtr& init, const LiveMessagePtr& fragment);
    // A standalone picture or a text message.
    Offered OfferSingle(const LiveMessagePtr& message);
    // The stream on address starts over (a new initialisation segment): the
    // client waits for its first key frame, without counting.
    void Restart(std::uint64_t address);

    // Sender side: waits for the next message; false once closed.
    bool Next(LiveMessagePtr& message);
    void Close();
    bool Closed() const;

    std::size_t QueuedBytes() const;

private:
    bool Fits(std::size_t bytes) const { return Bytes + bytes <= MaxBytes; }
    void Push(const LiveMessagePtr& message);

    const std::size_t MaxBytes;
    mutable std::mutex Mutex;
    std::condition_variable Ready;
    std::deque<LiveMessagePtr> Queue;
    std::size_t Bytes = 0;
    bool IsClosed = false;
    struct StreamState {
        bool Synced = false;  // following the stream
        bool Behind = false;  // fell out of it: the frames up to the next key count
    };
    std::map<std::uint64_t, StreamState> Streams;
};

}  // namespace corvane::host

#endif  // CORVANE_HOST_WEB_LIVE_CLIENT_H
