/*
 * Hands out encoded loops as shared futures, from memory, from a folder of files or from the
 * encoder, in that order. RequestLoop looks the key up under one mutex and, on a miss, starts a
 * thread that runs MakeLoop and fulfils the promise behind the future. With a folder named,
 * MakeLoop tries the key's file first and stores what it had to encode. The key's text ties the
 * disk side together: its hash names the file, and the text itself heads the contents, so
 * ReadLoopFile can refuse another key's loop.
 */
#include "live/live_loop_cache.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace sdvr_sim {
namespace {

constexpr size_t kMaxLoops = 1024;

// The first line of a loop file; a new layout takes a new number.
constexpr char kFileMagic[] = "sdvr-sim-loop 1\n";
// Bounds a file must keep to be taken as a loop (an encoded loop stays far
// inside them).
constexpr uint32_t kMaxFileFrames = 4096;
constexpr uint32_t kMaxFrameBuffers = 16;

// The mutex guards the map alone; encoding and file work run outside it. An entry may still be
// encoding, and a failed result stays as well, so its key is not tried again until the map is
// cleared.
struct Cache {
    std::mutex mutex;
    std::map<LoopKey, std::shared_future<LoopResult>> loops;
};

Cache& TheCache() {
    // Never destroyed: live threads may ask for loops during process exit.
    static auto* cache = new Cache;
    return *cache;
}

// Least significant byte first, whatever the host's byte order: 258 becomes 02 01 00 00.
// Reader::U32 relies on this order.
void PutU32(std::string* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The length in front keeps texts with spaces or equals signs unambiguous: label "CAM 3" gives
// "label=5:CAM 3 ".
void PutText(std::string* out, const char* name, const std::string& text) {
    *out += name;
    *out += '=';
    *out += std::to_string(text.size());
    *out += ':';
    *out += text;
    *out += ' ';
}

// Reads the file's bytes in order; every read fails once the bytes run out.
class Reader {
public:
    // Keeps a reference, so bytes must outlive the reader. from must not exceed the size, or the
    // unsigned subtraction in the checks below would wrap.
    Reader(const std::string& bytes, size_t from) : bytes_(bytes), at_(from) {}
    bool U8(uint8_t* v) {
        if (bytes_.size() - at_ < 1) return false;
        *v = static_cast<uint8_t>(bytes_[at_++]);
        return true;
    }
    bool U32(uint32_t* v) {
        if (bytes_.size() - at_ < 4) return false;
        *v = 0;
        // The cast to uint8_t stops a char of 0x80 or more from being sign-extended over the
        // higher bytes.
        for (int i = 0; i < 4; ++i)
            *v |= uint32_t{static_cast<uint8_t>(bytes_[at_ + i])} << (8 * i);
        at_ += 4;
        return true;
    }
    bool Bytes(uint32_t size, std::vector<uint8_t>* out) {
        // Checked before anything is allocated, so a damaged size field cannot ask for more memory
        // than the file has bytes.
        if (bytes_.size() - at_ < size) return false;
        out->assign(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                    bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + size));
        at_ += size;
        return true;
    }
    bool AtEnd() const { return at_ == bytes_.size(); }

private:
    const std::string& bytes_;
    size_t at_;
};

// The cache folder, empty when none is named.
std::string CacheFolder() {
    const char* folder = std::getenv("SDVR_SIM_LOOP_CACHE");
    return folder != nullptr ? std::string(folder) : std::string();
}

std::shared_ptr<const EncodedLoop> LoadLoop(const std::filesystem::path& path, const LoopKey& key);

}  // namespace

// A hash of the key's text (FNV-1a); the text itself, inside the file,
// tells two keys of one hash apart.
std::string LoopFileName(const LoopKey& key) {
    const std::string keyText = LoopKeyText(key);
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : keyText) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.loop", static_cast<unsigned long long>(hash));
    return name;
}

namespace {

std::shared_ptr<const EncodedLoop> LoadLoop(const std::filesystem::path& path, const LoopKey& key) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ReadLoopFile(bytes, key);
}

// Best effort: a folder that cannot be written only means the next process
// encodes the loop again.
void StoreLoop(const std::filesystem::path& path, const EncodedLoop& loop) {
    // Tells apart threads of one process that write the same key; the process id tells processes
    // apart.
    static std::atomic<unsigned> serial{0};
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    const std::filesystem::path part = path.string() + ".part-" + std::to_string(getpid()) + "-" +
                                       std::to_string(serial.fetch_add(1));
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        const std::string bytes = LoopFileBytes(loop);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        // Tested after close, because the flush there can be the first write to fail, as on a full
        // disk.
        if (!out) {
            std::filesystem::remove(part, ignored);
            return;
        }
    }
    // The part file lies in the same folder, so the rename stays within one file system and
    // replaces an older file in one step.
    std::filesystem::rename(part, path, ignored);
    if (ignored) std::filesystem::remove(part, ignored);
}

