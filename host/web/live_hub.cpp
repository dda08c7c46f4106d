/*
 * Carries module events from the caller of Consume to the browsers. OnFrame and OnXml only copy an
 * event into a byte-bounded input queue; one worker thread, Run, takes them out and turns frames
 * into MP4 fragments or JPEG pictures and XML into JSON. Offer then hands each finished message,
 * shared and not copied, to every client's own queue. InputMutex covers the input side,
 * ClientsMutex the client list and the kept events, and the conversion runs under neither.
 */
#include "web/live_hub.h"

#include "core/event_check.h"
#include "core/module_records.h"
#include "core/stats_json.h"
#include "core/stream_kind.h"
#include "web/event_words.h"
#include "web/fmp4_muxer.h"
#include "web/key_frame_jpeg.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace corvane::host {
namespace {

constexpr std::string_view DropperName = "web";
// A feed entry carries at most this much of its event's XML.
constexpr std::size_t MaxFeedXml = 64 * 1024;

std::string HostTimeNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(ms));
    return text;
}

// The prefix is the codec string of an initialisation segment and is empty otherwise; its length
// goes into the header so that the reader can tell where the body starts.
std::shared_ptr<LiveMessage> Binary(LiveType type, std::uint8_t flags, std::uint64_t address,
                                    double timeMs, const std::uint8_t* prefix,
                                    std::size_t prefixSize, const std::vector<std::uint8_t>& body) {
    auto m = std::make_shared<LiveMessage>();
    m->Address = address;
    m->Key = (flags & LiveKey) != 0;
    m->Bytes = LiveHeader(type, flags, address, timeMs, static_cast<std::uint16_t>(prefixSize));
    m->Bytes.insert(m->Bytes.end(), prefix, prefix + prefixSize);
    m->Bytes.insert(m->Bytes.end(), body.begin(), body.end());
    return m;
}

}  // namespace

