#include "recording/recorder.h"

#include "core/module_records.h"

#include <cstdio>
#include <filesystem>
#include <utility>

namespace corvane::host {
namespace {

bool IsPlainName(const std::string& name) {
    if (name.empty() || name[0] == '.' || name.size() > 128) {
        return false;
    }
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!ok) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> FileNameFor(std::uint64_t address, StreamKind kind, unsigned sequence) {
    const unsigned code = AddressChannelCode(address);
    char name[96];
    const std::string suffix = sequence > 1 ? "-" + std::to_string(sequence) : std::string();
    std::snprintf(name, sizeof name, "device%u-%s%u-%.8s%s%.4s", AddressDevice(address),
                  IsAudio(kind) ? "audio" : "video", ChannelCodeNumber(code),
                  std::string(StreamKindName(kind)).c_str(), suffix.c_str(),
                  std::string(StreamKindExtension(kind)).c_str());
    std::string text = name;
    if (!IsPlainName(text)) {
        return std::nullopt;
    }
    return text;
}

Recorder::Recorder(std::string folder) : Dir(std::move(folder)) {}

Recorder::~Recorder() { Finish(); }

RecordingRow Recorder::RowOf(std::uint64_t address, const RecordingFile& file) const {
    RecordingRow row;
    row.Address = address;
    row.Device = AddressDevice(address);
    row.Channel = ChannelCodeNumber(AddressChannelCode(address));
    row.Kind = file.Kind();
    if (file.Started()) {
        row.File = std::filesystem::path(file.Path()).filename().string();
    }
    row.Stats = file.Stats();
    return row;
}

void Recorder::Consume(const CheckedEvent& event) {
    const std::uint64_t kind = event.View.Kind;
    if ((kind == KindVideo || kind == KindAudio) && event.Ok()) {
        OnFrame(event.View);
    }
}

void Recorder::OnFrame(const EventView& frame) {
    const std::optional<StreamKind> kind = StreamKindOfFrameCode(frame.Code - CodePesBase);
    Channel* channel = nullptr;
    {
        std::lock_guard lock(MapMutex);
        if (Closed || !kind || frame.Data == nullptr || frame.Length == 0) {
            ++Dropped;
            return;
        }
        auto& slot = Channels[frame.Address];
        if (!slot) {
            slot = std::make_unique<Channel>();
        }
        channel = slot.get();
    }
    // Channels are never removed before the recorder goes, so the pointer
    // stays valid without the map lock.
    std::lock_guard lock(channel->Mutex);
    if (Closed.load()) {
        ++Dropped;
        return;
    }
    if (channel->Current && channel->Current->Kind() != *kind) {
        channel->Current->Finish();
        channel->Done.push_back(RowOf(frame.Address, *channel->Current));
        channel->Current.reset();
    }
    if (!channel->Current) {
        const unsigned sequence = ++channel->Sequence[*kind];
        const std::optional<std::string> name = FileNameFor(frame.Address, *kind, sequence);
        if (!name) {
            ++Dropped;
            return;
        }
        channel->Current =
            std::make_unique<RecordingFile>((std::filesystem::path(Dir) / *name).string(), *kind);
    }
    RecordedFrame f;
    f.Data = static_cast<const std::uint8_t*>(frame.Data);
    f.Size = frame.Length;
    f.TimeMs = static_cast<std::int64_t>(frame.TimeSeconds) * 1000 + frame.TimeMillis;
    f.Key = frame.FrameClass == 1 || *kind == StreamKind::MuLaw;
    f.Flags = frame.FrameFlags;
    channel->Current->Add(f);
}

void Recorder::Finish() {
    std::lock_guard lock(MapMutex);
    Closed = true;
    for (auto& [address, channel] : Channels) {
        std::lock_guard channelLock(channel->Mutex);
        if (channel->Current) {
            channel->Current->Finish();
            channel->Done.push_back(RowOf(address, *channel->Current));
            channel->Current.reset();
        }
    }
}

std::vector<RecordingRow> Recorder::Rows() const {
    std::lock_guard lock(MapMutex);
    std::vector<RecordingRow> rows;
    for (const auto& [address, channel] : Channels) {
        std::lock_guard channelLock(channel->Mutex);
        rows.insert(rows.end(), channel->Done.begin(), channel->Done.end());
        if (channel->Current) {
            rows.push_back(RowOf(address, *channel->Current));
        }
    }
    return rows;
}

std::uint64_t Recorder::NotRecorded() const { return Dropped.load(); }

}  // namespace corvane::host
