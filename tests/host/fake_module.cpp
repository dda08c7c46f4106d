// A stand-in device module for testing the reference core by itself: it
// exports the six entry points and posts a small, known set of events, and
// CORVANE_FAKE_MODE makes it misbehave in one chosen way:
//   (unset)       sound records only
//   bad-length    the Open log message's Length counts the terminating NUL
//   info-overrun  Load writes one byte past the last ModuleInfo field
//   stuck         IOCTL code 1 does not return after Close
// It prints "fake: <entry point>" for Open, Close and Unload so that tests can
// see which entry points the core called.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

using Callback = std::int32_t (*)(const void*, std::uint64_t);

// Set by Load and read by Post on whichever thread posts, which may be the one blocked in IOCTL;
// hence atomic.
std::atomic<Callback> EventCallback{nullptr};
// Set by Close and never cleared, so after one Close a further IOCTL with code 1 returns without
// posting, except in stuck mode.
std::atomic<bool> Closing{false};
// Written only in Load and read without a lock afterwards, so Load must finish before other entry
// points run.
std::string Mode;

struct Event {
    // Starts zeroed, so fields that are not put read as 0. The alignment suits the 64-bit fields
    // and pointers that a reader finds in it.
    alignas(8) unsigned char Bytes[224] = {};
    template <typename T>
    void Put(std::size_t offset, T value) {
        // Copies bytes without a bounds check: offset plus the size of the value must stay within
        // 224. The explicit template argument at each call sets the field's width.
        std::memcpy(Bytes + offset, &value, sizeof value);
    }
};

// Fills what all events share: record size 224 at offset 0, address at 24, kind at 40 and code at
// 48. Payload length and pointer stay 0 unless the caller puts them.
Event Header(std::uint64_t kind, std::uint64_t code, std::uint64_t address) {
    Event e;
    e.Put<std::uint32_t>(0, 224);
    e.Put<std::uint32_t>(4, 1);
    e.Put<std::uint64_t>(24, address);
    e.Put<std::uint64_t>(40, kind);
    e.Put<std::uint64_t>(48, code);
    return e;
}

// Runs the callback on the calling thread and ignores its result. Before Load has stored a
// callback, events are dropped.
void Post(const Event& e) {
    if (Callback cb = EventCallback.load()) {
        cb(e.Bytes, 0);
    }
}

void PostXml(std::uint64_t kind, const std::string& text, bool countNul = false) {
    Event e = Header(kind, 0x1000010, 0x270000);
    e.Put<std::uint32_t>(8, static_cast<std::uint32_t>(text.size() + (countNul ? 1 : 0)));
    // Points into the caller's string, often a temporary, so the receiver may use the text only
    // until the callback returns.
    e.Put<const void*>(16, text.c_str());
    Post(e);
}

// The text goes into the XML unescaped, so it must not contain markup characters.
void Log(int level, const std::string& text, bool countNul = false) {
    PostXml(64, "<?xml ?><log_msg level=\"" + std::to_string(level) + "\">" + text + "</log_msg>",
            countNul);
}

