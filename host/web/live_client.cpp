/*
 * Queues shared messages for one browser between the thread that offers them and the sender thread
 * that blocks in Next. Mutex guards the queue, its byte count, the closed flag and the per-address
 * stream states. OfferFragment and OfferSingle never wait for space, and Close discards what is
 * queued and wakes the sender.
 */
#include "web/live_client.h"

namespace corvane::host {

// The caller holds Mutex and has checked Fits.
void LiveClient::Push(const LiveMessagePtr& message) {
    Bytes += message->Bytes.size();
    Queue.push_back(message);
}

LiveClient::Offered LiveClient::OfferFragment(const LiveMessagePtr& init,
                                              const LiveMessagePtr& fragment) {
    {
        std::lock_guard lock(Mutex);
        if (IsClosed) {
            return Offered::Skipped;
        }
        StreamState& s = Streams[fragment->Address];
        if (s.Synced) {
            if (!Fits(fragment->Bytes.size())) {
                s.Synced = false;
                s.Behind = true;
                return Offered::Dropped;
            }
            Push(fragment);
        } else {
            // Both must fit together, as the key fragment is of no use without its initialisation
            // segment. With a limit of 100 and 70 bytes queued, 10 + 25 is refused and the client
            // stays out until a later key frame.
            const std::size_t needed = fragment->Bytes.size() + (init ? init->Bytes.size() : 0);
            if (!fragment->Key || !Fits(needed)) {
                return s.Behind ? Offered::Dropped : Offered::Skipped;
            }
            if (init) {
                Push(init);
            }
            Push(fragment);
            s.Synced = true;
            s.Behind = false;
        }
    }
    Ready.notify_one();
    return Offered::Queued;
}

LiveClient::Offered LiveClient::OfferSingle(const LiveMessagePtr& message) {
    {
        std::lock_guard lock(Mutex);
        if (IsClosed) {
            return Offered::Skipped;
        }
        if (!Fits(message->Bytes.size())) {
            return Offered::Dropped;
        }
        Push(message);
    }
    Ready.notify_one();
    return Offered::Queued;
}

void LiveClient::Restart(std::uint64_t address) {
    std::lock_guard lock(Mutex);
    // Clearing Behind too makes the frames before the next key frame count as Skipped, not
    // Dropped.
    Streams[address] = StreamState{};
}

bool LiveClient::Next(LiveMessagePtr& message) {
    std::unique_lock lock(Mutex);
    Ready.wait(lock, [this] { return IsClosed || !Queue.empty(); });
    if (IsClosed) {
        return false;
    }
    message = std::move(Queue.front());
    Queue.pop_front();
    Bytes -= message->Bytes.size();
    return true;
}

void LiveClient::Close() {
    {
        std::lock_guard lock(Mutex);
        IsClosed = true;
        Queue.clear();
        Bytes = 0;
    }
    Ready.notify_all();
}

bool LiveClient::Closed() const {
    std::lock_guard lock(Mutex);
    return IsClosed;
}

std::size_t LiveClient::QueuedBytes() const {
    std::lock_guard lock(Mutex);
    return Bytes;
}

}  // namespace corvane::host