// Layout, little-endian: type at 0, flags at 1, codec length at 2, the low 32 bits of the address
// at 4, the time as a double's bit pattern at 8. A codec string of 11 characters gives 0b 00 at
// offset 2. The shifts make the byte order independent of the host's.
std::vector<std::uint8_t> LiveHeader(LiveType type, std::uint8_t flags, std::uint64_t address,
                                     double timeMs, std::uint16_t codecLength) {
    std::vector<std::uint8_t> h(LiveHeaderSize, 0);
    h[0] = type;
    h[1] = flags;
    h[2] = static_cast<std::uint8_t>(codecLength & 0xFF);
    h[3] = static_cast<std::uint8_t>(codecLength >> 8);
    const auto a = static_cast<std::uint32_t>(address);
    for (int i = 0; i < 4; ++i) {
        h[4 + i] = static_cast<std::uint8_t>(a >> (8 * i));
    }
    static_assert(sizeof(double) == 8);
    std::uint64_t bits = 0;
    std::memcpy(&bits, &timeMs, sizeof bits);
    for (int i = 0; i < 8; ++i) {
        h[8 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
    return h;
}

// What the worker knows of one address. HandleFrame replaces the whole object when the stream's
// kind changes, so the muxer, the initialisation segment and the picture time go together.
struct LiveHub::Channel {
    StreamKind Kind = StreamKind::H264;
    Fmp4Muxer Muxer;
    LiveMessagePtr Init;
    std::int64_t LastPictureMs = 0;
    std::string LastError;
};

// The thread starts inside the initialiser list, so Worker has to be declared after the members
// Run uses.
LiveHub::LiveHub(EventTally& tally, LiveLimits limits)
    : Tally(tally), Limits(limits), Worker([this] { Run(); }) {}

LiveHub::~LiveHub() { Stop(); }

void LiveHub::Stop() {
    {
        // Setting the flag under InputMutex keeps the worker from missing the wake-up between
        // testing its condition and going to sleep.
        std::lock_guard lock(InputMutex);
        if (Stopped.exchange(true)) {
            return;
        }
    }
    InputReady.notify_all();
    if (Worker.joinable()) {
        Worker.join();
    }
    // A client added meanwhile is either in this list or refused, because AddClient tests Stopped
    // under ClientsMutex and the flag is already set here.
    for (const std::shared_ptr<LiveClient>& c : ClientList()) {
        c->Close();
    }
}

void LiveHub::Consume(const CheckedEvent& event) {
    if (!event.Ok()) {
        return;
    }
    if (event.View.Kind == KindVideo) {
        OnFrame(event.View);
    } else if (!event.Text.empty()) {
        OnXml(event.View.Kind, event.Text);
    }
}

void LiveHub::OnFrame(const EventView& frame) {
    // Without a browser, frames are not even copied. The relaxed read may be slightly out of date,
    // which matters only around a client's arrival or departure.
    if (ClientCount.load(std::memory_order_relaxed) == 0 || frame.Kind != KindVideo ||
        frame.Data == nullptr || frame.Length == 0) {
        return;
    }
    const std::uint64_t code = frame.Code - CodePesBase;
    const std::optional<StreamKind> kind = StreamKindOfFrameCode(code);
    const bool key = frame.FrameClass == 1;
    if (!kind || (*kind == StreamKind::Mpeg4 && !key)) {
        return;  // only MPEG-4 key frames become pictures
    }
    const bool dependent = *kind == StreamKind::H264;
    bool dropped = false;
    {
        std::lock_guard lock(InputMutex);
        if (Stopped.load()) {
            return;
        }
        bool& behind = InputBehind[frame.Address];
        // Once an H.264 frame is left out, the ones after it cannot be decoded properly, so they
        // are dropped too, even if there is room, until a key frame fits. JPEG pictures and MPEG-4
        // key frames stand alone, so for them behind stays false.
        if (InputBytes + frame.Length > Limits.InputBytes || (dependent && behind && !key)) {
            behind = dependent;
            dropped = true;
        } else {
            behind = false;
            Input in;
            in.Frame = true;
            in.Address = frame.Address;
            in.FrameCode = code;
            in.Key = key;
            in.TimeMs = static_cast<std::int64_t>(frame.TimeSeconds) * 1000 + frame.TimeMillis;
            const auto* data = static_cast<const std::uint8_t*>(frame.Data);
            in.Bytes.assign(data, data + frame.Length);
            InputBytes += in.Bytes.size();
            Inputs.push_back(std::move(in));
        }
    }
    if (dropped) {
        Tally.AddDropped(frame.Address, DropperName);
    } else {
        InputReady.notify_one();
    }
}

void LiveHub::OnXml(std::uint64_t kind, std::string_view text) {
    if (kind != KindDevice && kind != KindLog && kind != KindDescription) {
        return;
    }
    Input in;
    in.Kind = kind;
    // Taken here and not in the worker, so that time spent in the queue does not shift it.
    in.HostTime = HostTimeNow();
    const std::size_t kept = std::min(text.size(), MaxFeedXml);
    in.Bytes.assign(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(kept));
    {
        std::lock_guard lock(InputMutex);
        // Events are few and small; they are kept even without a browser, so
        // that a page opened later shows the feed so far. The bound still
        // holds.
        if (Stopped.load() || InputBytes + in.Bytes.size() > Limits.InputBytes) {
            return;
        }
        InputBytes += in.Bytes.size();
        Inputs.push_back(std::move(in));
    }
    InputReady.notify_one();
}

std::shared_ptr<LiveClient> LiveHub::AddClient() {
    std::lock_guard lock(ClientsMutex);
    if (ClientSet.size() >= Limits.MaxClients || Stopped.load()) {
        return nullptr;
    }
    auto client = std::make_shared<LiveClient>(Limits.ClientBytes);
    // The history is queued before the client joins ClientSet, so it precedes anything Offer
    // sends. Events that do not fit are left out.
    for (const LiveMessagePtr& e : Kept) {
        client->OfferSingle(e);
    }
    ClientSet.push_back(client);
    ClientCount.store(ClientSet.size());
    return client;
}

void LiveHub::RemoveClient(const std::shared_ptr<LiveClient>& client) {
    // Wakes a sender thread blocked in Next, which then returns false.
    client->Close();
    std::lock_guard lock(ClientsMutex);
    std::erase(ClientSet, client);
    ClientCount.store(ClientSet.size());
}

std::size_t LiveHub::Clients() const { return ClientCount.load(); }

std::vector<std::shared_ptr<LiveClient>> LiveHub::ClientList() const {
    std::lock_guard lock(ClientsMutex);
    // A copy, so that callers offer without holding ClientsMutex; a client removed meanwhile stays
    // alive through its pointer and, being closed, answers Skipped.
    return ClientSet;
}

std::string LiveHub::RecentEventsJson() const {
    std::lock_guard lock(ClientsMutex);
    std::string out = "[";
    // Newest first. Each entry is already a complete JSON object, so joining with commas is
    // enough, and an empty feed gives [].
    for (auto it = Kept.rbegin(); it != Kept.rend(); ++it) {
        out += (it == Kept.rbegin() ? "" : ",");
        out.append((*it)->Bytes.begin(), (*it)->Bytes.end());
    }
    return out + "]";
}

void LiveHub::Run() {
    for (;;) {
        Input in;
        {
            std::unique_lock lock(InputMutex);
            InputReady.wait(lock, [this] { return Stopped.load() || !Inputs.empty(); });
            // Stopping wins over waiting inputs, which are discarded.
            if (Stopped.load()) {
                return;
            }
            in = std::move(Inputs.front());
            Inputs.pop_front();
            InputBytes -= in.Bytes.size();
        }
        if (in.Frame) {
            HandleFrame(in);
        } else {
            HandleXml(in);
        }
    }
}

void LiveHub::Offer(const LiveMessagePtr& init, const LiveMessagePtr& message, bool fragment) {
    std::uint64_t dropped = 0;
    for (const std::shared_ptr<LiveClient>& c : ClientList()) {
        const LiveClient::Offered result =
            fragment ? c->OfferFragment(init, message) : c->OfferSingle(message);
        dropped += result == LiveClient::Offered::Dropped ? 1 : 0;
    }
    // The count is of clients, not frames: one fragment missed by two browsers adds 2.
    if (dropped > 0 && !message->Text) {
        Tally.AddDropped(message->Address, DropperName, dropped);
    }
}

void LiveHub::HandleFrame(Input& in) {
    // OnFrame queues only codes that map to a kind, so the optional has a value.
    const StreamKind kind = *StreamKindOfFrameCode(in.FrameCode);
    std::unique_ptr<Channel>& slot = Channels[in.Address];
    if (!slot || slot->Kind != kind) {
        slot = std::make_unique<Channel>();
        slot->Kind = kind;
    }
    Channel& ch = *slot;
    const double timeMs = static_cast<double>(in.TimeMs);
    switch (kind) {
    case StreamKind::H264: {
        if (!ch.Muxer.Started()) {
            if (!in.Key) {
                return;
            }
            std::string error;
            if (!ch.Muxer.Start(in.Bytes.data(), in.Bytes.size(), in.TimeMs, error)) {
                ch.LastError = error;
                return;
            }
            const std::string& codec = ch.Muxer.Codec();
            ch.Init =
                Binary(LiveInit, LiveKey, in.Address, static_cast<double>(ch.Muxer.BaseTimeMs()),
                       reinterpret_cast<const std::uint8_t*>(codec.data()), codec.size(),
                       ch.Muxer.InitSegment());
            // Must happen before the Offer below: a client still marked as synced would take the
            // new fragments without the new initialisation segment.
            for (const std::shared_ptr<LiveClient>& c : ClientList()) {
                c->Restart(in.Address);
            }
        }
        // The key frame that started the muxer passes through here as well and becomes the first
        // fragment, at media time 0.
        std::vector<std::uint8_t> fragment;
        std::string error;
        if (!ch.Muxer.Add(in.Bytes.data(), in.Bytes.size(), in.TimeMs, in.Key, fragment, error)) {
            ch.LastError = error;
            return;  // starts over at the next key frame
        }
        Offer(ch.Init,
              Binary(LiveFragment, in.Key ? LiveKey : 0, in.Address, timeMs, nullptr, 0, fragment),
              true);
        return;
    }
    case StreamKind::Jpeg:
        Offer(nullptr, Binary(LivePicture, LiveKey, in.Address, timeMs, nullptr, 0, in.Bytes),
              false);
        return;
    case StreamKind::Mpeg4: {
        // A tenth of slack keeps key frames that arrive slightly early from being skipped: with
        // PictureEveryMs at 1000 the threshold is 900, so one 960 ms after the last picture is
        // still converted. LastPictureMs is 0 until the first success, and a failed conversion
        // leaves it alone.
        if (ch.LastPictureMs != 0 &&
            in.TimeMs - ch.LastPictureMs < Limits.PictureEveryMs * 9 / 10) {
            return;
        }
        std::vector<std::uint8_t> jpeg;
        std::string error;
        if (!KeyFrameToJpeg(kind, in.Bytes.data(), in.Bytes.size(), jpeg, error)) {
            ch.LastError = error;
            return;
        }
        ch.LastPictureMs = in.TimeMs;
        Offer(nullptr,
              Binary(LivePicture, LiveKey | LiveReencoded, in.Address, timeMs, nullptr, 0, jpeg),
              false);
        return;
    }
    case StreamKind::MuLaw:
        return;
    }
}

void LiveHub::HandleXml(Input& in) {
    const std::string_view text(reinterpret_cast<const char*>(in.Bytes.data()), in.Bytes.size());
    auto m = std::make_shared<LiveMessage>();
    m->Text = true;
    const char* kindName = in.Kind == KindDevice ? "device"
                           : in.Kind == KindLog  ? "log"
                                                 : "description";
    const std::string json = "{\"type\":\"event\",\"seq\":" + std::to_string(++EventSequence) +
                             ",\"host_time\":" + JsonString(in.HostTime) +
                             ",\"kind\":" + JsonString(kindName) +
                             ",\"words\":" + JsonString(EventWords(in.Kind, text)) +
                             ",\"xml\":" + JsonString(text) + "}";
    m->Bytes.assign(json.begin(), json.end());
    {
        std::lock_guard lock(ClientsMutex);
        Kept.push_back(m);
        while (Kept.size() > Limits.KeptEvents) {
            Kept.pop_front();
        }
    }
    // Outside the block above because Offer locks ClientsMutex itself through ClientList.
    Offer(nullptr, m, false);
}

}  // namespace corvane::host