// Runs on the thread RequestLoop started. A null from LoadLoop, for whatever reason, leads to
// encoding; a failed store does not change the result.
LoopResult MakeLoop(const LoopKey& key) {
    LoopResult result;
    const std::string folder = CacheFolder();
    if (folder.empty()) {
        result.loop = EncodeLoop(key, &result.error);
        return result;
    }
    const std::filesystem::path path = std::filesystem::path(folder) / LoopFileName(key);
    result.loop = LoadLoop(path, key);
    if (result.loop) return result;
    result.loop = EncodeLoop(key, &result.error);
    if (result.loop) StoreLoop(path, *result.loop);
    return result;
}

}  // namespace

// Any change to this text changes both the file names and the heads, so files stored earlier are
// no longer found.
std::string LoopKeyText(const LoopKey& key) {
    std::string text =
        "format=" + std::to_string(key.video_format) + " width=" + std::to_string(key.width) +
        " height=" + std::to_string(key.height) + " rate=" + std::to_string(key.rate) +
        " gop=" + std::to_string(key.gop) + " quality=" + std::to_string(key.quality) +
        " constant=" + std::to_string(key.constant_quality ? 1 : 0) +
        " variant=" + std::to_string(static_cast<unsigned>(key.variant)) +
        " tint=" + std::to_string(key.text.tint) + " ";
    PutText(&text, "label", key.text.label);
    PutText(&text, "camera", key.text.camera);
    PutText(&text, "stream", key.text.stream);
    return text;
}

std::string LoopFileBytes(const EncodedLoop& loop) {
    std::string out = kFileMagic;
    out += LoopKeyText(loop.key);
    out += '\n';
    PutU32(&out, static_cast<uint32_t>(loop.frames.size()));
    for (const LiveFrame& frame : loop.frames) {
        out.push_back(frame.key ? 1 : 0);
        PutU32(&out, static_cast<uint32_t>(frame.buffers.size()));
        for (const LiveBuffer& b : frame.buffers) {
            out.push_back(static_cast<char>(b.frame_type));
            PutU32(&out, static_cast<uint32_t>(b.bytes.size()));
            out.append(reinterpret_cast<const char*>(b.bytes.data()), b.bytes.size());
        }
    }
    return out;
}

std::shared_ptr<const EncodedLoop> ReadLoopFile(const std::string& bytes, const LoopKey& key) {
    const std::string head = kFileMagic + LoopKeyText(key) + "\n";
    // Bytes shorter than the head also compare unequal, which guarantees the reader a start within
    // the bytes.
    if (bytes.compare(0, head.size(), head) != 0) return nullptr;
    Reader in(bytes, head.size());
    uint32_t frames = 0;
    // The count is bounded before resize uses it.
    if (!in.U32(&frames) || frames == 0 || frames > kMaxFileFrames) return nullptr;
    auto loop = std::make_shared<EncodedLoop>();
    loop->key = key;
    loop->frames.resize(frames);
    for (LiveFrame& frame : loop->frames) {
        uint8_t isKey = 0;
        uint32_t buffers = 0;
        if (!in.U8(&isKey) || isKey > 1 || !in.U32(&buffers) || buffers == 0 ||
            buffers > kMaxFrameBuffers)
            return nullptr;
        frame.key = isKey == 1;
        frame.buffers.resize(buffers);
        for (LiveBuffer& b : frame.buffers) {
            uint32_t size = 0;
            if (!in.U8(&b.frame_type) || !in.U32(&size) || !in.Bytes(size, &b.bytes))
                return nullptr;
            // The total is not stored in the file; it is summed again from the buffer sizes.
            loop->bytes += size;
        }
    }
    // A loop starts with a key frame, and nothing follows its last frame.
    if (!in.AtEnd() || !loop->frames.front().key) return nullptr;
    return loop;
}

// The lock is held from the lookup to the emplace, so two callers asking for the same new key
// share one thread.
std::shared_future<LoopResult> RequestLoop(const LoopKey& key) {
    Cache& cache = TheCache();
    std::lock_guard lock(cache.mutex);
    if (auto found = cache.loops.find(key); found != cache.loops.end()) return found->second;
    // Futures already handed out stay valid, since they share ownership of their results. A key
    // dropped while still encoding is encoded again if asked for.
    if (cache.loops.size() >= kMaxLoops) cache.loops.clear();
    // A detached thread of its own: nothing waits for it but the future,
    // and it may still run when the process ends.
    auto promise = std::make_shared<std::promise<LoopResult>>();
    std::shared_future<LoopResult> future = promise->get_future().share();
    // Key and promise are captured by value because the thread outlives this call.
    std::thread([key, promise] { promise->set_value(MakeLoop(key)); }).detach();
    cache.loops.emplace(key, future);
    return future;
}

// A zero wait only polls. The valid() test comes first because waiting on an empty future is
// undefined.
bool LoopReady(const std::shared_future<LoopResult>& future) {
    return future.valid() && future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace sdvr_sim