void PostFrame(std::uint64_t address, std::uint64_t frameCode, std::uint8_t frameClass) {
    static const unsigned char payload[32] = {0, 0, 0, 1};
    // Frame code 128 makes an event of kind 2, any other code kind 1. The event code is an offset
    // plus the frame code: 64 gives 0x1000040.
    Event e = Header(frameCode == 128 ? 2 : 1, 0x1000000 + frameCode, address);
    e.Put<std::uint32_t>(8, sizeof payload);
    e.Put<const void*>(16, payload);
    e.Put<std::uint32_t>(56, 168);
    e.Put<std::uint32_t>(60, 1);
    e.Put<std::uint64_t>(72, 1'700'000'000);
    e.Put<std::uint16_t>(80, 250);
    e.Put<std::uint8_t>(82, frameClass);
    Post(e);
}

void Say(const char* what) {
    std::printf("fake: %s\n", what);
    std::fflush(stdout);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) std::int32_t Load(const void* core, void* info) {
    std::int32_t version = 0;
    Callback cb = nullptr;
    std::memcpy(&version, static_cast<const unsigned char*>(core) + 4, sizeof version);
    std::memcpy(&cb, static_cast<const unsigned char*>(core) + 16, sizeof cb);
    // Stored before the version check, because the refusal below is reported through this same
    // callback.
    EventCallback.store(cb);
    const char* mode = std::getenv("CORVANE_FAKE_MODE");
    // Copied into a string of its own; an unset variable becomes the empty mode.
    Mode = mode != nullptr ? mode : "";
    if (version < 4) {
        Log(75, "corvane: insuffucient core version");
        return -1;
    }
    auto* out = static_cast<unsigned char*>(info);
    const std::uint64_t id = 0x270000, w32 = 0x2000010, w56 = 0x2000000;
    std::memcpy(out + 8, &id, 8);
    std::memcpy(out + 32, &w32, 8);
    std::memcpy(out + 56, &w56, 8);
    out[96] = 1;
    out[99] = 1;
    if (Mode == "info-overrun") {
        out[100] = 0;
    }
    return 0;
}

__attribute__((visibility("default"))) std::int32_t Unload() {
    Say("Unload");
    return 0;
}

// Posts a log message, the module description and a start-up report, in that order, all on the
// caller's thread before it returns.
__attribute__((visibility("default"))) std::int32_t Open() {
    Say("Open");
    Log(25, "fake open", Mode == "bad-length");
    PostXml(256,
            "<?xml ?><Qvor Delta=\"0\"><Watchdogs ID=\"2555904\"><Watchdog Number=\"1\" />"
            "</Watchdogs><Devices ID=\"2555904\"><Device Number=\"1\" /></Devices><Modules>"
            "<Module Name=\"CorvanePI\" ID=\"2555904\" Version=\"26.0.6.0\"><Library "
            "Name=\"sdvr_sdk\" Filename=\"sdvr_sdk_dll\" Version=\"1.2.3.4\" /></Module>"
            "</Modules></Qvor>");
    PostXml(4,
            "<?xml ?><Qvor><Devices ID=\"2555904\"><Device Number=\"1\" Time=\"1700000000\" "
            "Fail=\"0\" /></Devices></Qvor>");
    return 0;
}

__attribute__((visibility("default"))) std::int32_t Close() {
    Say("Close");
    // Only raises the flag and does not wait. An IOCTL loop notices after its current sleep and
    // may post one more event after Close has returned, so the callback must stay usable until
    // that call ends.
    Closing.store(true);
    return 0;
}

__attribute__((visibility("default"))) std::int32_t Write(const void* message) {
    const auto* m = static_cast<const unsigned char*>(message);
    std::int32_t length = 0;
    std::uint64_t address = 0, kind = 0, code = 0;
    std::memcpy(&length, m + 16, 4);
    std::memcpy(&address, m + 32, 8);
    std::memcpy(&kind, m + 48, 8);
    std::memcpy(&code, m + 56, 8);
    // An event of kind 32 sent to the module's own address is answered with one video and one
    // audio frame. A kind 4 message to another address, with bit 0x10 set in its code, is answered
    // with a log line giving its length. Anything else is accepted silently.
    if (address == 0x270000 && kind == 32) {
        PostFrame(0x270100, 64, 1);
        PostFrame(0x270110, 128, 0);
    } else if (address != 0x270000 && kind == 4 && (code & 0x10) != 0) {
        Log(25, "command " + std::to_string(length) + " bytes");
    }
    return 0;
}

#ifndef FAKE_MODULE_WITHOUT_IOCTL
// Code 1 holds the calling thread and posts an event of kind 32 about every 50 ms until Close, so
// it needs a thread of its own. Code 2 logs the given length and returns.
__attribute__((visibility("default"))) std::int32_t IOCTL(const void* request) {
    const auto* r = static_cast<const unsigned char*>(request);
    std::uint32_t code = 0, length = 0;
    std::memcpy(&code, r + 8, 4);
    std::memcpy(&length, r + 24, 4);
    if (code == 1) {
        const bool stuck = Mode == "stuck";
        while (stuck || !Closing.load()) {
            // Sleeping first means that the first event comes about 50 ms after the call, not at
            // once.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            Post(Header(32, 0x1000000, 0x270000));
        }
    } else if (code == 2) {
        Log(25, "delta " + std::to_string(length) + " bytes");
    }
    return 0;
}
#endif

}  // extern "C"
